import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setHostPort } from '../../host';
import type { Navigate } from '../../navigation';
import { FakeHost } from '../../test/fakeHost';
import { makeProject, makeSession, withUser } from '../../test/fixtures';
import { defaultProjectFileName, splitPrincipals } from './fileName';
import { NewProjectScreen } from './NewProjectScreen';

describe('defaultProjectFileName', () => {
  it.each([
    ['Tomas + Ilse — 2026-06-17', 'Tomas  Ilse  2026-06-17.vorn'],
    ['  Ana & Ben  ', 'Ana  Ben.vorn'],
    ['Zoë', 'Zoë.vorn'],
    ['Łukasz i Agnieszka', 'Łukasz i Agnieszka.vorn'],
    ['結婚式 2026', '結婚式 2026.vorn'],
    ['v1.2_final-cut', 'v12_final-cut.vorn'],
    ['../../etc/passwd', 'etcpasswd.vorn'],
    ['—', 'Untitled.vorn'],
    ['+ + +', 'Untitled.vorn'],
    ['...', 'Untitled.vorn'],
  ])('%j → %j', (name, file) => expect(defaultProjectFileName(name)).toBe(file));

  // Over-long names are cut so that the stem leaves room for its side folders ("<stem>.thumbs"
  // is the longest at 255 bytes), never inside a character, and never ending in the space the cut left.
  const bytes = (s: string) => new TextEncoder().encode(s).length;
  it.each([
    ['300 ASCII letters', 'a'.repeat(300), 'a'.repeat(248) + '.vorn'],
    ['exactly fitting', 'b'.repeat(248), 'b'.repeat(248) + '.vorn'],
    ['two-byte letters', 'é'.repeat(300), 'é'.repeat(124) + '.vorn'],
    ['three-byte letters', '結'.repeat(100), '結'.repeat(82) + '.vorn'],
    ['four-byte letters (outside the BMP)', '𠀀'.repeat(70), '𠀀'.repeat(62) + '.vorn'],
    ['a space at the cut', 'a'.repeat(247) + ' bbbb', 'a'.repeat(247) + '.vorn'],
    ['a letter with its mark', 'x'.repeat(247) + 'e\u0301' + 'z'.repeat(50), 'x'.repeat(247) + '.vorn'],
  ])('%s', (_what, name, file) => {
    const got = defaultProjectFileName(name);
    expect(got).toBe(file);
    const stem = got.slice(0, -'.vorn'.length);
    expect(bytes(stem + '.thumbs')).toBeLessThanOrEqual(255);
  });
});

describe('splitPrincipals', () => {
  it.each([
    ['Tomas, Ilse', ['Tomas', 'Ilse']],
    [' Tomas ,, , Ilse ,', ['Tomas', 'Ilse']],
    ['Ana\nBen, Ana', ['Ana', 'Ben', 'Ana']],
    [' , ,\n', []],
  ])('%j → %j', (text, list) => expect(splitPrincipals(text)).toEqual(list));
});

let host: FakeHost;
let navigate: ReturnType<typeof vi.fn<Navigate>>;
beforeEach(() => {
  host = new FakeHost();
  host.on('user_current', () => makeSession());
  navigate = vi.fn<Navigate>(async () => true);
  setHostPort(host);
});
afterEach(() => {
  setHostPort(null);
  vi.useRealTimers();
});

function mount() {
  render(withUser(<NewProjectScreen onNavigate={navigate} />));
}

async function fill(user: ReturnType<typeof userEvent.setup>, name: string, principals: string) {
  await user.type(screen.getByLabelText('Project name'), name);
  await user.type(screen.getByLabelText('Principals (comma-separated)'), principals);
}

describe('NewProjectScreen', () => {
  it('proposes the local date, keeps Create disabled until complete, and Cancel goes home', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true, now: new Date(2026, 0, 1, 0, 10) });
    const user = userEvent.setup({ delay: null });
    mount();
    expect(document.activeElement).toBe(screen.getByLabelText('Project name'));
    const date = screen.getByLabelText('Date') as HTMLInputElement;
    expect(date.value).toBe('2026-01-01');
    const create = screen.getByRole('button', { name: 'Create & Save' });
    await fill(user, 'Ana & Ben', ' , ,');
    expect(create).toHaveProperty('disabled', true);
    await user.type(screen.getByLabelText('Principals (comma-separated)'), 'Ana');
    expect(create).toHaveProperty('disabled', false);
    await user.clear(date);
    expect(create).toHaveProperty('disabled', true);
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(navigate).toHaveBeenCalledWith({ name: 'welcome' });
  });

  it('creates with trimmed values, proposes the file name, saves and opens the saved project', async () => {
    const user = userEvent.setup({ delay: null });
    const made = makeProject('Tomas + Ilse');
    const saved = makeProject('Tomas + Ilse', { updated_at: '2026-06-17T12:00:00.000Z' });
    host.on('project_new', () => made);
    host.on('dialog_save', () => '/home/u/Tomas  Ilse.vorn');
    host.on('project_save', () => saved);
    mount();
    await fill(user, '  Tomas + Ilse ', ' Tomas ,, Ilse ');
    await user.selectOptions(screen.getByLabelText('Event type'), 'anniversary');
    await user.clear(screen.getByLabelText('Date'));
    await user.type(screen.getByLabelText('Date'), '2026-06-17');
    await user.type(screen.getByLabelText('Project name'), '{Enter}');
    await waitFor(() => expect(navigate).toHaveBeenCalledWith({ name: 'editor', project: saved, path: '/home/u/Tomas  Ilse.vorn' }));
    expect(host.callsOf('project_new')[0].args).toEqual({
      name: 'Tomas + Ilse',
      eventType: 'anniversary',
      eventDate: '2026-06-17',
      principals: ['Tomas', 'Ilse'],
    });
    expect(host.callsOf('dialog_save')[0].args).toEqual({
      defaultPath: 'Tomas  Ilse.vorn',
      filters: [{ name: 'Vorn Project', extensions: ['vorn'] }],
    });
    expect(host.callsOf('project_save')[0].args).toMatchObject({ path: '/home/u/Tomas  Ilse.vorn' });
  });

  it('a cancelled save dialog leaves the form as it was; a failed save shows the core text and keeps the values', async () => {
    const user = userEvent.setup({ delay: null });
    let chosen: string | null = null;
    host.on('project_new', () => makeProject('Ana'));
    host.on('dialog_save', () => chosen);
    host.on('project_save', () => {
      throw 'io: Permission denied (os error 13)';
    });
    mount();
    await fill(user, 'Ana', 'Ana');
    await user.click(screen.getByRole('button', { name: 'Create & Save' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Create & Save' })).toHaveProperty('disabled', false));
    expect(host.callsOf('project_save')).toHaveLength(0);
    expect(screen.queryByRole('alert')).toBeNull();

    chosen = '/ro/Ana.vorn';
    await user.click(screen.getByRole('button', { name: 'Create & Save' }));
    expect((await screen.findByRole('alert')).textContent).toBe('io: Permission denied (os error 13)');
    expect((screen.getByLabelText('Project name') as HTMLInputElement).value).toBe('Ana');
    expect(navigate).not.toHaveBeenCalled();
  });
});
