import { describe, expect, it } from 'vitest';
import { unsavedProjectText } from './unsavedText';

const HINT = '\nRetry saves it again; Leave without saving loses the changes made since the last save.';

describe('unsavedProjectText', () => {
  const folder =
    '“Ana & Ben” could not be saved: “Ana & Ben.vorn” in “/e” is a folder — move that folder away and it is saved again (io: Is a directory (os error 21))';
  const tooLong =
    'This name is too long for the disk — shorten it: “Ana & Ben” could not be saved in “/e” (io: File name too long (os error 36))';
  it.each([
    ["the core's sentence names the project and the cause", folder, 'project_file', folder],
    ['a name too long for the disk', tooLong, 'project_file', tooLong],
    ['a bare technical text', 'io: Is a directory (os error 21)', null, '“Ana & Ben” could not be saved to “/e/Ana & Ben.vorn” (io: Is a directory (os error 21)).'],
    // Only the kind tells: the same words without it are wrapped like any other text.
    ['a quoted text without the kind', folder, null, `“Ana & Ben” could not be saved to “/e/Ana & Ben.vorn” (${folder}).`],
    ['the too-long words without the kind', tooLong, 'file_missing', `“Ana & Ben” could not be saved to “/e/Ana & Ben.vorn” (${tooLong}).`],
    ['no text at all', null, null, '“Ana & Ben” could not be saved to “/e/Ana & Ben.vorn”.'],
  ])('%s', (_what, error, kind, first) => {
    const text = unsavedProjectText(error, kind, 'Ana & Ben', '/e/Ana & Ben.vorn');
    expect(text).toBe(first + HINT);
    expect(text.startsWith('io:')).toBe(false);
  });
});
