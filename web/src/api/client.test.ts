import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setHostPort } from '../host';
import { FakeHost } from '../test/fakeHost';
import type { AutoVornRequest, BridgePullRequest, Project } from '../types';
import { appApi, audioBedsApi, fontsApi } from './client';

const project: Project = {
  schema_version: 1,
  id: 'p1',
  name: 'Ana & Ben',
  event: { type: 'wedding', date: '2026-06-17', couple_or_principals: ['Ana', 'Ben'] },
  media_pool: [],
  timeline: { video_track: [], music_track: [], voiceover_track: [], fx_track: [] },
  settings: {
    aspect: '16:9',
    default_transition: 'crossfade',
    still_duration_ms: 2500,
    music_duck: { bed_target_lufs: -23, duck_ratio: 2.67 },
    hwaccel: 'auto',
    end_fade_ms: null,
  },
  exports: [],
  created_at: '2026-06-17T10:00:00.000+00:00',
  updated_at: '2026-06-17T10:00:00.000+00:00',
};

const autoReq: AutoVornRequest = {
  paths: ['/m/a.jpg'],
  name: 'Party',
  event_type: 'birthday',
  event_date: '2026-01-02',
  principals: [],
  project_path: '/p/party.vorn',
};

const pullReq = { manifest: { event_id: 'e1' }, project_dir: '/p/x', project_name: 'X' } as unknown as BridgePullRequest;

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
  setHostPort(host);
});
afterEach(() => setHostPort(null));

type Row = [method: string, call: () => Promise<unknown>, command: string, args: Record<string, unknown> | undefined];

// Every method of appApi, with the exact command and argument object it sends
// (undefined: no argument object at all).
const appRows: Row[] = [
  ['newProject', () => appApi.newProject('N', 'wedding', '2026-06-17', ['A', 'B']), 'project_new',
    { name: 'N', eventType: 'wedding', eventDate: '2026-06-17', principals: ['A', 'B'] }],
  ['autoVornBuildProject', () => appApi.autoVornBuildProject(autoReq), 'auto_vorn_build_project', { req: autoReq }],
  ['autoVornRebuildTimeline', () => appApi.autoVornRebuildTimeline(project), 'auto_vorn_rebuild_timeline', { project }],
  ['loadProject', () => appApi.loadProject('/p/a.vorn'), 'project_load', { path: '/p/a.vorn' }],
  ['saveProject', () => appApi.saveProject('/p/a.vorn', project), 'project_save', { path: '/p/a.vorn', project }],
  ['recentProjects', () => appApi.recentProjects(), 'recent_projects', undefined],
  ['recentProjectsClear', () => appApi.recentProjectsClear(), 'recent_projects_clear', undefined],
  ['recentProjectsRemove', () => appApi.recentProjectsRemove('p1'), 'recent_projects_remove', { id: 'p1' }],
  ['mediaImport', () => appApi.mediaImport('/p/a.vorn', ['/m/x.mp4', '/m/dir']), 'media_import_paths',
    { projectPath: '/p/a.vorn', paths: ['/m/x.mp4', '/m/dir'] }],
  ['mediaGenerateThumbnail', () => appApi.mediaGenerateThumbnail('/p/a.vorn', 'm1', '/m/x.mp4'), 'media_generate_thumbnail',
    { projectPath: '/p/a.vorn', mediaId: 'm1', sourcePath: '/m/x.mp4' }],
  ['mediaPreviewPicture', () => appApi.mediaPreviewPicture('/p/a.vorn', 'm1', '/m/x.jpg'), 'media_preview_picture',
    { projectPath: '/p/a.vorn', mediaId: 'm1', sourcePath: '/m/x.jpg' }],
  ['mediaStillFrame', () => appApi.mediaStillFrame('/p/a.vorn', 'm1', '/m/x.MTS', 5960), 'media_still_frame',
    { projectPath: '/p/a.vorn', mediaId: 'm1', sourcePath: '/m/x.MTS', atMs: 5960 }],
  ['renderPresets', () => appApi.renderPresets(), 'render_presets', undefined],
  ['renderStart', () => appApi.renderStart(project, 'youtube_1080p', '/out/a.mp4'), 'render_start',
    { req: { project, preset_id: 'youtube_1080p', out_path: '/out/a.mp4' } }],
  ['renderCancel', () => appApi.renderCancel('r1'), 'render_cancel', { renderId: 'r1' }],
  ['hwaccel', () => appApi.hwaccel(), 'platform_hwaccel', undefined],
  ['appVersion', () => appApi.appVersion(), 'platform_app_version', undefined],
  ['userCurrent', () => appApi.userCurrent(), 'user_current', undefined],
  ['userSignIn', () => appApi.userSignIn(' a@b.c ', ' pw '), 'user_sign_in', { email: ' a@b.c ', password: ' pw ' }],
  ['userSignInTwoFactor', () => appApi.userSignInTwoFactor('ch', ' 123456 '), 'user_sign_in_two_factor',
    { challenge: 'ch', code: ' 123456 ' }],
  ['userSignUp', () => appApi.userSignUp('a@b.c', 'secret12', 'Ana'), 'user_sign_up',
    { email: 'a@b.c', password: 'secret12', displayName: 'Ana' }],
  ['userSignOut', () => appApi.userSignOut(), 'user_sign_out', undefined],
  ['userTestConnection', () => appApi.userTestConnection(), 'user_test_connection', undefined],
  ['userVerifyEmailCode', () => appApi.userVerifyEmailCode('123456'), 'user_verify_email_code', { code: '123456' }],
  ['userVerifyEmailResend', () => appApi.userVerifyEmailResend(), 'user_verify_email_resend', undefined],
  ['userTwoFactorStart', () => appApi.userTwoFactorStart(), 'user_two_factor_start', undefined],
  ['userTwoFactorEnable', () => appApi.userTwoFactorEnable('654321'), 'user_two_factor_enable', { code: '654321' }],
  ['userTwoFactorDisable', () => appApi.userTwoFactorDisable(' pw '), 'user_two_factor_disable', { password: ' pw ' }],
  ['userCancelWait', () => appApi.userCancelWait(), 'user_cancel_wait', undefined],
  ['bridgeFetchManifest', () => appApi.bridgeFetchManifest('demo'), 'bridge_fetch_manifest', { eventId: 'demo' }],
  ['bridgeScanLocalFolder', () => appApi.bridgeScanLocalFolder('/m/event'), 'bridge_scan_local_folder', { folder: '/m/event' }],
  ['bridgePull', () => appApi.bridgePull(pullReq), 'bridge_pull', { req: pullReq }],
  ['bridgeCancelPull', () => appApi.bridgeCancelPull(), 'bridge_cancel_pull', undefined],
  ['bridgeDefaultProjectDir', () => appApi.bridgeDefaultProjectDir('X'), 'bridge_default_project_dir', { projectName: 'X' }],
];

const catalogRows: Row[] = [
  ['audioBedsApi.catalog()', () => audioBedsApi.catalog(), 'audio_beds_catalog', { eventId: null }],
  ['audioBedsApi.catalog(7)', () => audioBedsApi.catalog(7), 'audio_beds_catalog', { eventId: 7 }],
  ['audioBedsApi.refresh()', () => audioBedsApi.refresh(), 'audio_beds_refresh', { eventId: null }],
  ['audioBedsApi.refresh(7)', () => audioBedsApi.refresh(7), 'audio_beds_refresh', { eventId: 7 }],
  ['fontsApi.catalog', () => fontsApi.catalog(), 'fonts_catalog', undefined],
  ['fontsApi.refresh', () => fontsApi.refresh(), 'fonts_refresh', undefined],
];

describe('command client', () => {
  it('has a row below for every method of appApi', () => {
    expect(appRows.map((r) => r[0]).sort()).toEqual(Object.keys(appApi).sort());
  });

  it.each([...appRows, ...catalogRows])('%s sends %s with exactly its argument keys', async (_m, call, command, args) => {
    host.on(command, () => 'answer');
    await expect(call()).resolves.toBe('answer');
    expect(host.calls).toEqual([{ kind: 'invoke', name: command, args }]);
    if (args) expect(Object.keys(host.calls[0].args!)).toEqual(Object.keys(args));
  });

  it('rejects with the command error text unchanged, line breaks included', async () => {
    const text = "Server responded but the body wasn't valid JSON.\nURL: x\nParse error: y";
    host.on('project_load', () => {
      throw text;
    });
    await expect(appApi.loadProject('/p/a.vorn')).rejects.toBe(text);
    // Unknown to the fake: the shell-level text passes through too.
    await expect(appApi.renderPresets()).rejects.toBe('Command render_presets not found');
  });

  it.each([
    ['  Ana  ', 'Ana'],
    ['   ', null],
    ['', null],
    [undefined, null],
    [null, null],
  ])('userSignUp sends display name %j as %j', async (given, sent) => {
    host.on('user_sign_up', () => null);
    await appApi.userSignUp('a@b.c', ' secret12 ', given);
    expect(host.calls[0].args).toEqual({ email: 'a@b.c', password: ' secret12 ', displayName: sent });
  });

  it('normalises the project for save and render, never for rebuild', async () => {
    const fractional: Project = {
      ...project,
      timeline: { ...project.timeline, video_track: [{ media_id: 'm', in_ms: 1234.5, out_ms: -3 }] },
    };
    for (const name of ['project_save', 'render_start', 'auto_vorn_rebuild_timeline']) host.on(name, () => null);
    await appApi.saveProject('/p', fractional);
    await appApi.renderStart(fractional, 'youtube_4k', '/o.mp4');
    await appApi.autoVornRebuildTimeline(fractional);

    const saved = host.calls[0].args!.project as Project;
    const rendered = (host.calls[1].args!.req as { project: Project }).project;
    for (const p of [saved, rendered]) {
      expect(p.timeline.video_track[0]).toEqual({ media_id: 'm', in_ms: 1235, out_ms: 0 });
    }
    expect(host.calls[2].args!.project).toBe(fractional);
    expect(fractional.timeline.video_track[0]).toEqual({ media_id: 'm', in_ms: 1234.5, out_ms: -3 });
  });
});
