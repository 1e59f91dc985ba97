import type { CSSProperties, ReactNode } from 'react';
import { CoreError } from '../host/port';

/** A failure, verbatim with its line breaks, in the error red. */
export function ErrorText({ children, style, size = 13 }: { children: ReactNode; style?: CSSProperties; size?: number }) {
  return (
    <div role="alert" style={{ color: 'var(--danger, #ff5d5d)', fontSize: size, whiteSpace: 'pre-wrap', ...style }}>
      {children}
    </div>
  );
}

/** A confirmation in the success green. */
export function SuccessText({ children, style, size = 13 }: { children: ReactNode; style?: CSSProperties; size?: number }) {
  return (
    <div role="status" style={{ color: 'var(--good, #7fd49b)', fontSize: size, whiteSpace: 'pre-wrap', ...style }}>
      {children}
    </div>
  );
}

/** A rejection's value as the text the core gave. */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/**
 * What the core tells a failure apart by (docs/ipc.md: "file_missing",
 * "project_file", "twofa_required_by_policy"); undefined when it tells none.
 * Decide by this, never by the words of the text.
 */
export function errorKind(reason: unknown): string | undefined {
  return reason instanceof CoreError ? reason.kind : undefined;
}

const TAG = /<\/?[a-z!][^>]*>/i;

/**
 * A failure of a server exchange as the user reads it. The core already says it in a sentence;
 * should a web page or a parser's report still come through (an older or a foreign text), only
 * the words before it are shown, never the markup or the dump.
 */
export function serverFailureText(reason: unknown): string {
  const text = errorText(reason);
  const tag = TAG.exec(text);
  const dump = text.indexOf('\nParse error:');
  if (!tag && dump < 0) return text;
  const cut = Math.min(tag ? tag.index : text.length, dump < 0 ? text.length : dump);
  const before = text.slice(0, cut).split('\n')[0].trim().replace(/[:\s]+$/, '');
  const page = 'the server answered with a web page in place of its data';
  if (!before) return 'The server answered with a web page in place of its data — check the server address, or try again in a while.';
  return tag && tag.index === cut ? `${before} (${page})` : before;
}
