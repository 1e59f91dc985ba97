// Records exchanged with the core. Member names are the core's JSON names
// (snake_case); optional members the core writes as null are typed `| null`.

// ---- project document -------------------------------------------------------

export interface MediaProbe {
  format?: string;
  duration_sec?: number;
  width?: number;
  height?: number;
  rotation?: number;
  fps?: number;
  v_codec?: string;
  a_codec?: string;
  /** ffprobe's sample aspect ratio ("64:45"); absent when the pixels are square. */
  sample_aspect_ratio?: string;
  /** ffprobe's field order ("tt", "bb", "tb", "bt"); absent for progressive frames. */
  field_order?: string;
  /** Where the file's clock starts, in seconds (a transport stream's is seconds in); absent at 0. */
  start_time?: number;
  /** A transport stream's first clock reference, in seconds. */
  clock_start?: number;
}

export type MediaKind = 'photo' | 'video' | 'audio';

export interface MediaPoolItem {
  id: string;
  path: string;
  kind: MediaKind | string;
  duration_ms: number;
  width?: number | null;
  height?: number | null;
  probe?: MediaProbe | null;
  proxy_path?: string | null;
  thumb_path?: string | null;
  imported_at: string;
  /** The user's file name when the pool holds a conversion of it (a HEIC photo kept as JPEG). */
  source_name?: string | null;
}

export interface VideoClip {
  media_id: string;
  in_ms: number;
  out_ms: number;
  filter?: string | null;
  transition_in?: string | null;
  still_duration_ms?: number | null;
  mute_audio?: boolean | null;
}

export interface MusicClip {
  bed_id?: string;
  media_id?: string;
  start_ms: number;
  volume_db?: number | null;
  fade_in_ms?: number | null;
  fade_out_ms?: number | null;
}

export interface VoiceoverClip {
  media_id: string;
  start_ms: number;
  in_ms: number;
  out_ms: number;
  volume_db?: number | null;
}

/** A named size ("small", "medium", "large", "xlarge") or pixels at 1080 lines. */
export type FontSize = string | number;

export interface FxTextPayload {
  id?: string;
  text: string;
  subtitle?: string;
  position?: string;
  font_slug?: string;
  font_size?: FontSize;
  text_color?: string;
  bg_color?: string;
  background?: string;
  animation?: string;
  fade_in_ms?: number;
  fade_out_ms?: number;
}

export type FxKind = 'title' | 'lower_third' | 'caption';

export interface FxClip {
  kind: FxKind | string;
  start_ms: number;
  duration_ms: number;
  payload?: FxTextPayload | null;
}

export interface Timeline {
  video_track: VideoClip[];
  music_track: MusicClip[];
  voiceover_track: VoiceoverClip[];
  fx_track: FxClip[];
}

export interface MusicDuckSettings {
  bed_target_lufs: number;
  duck_ratio: number;
}

export interface ProjectSettings {
  aspect: string;
  default_transition: string;
  still_duration_ms: number;
  music_duck: MusicDuckSettings;
  hwaccel?: string | null;
  end_fade_ms?: number | null;
}

export interface ProjectEvent {
  type: string;
  date: string;
  couple_or_principals: string[];
}

export interface ExportRecord {
  id: string;
  preset: string;
  path: string;
  rendered_at: string;
  duration_ms: number;
}

export interface Project {
  schema_version: number;
  id: string;
  name: string;
  event: ProjectEvent;
  media_pool: MediaPoolItem[];
  timeline: Timeline;
  settings: ProjectSettings;
  exports: ExportRecord[];
  created_at: string;
  updated_at: string;
}

export interface RecentProject {
  id: string;
  name: string;
  path: string;
  last_opened: string;
  event_date: string | null;
}

// ---- media ------------------------------------------------------------------

/** Why one file of an import was not taken. */
export type MediaImportFailureKind = 'io' | 'json' | 'probe_failed' | 'unsupported' | 'empty' | 'unreadable' | 'other';

/**
 * A file of an import that was not taken: its text, and beside it its kind; for "io" the system's
 * error number where it gave one; the file's name where the text begins with it; and what the
 * text says after its kind's own words and that name (the system's words, the path of an
 * unsupported file, why a file can't be read).
 */
export interface MediaImportFailure {
  Err: string;
  kind?: MediaImportFailureKind;
  os_error?: number;
  name?: string;
  detail?: string;
}

/** One entry of the import answer, per path in order. */
export type MediaImportOutcome = { Ok: MediaPoolItem } | MediaImportFailure;

export interface AutoVornRequest {
  paths: string[];
  name: string;
  event_type: string;
  event_date: string;
  principals: string[];
  project_path: string;
  venue?: string | null;
  bed_id_override?: string | null;
}

export interface HwaccelReport {
  platform: string;
  preferred_encoder: string;
  available: string[];
  gpu_name?: string | null;
}

// ---- account ----------------------------------------------------------------

/** The account part of a session; the page reads no token. */
export interface User {
  id?: string;
  email: string;
  display_name: string;
  avatar_url?: string | null;
  signed_in?: boolean;
  email_verified: boolean;
  twofa_enabled: boolean;
}

export type SessionSource = 'live' | 'simulated';

export interface Session {
  user: User;
  source: SessionSource | string;
  api_base: string;
}

export interface TwoFactorChallenge {
  challenge: string;
  method: string;
  email: string;
  enrolling?: boolean;
}

export type SignInResult = { session: Session } | TwoFactorChallenge;

export interface TwoFactorSignInResult {
  session: Session;
  enrolled_now?: boolean;
}

// ---- catalogs ---------------------------------------------------------------

export interface AudioBed {
  id: string;
  name: string;
  mood?: string | null;
  duration_ms: number;
  preview_url?: string | null;
  version?: number | null;
  source: 'curated' | 'suno' | 'upload' | string;
  event_id?: number | null;
  duration_bucket?: number | null;
}

export interface FontEntry {
  slug: string;
  name: string;
  category: 'serif' | 'sans' | 'cursive' | 'display' | 'mono' | string;
  weight?: string;
  sample?: string | null;
}

export interface FontCatalog {
  fonts: FontEntry[];
  default_slug: string;
}

// ---- rendering --------------------------------------------------------------

export interface RenderPreset {
  id: string;
  label: string;
  container: string;
  video_codec: string;
  video_bitrate_kbps: number | null;
  audio_codec: string;
  audio_bitrate_kbps: number;
  width: number;
  height: number;
  fps: number;
  allows_hwaccel: boolean;
}

/** Payload of "render:progress". */
export interface RenderProgress {
  render_id: string;
  out_time_ms: number;
  total_ms: number;
  done: boolean;
  error: string | null;
  /** The step the render is at before its runs move ("Reading the clips"); absent after. */
  step?: string;
}

// ---- event bridge -----------------------------------------------------------

export interface BridgeEventMeta {
  event_type: string;
  date: string;
  couple_or_principals: string[];
  name: string;
}

export interface BridgeManifestAsset {
  id: string;
  kind: string;
  filename: string;
  size_bytes: number;
  duration_ms: number | null;
  width: number | null;
  height: number | null;
  url: string;
  local_path?: string;
  captured_at?: string;
}

export interface BridgeManifestBed {
  id: string;
  title: string;
  url: string;
  size_bytes: number;
  duration_ms: number;
  version: number | null;
  expires_at: string | null;
  local_path?: string;
}

export interface BridgeTitleCard {
  front?: string;
  back?: string;
  font_slug?: string;
}

export interface BridgeTextOverlay {
  id: string;
  text: string;
  start_ms: number;
  end_ms: number;
  position: string;
  font_slug?: string;
  font_size: string;
  color?: string;
  background: string;
  animation: string;
}

export interface BridgeSettings {
  title_card?: BridgeTitleCard;
  text_overlays: BridgeTextOverlay[];
}

export interface BridgeManifest {
  event_id: string;
  event: BridgeEventMeta;
  assets: BridgeManifestAsset[];
  beds: BridgeManifestBed[];
  issued_at: string;
  expires_at: string;
  settings?: BridgeSettings;
  /** A scanned folder's files that could not be read as media, by name. */
  skipped?: string[];
}

export interface BridgePullRequest {
  manifest: BridgeManifest;
  project_dir: string;
  project_name: string;
}

export interface BridgePullResult {
  project_path: string;
  project_id: string;
  assets_downloaded: number;
}

/** Payload of "bridge:progress". */
export interface BridgeProgress {
  event_id: string;
  asset_id: string;
  bytes_done: number;
  bytes_total: number;
  completed_assets: number;
  total_assets: number;
  done: boolean;
  error: string | null;
  /** While a download receives nothing: how long nothing has arrived (absent otherwise). */
  waiting_ms?: number;
}

// ---- shell events -----------------------------------------------------------

/** Payload of "file-drop". */
export interface FileDropPayload {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths?: string[];
}
