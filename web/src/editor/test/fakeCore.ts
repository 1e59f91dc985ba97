// A fake core for editor tests, grown from FakeHost: project files held in
// memory, imports answered from a script, any answer held with `deferred`.

import { setHostPort } from '../../host';
import { FakeHost, deferred } from '../../test/fakeHost';
import type { MediaImportOutcome, MediaPoolItem, Project } from '../../types';

export class FakeCore extends FakeHost {
  files = new Map<string, Project>();
  saves: Project[] = [];
  /** Set to hold the next saves: each call takes one. */
  heldSaves: ReturnType<typeof deferred<void>>[] = [];
  failSaves: string | null = null;
  importScript: ((paths: string[]) => MediaImportOutcome[] | Promise<MediaImportOutcome[]>) | null = null;
  rebuildAnswer: ((p: Project) => Project | Promise<Project>) | null = null;

  constructor() {
    super();
    this.on('project_save', async (args) => {
      const { path, project } = args as { path: string; project: Project };
      const hold = this.heldSaves.shift();
      if (hold) await hold.promise;
      if (this.failSaves) throw this.failSaves;
      this.saves.push(project);
      this.files.set(path, project);
      return project;
    });
    this.on('media_import_paths', (args) => {
      const { paths } = args as { paths: string[] };
      if (!this.importScript) throw 'no import script';
      return this.importScript(paths);
    });
    this.on('media_generate_thumbnail', () => null);
    // A photo's preview copy, as the core keeps it in the project's thumbnail folder.
    this.on('media_preview_picture', (args) => `/proj/p.thumbs/${String((args as { mediaId: string }).mediaId)}.preview.jpg`);
    this.on('local_file_url', (args) => `http://127.0.0.1:1/t/${encodeURIComponent(String((args as { path: string }).path))}`);
    this.on('font_file_url', () => null);
    this.on('fonts_catalog', () => ({ fonts: [], default_slug: 'playfair-display' }));
    this.on('auto_vorn_rebuild_timeline', (args) => {
      if (!this.rebuildAnswer) throw 'no rebuild answer';
      return this.rebuildAnswer((args as { project: Project }).project);
    });
    this.on('dialog_open', () => null);
    for (const op of ['quit_ready', 'quit_hold', 'quit_cancel', 'quit_request', 'path_exists']) this.on(op, () => (op === 'path_exists' ? true : null));
  }

  saved(path: string): Project | undefined {
    return this.files.get(path);
  }
}

export function installFakeCore(): FakeCore {
  const core = new FakeCore();
  setHostPort(core);
  return core;
}

export function importedItem(id: string, kind: string, duration_ms = 3000): MediaPoolItem {
  return { id, path: `/proj/p.media/${id}.${kind === 'photo' ? 'jpg' : kind === 'audio' ? 'm4a' : 'mp4'}`, kind, duration_ms, width: 320, height: 240, imported_at: '2026-01-01T00:00:00+00:00' };
}
