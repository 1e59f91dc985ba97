#pragma once
// The local media server: local files for the page's <img>, <video> and <audio> elements over
// http://127.0.0.1 (the web view's media player plays from http, not from custom schemes).
//
// It runs on a thread and main context of its own, so nothing it does can stall the window; files
// are opened and read on worker threads and streamed in bounded chunks. Only files that
// `url_for` handed out in this run are served, never anything inside the app's data folder (but
// the folders opened up with `serve_inside_private`), and never the files named by `refuse_file`
// under any name.
//
// What a request asks for is read in media_request, connections are admitted and capped in
// media_admission, and files are opened, checked and streamed in media_files.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::shell {

struct MediaLimits {
    // When every slot is taken, the oldest connection still without a whole request gives way.
    unsigned max_connections = 64;
    unsigned header_timeout_s = 10;  // a connection without a complete request header
    unsigned idle_timeout_s = 30;    // a kept-alive connection between requests
};

class MediaServer {
public:
    MediaServer();
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Listens on 127.0.0.1 with a random port; `private_folder` is never served. Empty string on
    // success, else the error text.
    std::string start(const std::filesystem::path& private_folder, MediaLimits limits = {});
    // A folder inside the private one whose files may still be served (the user's fonts, which
    // the render also reads from there; the music cache). Files are judged by where they really
    // are, so a link from it to the private files is still refused. Call before `start`.
    void serve_inside_private(const std::filesystem::path& folder);
    // A file never served, by whatever name it is reached (a hard link too): what was opened is
    // compared with it by device and inode, looked up afresh for every request since the file
    // may be written (replaced) later. Call before `start`.
    void refuse_file(const std::filesystem::path& file);
    // http://127.0.0.1:PORT/TOKEN/<percent-encoded absolute path>; the path may be served from now on.
    std::string url_for(std::string_view absolute_path);
    std::uint16_t port() const;
    // http://127.0.0.1:PORT
    std::string origin() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::shell
