// The command table: one line per command, naming its arguments (in reading order) and its body.
#include "app/dispatcher.hpp"
#include "audio_beds/catalog.hpp"
#include "audio_beds/music_cache.hpp"
#include "bridge/commands.hpp"
#include "bridge/pull.hpp"
#include "fonts/catalog.hpp"
#include "builder/auto_vorn.hpp"
#include "media/import.hpp"
#include "media/picture_copies.hpp"
#include "media/probe.hpp"
#include "media/stream_clock.hpp"
#include "media/thumbs.hpp"
#include "project/files.hpp"
#include "project/recent.hpp"
#include "render/plan/keyframes.hpp"
#include "render/render.hpp"
#include "user/account.hpp"
#include "user/session.hpp"

namespace vorn::app {

namespace {

// Opening a project also removes what an import that was killed left: its half-written copies,
// and the whole ones no project names; and gives older camcorder records the clock the preview
// needs (kept in the project by its next save).
Result<project::Project, project::ProjectError> project_load_sweeping(AppHandle& app, const std::string& path) {
    // The load comes first because its media_pool tells the sweep which files are still in use.
    // When it fails, both later steps are skipped and the error goes back unchanged, so no file is
    // ever judged against a list that could not be read.
    auto loaded = project::project_load(app, path);
    if (loaded) {
        std::vector<std::string> named;
        // Every path in the pool has to be collected: one left out would make its file look like a
        // copy that no project names. The sweep's returned result is dropped on purpose, so
        // leftovers that could not be removed do not turn a good load into a failed one.
        for (const auto& m : loaded->media_pool) named.push_back(m.path);
        (void)media::remove_import_leftovers(path, named);
        // Works on the pool inside `loaded` itself, so the project sent back in the reply is the
        // one that was filled in.
        media::fill_stream_clocks(loaded->media_pool);
    }
    return loaded;
}

// A save that names what an import placed settles that import's journal: from then on a kill
// leaves nothing for the next open to sweep or the next import to take over.
Result<project::Project, project::ProjectError> project_save_settling(AppHandle& app, const std::string& path,
                                                                      project::Project project) {
    // `project` is moved into the save and must not be read afterwards; the steps below use the
    // returned project instead. Settling waits for a successful save: if it ran before, or after a
    // failure, the journal would be gone while the project on disk did not yet name the imported
    // files.
    auto saved = project::project_save(app, path, std::move(project));
    if (saved) {
        std::vector<std::string> named;
        // The names come from the project that project_save returned. As with the sweep on load,
        // the result of settling is dropped, so the reply still reports the save as done.
        for (const auto& m : saved->media_pool) named.push_back(m.path);
        (void)media::settle_import_journals(path, named);
    }
    return saved;
}

// A paused frame the window's player cannot seek to, decoded as the render opens the file.
Result<std::string, media::MediaError> still_frame(const std::string& project_path, const std::string& media_id,
                                                   const std::string& source_path, std::optional<std::uint64_t> at_ms) {
    // The argument is read as OptU64, so a missing key and a null both arrive here empty and get
    // this short text instead of the "invalid args" sentence of the command wrapper. The test is
    // for presence, not for value: 0 is a valid time and asks for the very start.
    if (!at_ms) return Err{media::MediaError::message_text("atMs is required")};
    // The lookup runs under the probes' limits: it reads a user's file as they do.
    render::KeyframeFinder keyframes(render::ffprobe_packet_reader(media::child_limits().probe,
                                                                   media::kProbeAddressSpace));
    // The callback holds `keyframes` by reference, and that object lives on this call's stack. It
    // may therefore be used only until media_still_frame returns, and must not be stored or handed
    // to work that goes on later.
    return media::media_still_frame(project_path, media_id, source_path, *at_ms,
                                    [&keyframes](const std::string& path, std::uint64_t ms) {
                                        return keyframes.seek_ms(path, ms);
                                    });
}

}  // namespace

// The table is built on the first call, which the language makes safe when several threads arrive
// at once, and is const from then on, so workers read it without a lock. find_command returns
// pointers into it, which is why it must stay one static object and never be rebuilt or grown.
// Names should be unique, as the first match wins.
const std::vector<Command>& command_table() {
    // Descriptors must stand in the order of the body's parameters. The compiler catches a wrong
    // kind but not two of the same kind swapped: with "email" and "password" exchanged,
    // user_sign_in would still build and take one for the other. Reading stops at the first
    // failure, so media_still_frame without mediaId answers "invalid args `mediaId` for command
    // `media_still_frame`: command media_still_frame missing required key mediaId". An entry
    // marked both serial and long_job would run in the serial lane, which the executor tests
    // first.
    static const std::vector<Command> table = {
        command("platform_app_version", [] { return std::string("0.1.0"); }),
        command("project_new", project::project_new, Text{"name"}, Text{"eventType"}, Text{"eventDate"},
                Texts{"principals"}),
        serial(command("project_load", project_load_sweeping, App{}, Text{"path"})),
        serial(command("project_save", project_save_settling, App{}, Text{"path"},
                       Record<project::Project>{"project", project::read_project_argument})),
        serial(command("recent_projects", project::recent_projects, App{})),
        serial(command("recent_projects_remove", project::recent_projects_remove, App{}, Text{"id"})),
        serial(command("recent_projects_clear", project::recent_projects_clear, App{})),
        command(
            "user_current", [](AppHandle& a) { return user::user_current(a); }, App{}),
        command("user_sign_in", user::user_sign_in, App{}, Text{"email"}, Text{"password"}),
        command("user_sign_in_two_factor", user::user_sign_in_two_factor, App{}, Text{"challenge"}, Text{"code"}),
        command("user_sign_up", user::user_sign_up, App{}, Text{"email"}, Text{"password"}, OptText{"displayName"}),
        command(
            "user_sign_out", [](AppHandle& a) { return user::user_sign_out(a); }, App{}),
        command("user_test_connection", [] { return user::user_test_connection(); }),
        command("user_two_factor_start", user::user_two_factor_start, App{}),
        command("user_two_factor_enable", user::user_two_factor_enable, App{}, Text{"code"}),
        command("user_two_factor_disable", user::user_two_factor_disable, App{}, Text{"password"}),
        command("user_verify_email_code", user::user_verify_email_code, App{}, Text{"code"}),
        command("user_verify_email_resend", user::user_verify_email_resend, App{}),
        command("user_cancel_wait", [] { return user::user_cancel_wait(); }),
        command("audio_beds_catalog", audio_beds::audio_beds_catalog, OptU64{"eventId"}),
        command("audio_beds_refresh", audio_beds::audio_beds_refresh, OptU64{"eventId"}),
        command("audio_beds_fetch", audio_beds::audio_beds_fetch, App{}, Text{"bedId"}),
        command("audio_beds_ensure_cached", audio_beds::ensure_cached, App{}, Text{"bedId"}),
        command("fonts_catalog", [] { return fonts::fonts_catalog(); }),
        command("fonts_refresh", [] { return fonts::fonts_refresh(); }),
        command("media_probe", media::media_probe, Text{"path"}),
        long_job(command("media_import_paths", media::media_import_paths, App{}, Text{"projectPath"}, Texts{"paths"})),
        command("media_generate_thumbnail", media::media_generate_thumbnail, Text{"projectPath"}, Text{"mediaId"},
                Text{"sourcePath"}),
        command("media_preview_picture", media::media_preview_picture, Text{"projectPath"}, Text{"mediaId"},
                Text{"sourcePath"}),
        command("media_still_frame", still_frame, Text{"projectPath"}, Text{"mediaId"}, Text{"sourcePath"},
                OptU64{"atMs"}),
        command("platform_hwaccel", [] { return media::platform_hwaccel(); }),
        long_job(command("auto_vorn_build_project", builder::auto_vorn_build_project, App{},
                         Record<builder::AutoVornRequest>{"req", builder::read_auto_vorn_request_argument})),
        long_job(command("auto_vorn_rebuild_timeline", builder::auto_vorn_rebuild_timeline, App{},
                         Record<project::Project>{"project", project::read_project_argument})),
        command("render_presets", [] { return render::render_presets_command(); }),
        long_job(command("render_start", render::render_start, App{},
                         Record<render::RenderRequest>{"req", render::read_render_request_value})),
        command("render_cancel", render::render_cancel, Text{"renderId"}),
        command("bridge_fetch_manifest", bridge::bridge_fetch_manifest, App{}, Text{"eventId"}),
        command("bridge_scan_local_folder", bridge::bridge_scan_local_folder, Text{"folder"}),
        long_job(command(
            "bridge_pull", [](AppHandle& a, const bridge::BridgePullRequest& r) { return bridge::bridge_pull(a, r); },
            App{}, Record<bridge::BridgePullRequest>{"req", bridge::read_bridge_pull_request_argument})),
        command("bridge_cancel_pull", [] { return bridge::bridge_cancel_pull(); }),
        command(
            "bridge_default_project_dir", [](const std::string& n) { return bridge::bridge_default_project_dir(n); },
            Text{"projectName"}),
    };
    return table;
}

}  // namespace vorn::app
