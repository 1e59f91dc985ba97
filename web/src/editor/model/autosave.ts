// Writes the open project to its file shortly after each change. One save is
// in flight at a time; changes made meanwhile are written by one further save
// of the latest project. A failure retries on its own with a growing pause,
// and `flush` writes at once (leaving the editor, quitting).

import type { Project } from '../../types';
import { errorKind } from '../../ui/messages';

export const AUTOSAVE_DELAY_MS = 500;
export const RETRY_DELAYS_MS = [2000, 5000, 10000, 30000];

export interface AutosaveState {
  saving: boolean;
  savedAt: number | null;
  error: string | null;
  /** The last failure's kind (docs/ipc.md), null without one. */
  errorKind: string | null;
}

export type SaveFn = (path: string, project: Project) => Promise<unknown>;

export class AutosaveController {
  private project: Project | null = null;
  private path: string | null = null;
  private json: string | null = null;
  private lastSavedJson: string | null = null;
  /** The project as it was opened from its file (the first one given for the path). */
  private openedJson: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private failures = 0;
  private inFlight: Promise<boolean> | null = null;
  private listeners = new Set<() => void>();
  private disposed = false;
  state: AutosaveState = { saving: false, savedAt: null, error: null, errorKind: null };

  constructor(
    private readonly save: SaveFn,
    private readonly delayMs = AUTOSAVE_DELAY_MS,
    private readonly now: () => number = Date.now,
  ) {}

  subscribe = (fn: () => void): (() => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };

  getState = (): AutosaveState => this.state;

  private setState(patch: Partial<AutosaveState>): void {
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l();
  }

  /**
   * The project as it now stands; (re)starts the wait before a save. `unsaved`: the first
   * project given for the path is not what its file holds, so a failure to write it is told.
   */
  update(project: Project | null, path: string | null, unsaved = false): void {
    if (this.disposed) return;
    if (project === this.project && path === this.path) return;
    if (path !== this.path) this.openedJson = project && !unsaved ? JSON.stringify(project) : null;
    this.project = project;
    this.path = path;
    this.json = null;
    this.clearTimer();
    if (project && path) this.timer = setTimeout(() => void this.run(), this.delayMs);
  }

  /** True when nothing is waiting to be written. */
  get clean(): boolean {
    return this.project === null || this.currentJson() === this.lastSavedJson;
  }

  /** True when the project holds a change that its file may lack (not as opened, not as last written). */
  get changed(): boolean {
    return !this.clean && this.currentJson() !== this.openedJson;
  }

  private currentJson(): string | null {
    if (!this.project) return null;
    if (this.json === null) this.json = JSON.stringify(this.project);
    return this.json;
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private clearRetry(): void {
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  /**
   * Writes the latest project unless it is what was last written. Waits for a
   * save in flight first. Answers whether the file now holds the latest project.
   */
  async run(): Promise<boolean> {
    this.clearTimer();
    while (this.inFlight) await this.inFlight;
    const project = this.project;
    const path = this.path;
    const json = this.currentJson();
    if (!project || !path || json === null) return true;
    if (json === this.lastSavedJson) return true;
    this.clearRetry();
    const attempt = this.saveOnce(path, project, json);
    this.inFlight = attempt;
    try {
      return await attempt;
    } finally {
      if (this.inFlight === attempt) this.inFlight = null;
    }
  }

  private async saveOnce(path: string, project: Project, json: string): Promise<boolean> {
    this.setState({ saving: true, error: null, errorKind: null });
    try {
      await this.save(path, project);
      this.lastSavedJson = json;
      this.failures = 0;
      this.setState({ saving: false, savedAt: this.now() });
      return true;
    } catch (e) {
      // The project as opened, unchanged, is what its file holds: a file that can't be written
      // (a read-only disk) is no failure until there is a change to keep.
      if (json === this.openedJson) {
        this.lastSavedJson = json;
        this.setState({ saving: false });
        return true;
      }
      this.failures += 1;
      this.setState({ saving: false, error: String(e), errorKind: errorKind(e) ?? null });
      if (!this.disposed) {
        const delay = RETRY_DELAYS_MS[Math.min(this.failures - 1, RETRY_DELAYS_MS.length - 1)];
        this.retryTimer = setTimeout(() => {
          this.retryTimer = null;
          void this.run();
        }, delay);
      }
      return false;
    }
  }

  /**
   * Saves now (a click on "Save failed", Ctrl+S, leaving, quitting), the
   * given project when the caller knows a newer one than the last update.
   */
  flush(latest?: Project): Promise<boolean> {
    if (latest && this.path) this.update(latest, this.path);
    return this.run().then((ok) => ok && this.clean);
  }

  /** The editor is going away: a change still waiting is written, not dropped. */
  dispose(): void {
    if (this.disposed) return;
    const pending = this.timer !== null || this.retryTimer !== null;
    this.clearTimer();
    this.clearRetry();
    if (pending && !this.clean) void this.run();
    this.disposed = true;
    this.listeners.clear();
  }
}
