#pragma once
// Importing files and folders into a project's media folder, and items for files left in place.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.hpp"
#include "media/error.hpp"
#include "platform/app_handle.hpp"
#include "platform/result.hpp"
#include "project/records.hpp"

namespace vorn::media {

// One file's outcome: the new item, or why that file was not taken.
using ImportEntry = Result<project::MediaPoolItem, MediaError>;

// {"current":n,"total":t,"filename":"…"}, the payload of "media-import-progress".
struct ImportProgress {
    std::uint64_t current = 0;
    std::uint64_t total = 0;
    std::string filename;
};
void write_json(json::Writer& w, const ImportProgress& p);

// Appends the media files under `folder`, depth first in listing order; skips names beginning
// with "." and "node_modules", anything that is not a regular file, and folders already entered.
// Never fails: what cannot be listed adds nothing.
void collect_media_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out);

// The name an imported file takes in the media folder: the source's stem (invalid UTF-8
// replaced, leading dots dropped, cut to kMaxImportedStemBytes on a character boundary), "-",
// the id's first 8 hex digits, and the source's extension as spelled ("IMG 1.HEIC" with id
// "25ae1ef1-…" gives "IMG 1-25ae1ef1.HEIC").
inline constexpr std::size_t kMaxImportedStemBytes = 120;
std::string imported_file_name(std::string_view source_name, std::string_view id);

// An item for a file left where it is: nothing copied, no folder made, no event.
Result<project::MediaPoolItem, MediaError> probe_media_item(const std::filesystem::path& path);

// Whether a name in the media folder is one of the import's hidden files: temporaries
// (".<name>.<hex>.part", ".<name>.<hex>.part.jpg", a converter's ".<name>.<hex>.part-2.jpg")
// and the journal of a running import (".import-<hex>.journal").
bool is_import_leftover_name(std::string_view name);

// Removes from the media folder beside `project_path` the temporaries of imports that were
// killed or failed (those no live writer holds locked), and every file that an import which
// never finished placed there, as its journal lists them, but the files at `named` (the paths a
// project names). Answers how many went. Never fails.
std::size_t remove_import_leftovers(const std::filesystem::path& project_path,
                                    const std::vector<std::string>& named = {});

// After a save of the project at `project_path` that names the files at `named`: the journals of
// imports that answered are cut to the files still named by no project, and go when none are
// left. Until then a kill leaves those files to the next open's sweep or import's take-over.
// Answers how many journals went. Never fails.
std::size_t settle_import_journals(const std::filesystem::path& project_path, const std::vector<std::string>& named);

// The temporaries alone; whole files of unfinished imports stay.
std::size_t remove_import_temporaries(const std::filesystem::path& project_path);

// Expands `paths` (folders walked, files kept, the rest dropped), places each file in the media
// folder beside `project_path`, probes it and answers one entry per file in list order, emitting
// "media-import-progress" before each file. Never fails as a whole.
std::vector<ImportEntry> import_paths_into_project(AppHandle& app, const std::filesystem::path& project_path,
                                                   const std::vector<std::string>& paths);

// Placing and probing run in a pool of this many workers; 0 (the default) means one per core,
// at most 8. For benchmarks.
void set_import_workers(unsigned n);

// {"Ok":item} / {"Err":text,"kind":…} per entry. Beside its text a failed entry carries its kind
// ("io", "json", "probe_failed", "unsupported", "empty", "unreadable", "other"), for "io" the
// system's error number ("os_error") where it gave one, the file's name where the text begins
// with it ("name"), and what the text says after its kind's own words and that name ("detail":
// the system's words, the path of an unsupported file, why a file can't be read), so that no
// reader takes the text apart: {"Err":"io: No space left on device (os error 28)","kind":"io",
// "os_error":28,"detail":"No space left on device"}.
struct ImportAnswer {
    std::vector<ImportEntry> entries;
};
void write_json(json::Writer& w, const ImportAnswer& a);

// Command body: a blank project path answers the one "Save the project first…" entry.
ImportAnswer media_import_paths(AppHandle& app, const std::string& project_path, const std::vector<std::string>& paths);

}  // namespace vorn::media
