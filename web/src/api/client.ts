// The page's only client of the core's commands. Each method sends its
// command's exact name and argument keys and hands the answer back; a failure
// rejects with a `CoreError` (the command's error text and kind), uncaught here.

import { invoke } from '../host';
import type {
  AudioBed,
  AutoVornRequest,
  BridgeManifest,
  BridgePullRequest,
  BridgePullResult,
  FontCatalog,
  HwaccelReport,
  MediaImportOutcome,
  Project,
  RecentProject,
  RenderPreset,
  Session,
  SignInResult,
  TwoFactorSignInResult,
} from '../types';
import { normalizeProjectForSave } from './normalize';

export { normalizeProjectForSave } from './normalize';

function trimmedOrNull(value: string | null | undefined): string | null {
  if (typeof value !== 'string') return null;
  const t = value.trim();
  return t === '' ? null : t;
}

export const appApi = {
  // ---- projects
  newProject: (name: string, eventType: string, eventDate: string, principals: string[]) =>
    invoke<Project>('project_new', { name, eventType, eventDate, principals }),
  autoVornBuildProject: (req: AutoVornRequest) => invoke<Project>('auto_vorn_build_project', { req }),
  // Sent as the page holds it: the core rebuilds from it and never stores it.
  autoVornRebuildTimeline: (project: Project) =>
    invoke<Project>('auto_vorn_rebuild_timeline', { project }),
  loadProject: (path: string) => invoke<Project>('project_load', { path }),
  saveProject: (path: string, project: Project) =>
    invoke<Project>('project_save', { path, project: normalizeProjectForSave(project) }),
  recentProjects: () => invoke<RecentProject[]>('recent_projects'),
  recentProjectsClear: () => invoke<null>('recent_projects_clear'),
  recentProjectsRemove: (id: string) => invoke<RecentProject[]>('recent_projects_remove', { id }),

  // ---- media
  mediaImport: (projectPath: string, paths: string[]) =>
    invoke<MediaImportOutcome[]>('media_import_paths', { projectPath, paths }),
  mediaGenerateThumbnail: (projectPath: string, mediaId: string, sourcePath: string) =>
    invoke<string | null>('media_generate_thumbnail', { projectPath, mediaId, sourcePath }),
  // The preview-size copy of a photo (about 1920 px on its long side); null for audio and video.
  mediaPreviewPicture: (projectPath: string, mediaId: string, sourcePath: string): Promise<string | null> =>
    invoke<string | null>('media_preview_picture', { projectPath, mediaId, sourcePath }),
  mediaStillFrame: (projectPath: string, mediaId: string, sourcePath: string, atMs: number) =>
    invoke<string>('media_still_frame', { projectPath, mediaId, sourcePath, atMs }),

  // ---- rendering
  renderPresets: () => invoke<RenderPreset[]>('render_presets'),
  renderStart: (project: Project, presetId: string, outPath: string) =>
    invoke<string>('render_start', {
      req: { project: normalizeProjectForSave(project), preset_id: presetId, out_path: outPath },
    }),
  renderCancel: (renderId: string) => invoke<null>('render_cancel', { renderId }),

  // ---- platform
  hwaccel: () => invoke<HwaccelReport>('platform_hwaccel'),
  appVersion: () => invoke<string>('platform_app_version'),

  // ---- account
  userCurrent: () => invoke<Session | null>('user_current'),
  userSignIn: (email: string, password: string) =>
    invoke<SignInResult>('user_sign_in', { email, password }),
  userSignInTwoFactor: (challenge: string, code: string) =>
    invoke<TwoFactorSignInResult>('user_sign_in_two_factor', { challenge, code }),
  userSignUp: (email: string, password: string, displayName?: string | null) =>
    invoke<Session>('user_sign_up', { email, password, displayName: trimmedOrNull(displayName) }),
  userSignOut: () => invoke<null>('user_sign_out'),
  userTestConnection: () => invoke<string>('user_test_connection'),
  userVerifyEmailCode: (code: string) => invoke<Session>('user_verify_email_code', { code }),
  userVerifyEmailResend: () => invoke<null>('user_verify_email_resend'),
  userTwoFactorStart: () => invoke<null>('user_two_factor_start'),
  userTwoFactorEnable: (code: string) => invoke<Session>('user_two_factor_enable', { code }),
  userTwoFactorDisable: (password: string) => invoke<Session>('user_two_factor_disable', { password }),
  /** Gives up every account request still waiting on the backend; none of them changes the session. */
  userCancelWait: () => invoke<null>('user_cancel_wait'),

  // ---- event bridge
  bridgeFetchManifest: (eventId: string) => invoke<BridgeManifest>('bridge_fetch_manifest', { eventId }),
  bridgeScanLocalFolder: (folder: string) =>
    invoke<BridgeManifest>('bridge_scan_local_folder', { folder }),
  bridgePull: (req: BridgePullRequest) => invoke<BridgePullResult>('bridge_pull', { req }),
  bridgeCancelPull: () => invoke<null>('bridge_cancel_pull'),
  bridgeDefaultProjectDir: (projectName: string) =>
    invoke<string>('bridge_default_project_dir', { projectName }),
};

export type AppApi = typeof appApi;

export const audioBedsApi = {
  catalog: (eventId?: number | null) =>
    invoke<AudioBed[]>('audio_beds_catalog', { eventId: eventId ?? null }),
  refresh: (eventId?: number | null) =>
    invoke<AudioBed[]>('audio_beds_refresh', { eventId: eventId ?? null }),
};

export const fontsApi = {
  catalog: () => invoke<FontCatalog>('fonts_catalog'),
  refresh: () => invoke<FontCatalog>('fonts_refresh'),
};
