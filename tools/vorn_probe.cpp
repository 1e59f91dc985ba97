// vorn-probe: a long-lived prober started by the editor, so that importing many files costs one
// process start per worker instead of one ffprobe start per file.
//
// It reads media through the same libraries ffprobe is built on and answers exactly what
//   ffprobe -v error -print_format json -show_entries <the editor's entries> <url>
// prints on success. Anything it is not sure to answer the same way (a file that does not open,
// a decoder that does not start, text that is not UTF-8) it declines, and the editor asks ffprobe
// itself, which then speaks for the file in its own words.
//
// Protocol on standard input, which is a socket, answers written back to it:
//   request: a URL followed by a NUL byte
//   answer:  "ok <bytes>\n" and that many bytes of JSON, "no\n", or "big\n" for a picture that
//            claims more pixels than any camera makes (refused before a decoder allocates it)
// It exits when the socket closes, when no request comes for --idle-ms, and (by SIGALRM) when one
// probe runs past --limit-ms, so it never outlives an editor that stopped waiting for it.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

constexpr std::size_t kMaxRequest = 64 * 1024;
// The editor's limit of a picture's pixels (kMaxPicturePixels): beyond it a decoder refuses the
// picture before allocating it, and we say so.
constexpr std::int64_t kMaxPixels = 200'000'000;
// The editor's limit of a video frame's pixels (kMaxVideoFramePixels): the decoders of a video
// are given it, so a stream whose picture grows past it is refused at that frame.
constexpr std::int64_t kMaxVideoPixels = 8192LL * 8192LL;

// Photos come through the image demuxers ("image2", "png_pipe", "jpeg_pipe", ...); every other
// format holds video.
bool image_format(const AVFormatContext* fmt) {
    const char* name = fmt->iformat ? fmt->iformat->name : nullptr;
    if (!name) return false;
    std::string n(name);
    return n == "image2" || (n.size() > 5 && n.compare(n.size() - 5, 5, "_pipe") == 0);
}

// Set when a decoder refused a picture for its pixel count during the current probe.
std::atomic<bool> g_refused_size{false};

void log_line(void*, int, const char* fmt, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, fmt, args);
    if (std::strstr(line, "exceeds specified max pixel count")) g_refused_size = true;
}

bool beyond_limit(const AVCodecParameters* par) {
    return par->codec_type == AVMEDIA_TYPE_VIDEO && par->width > 0 && par->height > 0 &&
           std::int64_t{par->width} * par->height > kMaxPixels;
}

const char* field_order_word(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE: return "progressive";
        case AV_FIELD_TT: return "tt";
        case AV_FIELD_BB: return "bb";
        case AV_FIELD_TB: return "tb";
        case AV_FIELD_BT: return "bt";
        default: return nullptr;  // "unknown" is not printed
    }
}


bool iequals(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20)) return false;
    return *a == *b;
}

// What ffprobe prints for the editor's entries, as a string; nullopt to decline (too_large set:
// to refuse the picture's size).
std::optional<std::string> probe(const std::string& url, bool& too_large) {
    too_large = false;
    g_refused_size = false;
    AVFormatContext* fmt = avformat_alloc_context();
    if (!fmt) return std::nullopt;
    // ffprobe reads every program of a transport stream.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "scan_all_pmts", "1", AV_DICT_DONT_OVERWRITE);
    int err = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (err < 0) return std::nullopt;  // avformat_open_input freed the context
    struct Closer {
        AVFormatContext*& f;
        ~Closer() { avformat_close_input(&f); }
    } closer{fmt};
    // A size the container states is checked before any frame is decoded; for the rest (the
    // image demuxers learn it by decoding) each decoder refuses a picture beyond the limit.
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (beyond_limit(fmt->streams[i]->codecpar)) return too_large = true, std::nullopt;
    const unsigned opened_streams = fmt->nb_streams;
    std::vector<AVDictionary*> stream_opts(opened_streams, nullptr);
    const std::int64_t decode_limit = image_format(fmt) ? kMaxPixels : kMaxVideoPixels;
    for (auto& o : stream_opts) av_dict_set_int(&o, "max_pixels", decode_limit, 0);
    int found = avformat_find_stream_info(fmt, stream_opts.empty() ? nullptr : stream_opts.data());
    for (auto& o : stream_opts) av_dict_free(&o);
    if (g_refused_size) return too_large = true, std::nullopt;
    if (found < 0) return std::nullopt;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (beyond_limit(fmt->streams[i]->codecpar)) return too_large = true, std::nullopt;

    nlohmann::json streams = nlohmann::json::array();
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCodecParameters* par = st->codecpar;
        // ffprobe opens a decoder for every stream it knows one for, and stops when one fails.
        if (par->codec_id != AV_CODEC_ID_PROBE) {
            if (const AVCodec* codec = avcodec_find_decoder(par->codec_id)) {
                AVCodecContext* ctx = avcodec_alloc_context3(codec);
                if (!ctx) return std::nullopt;
                bool opened = avcodec_parameters_to_context(ctx, par) >= 0;
                if (opened) {
                    ctx->pkt_timebase = st->time_base;
                    // One thread: the open only has to succeed, and threads cost address space.
                    AVDictionary* one = nullptr;
                    av_dict_set(&one, "threads", "1", 0);
                    av_dict_set_int(&one, "max_pixels", decode_limit, 0);
                    opened = avcodec_open2(ctx, codec, &one) >= 0;
                    av_dict_free(&one);
                }
                avcodec_free_context(&ctx);
                if (!opened) return std::nullopt;
            }
        }
        nlohmann::json s = nlohmann::json::object();
        if (const AVCodecDescriptor* cd = avcodec_descriptor_get(par->codec_id)) s["codec_name"] = cd->name;
        if (const char* type = av_get_media_type_string(par->codec_type)) s["codec_type"] = type;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            s["width"] = par->width;
            s["height"] = par->height;
            AVRational sar = av_guess_sample_aspect_ratio(fmt, const_cast<AVStream*>(st), nullptr);
            if (sar.num) s["sample_aspect_ratio"] = std::to_string(sar.num) + ":" + std::to_string(sar.den);
            if (const char* order = field_order_word(par->field_order)) s["field_order"] = order;
        }
        s["disposition"] = {{"attached_pic", (st->disposition & AV_DISPOSITION_ATTACHED_PIC) ? 1 : 0}};
        if (st->nb_side_data > 0) {
            nlohmann::json list = nlohmann::json::array();
            for (int k = 0; k < st->nb_side_data; ++k) {
                const AVPacketSideData& sd = st->side_data[k];
                nlohmann::json entry = nlohmann::json::object();
                if (sd.type == AV_PKT_DATA_DISPLAYMATRIX) {
                    if (sd.size < 9 * sizeof(std::int32_t)) return std::nullopt;
                    const double r = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(sd.data));
                    // ffprobe prints the angle as an integer, cut toward zero; a singular matrix
                    // (no angle) comes out as the lowest one.
                    entry["rotation"] = std::isnan(r) ? LLONG_MIN : static_cast<long long>(r);
                }
                list.push_back(std::move(entry));
            }
            s["side_data_list"] = std::move(list);
        }
        s["avg_frame_rate"] = std::to_string(st->avg_frame_rate.num) + "/" + std::to_string(st->avg_frame_rate.den);
        // ffprobe matches the tag names it was asked for without regard to case.
        nlohmann::json tags = nlohmann::json::object();
        const AVDictionaryEntry* tag = nullptr;
        while ((tag = av_dict_get(st->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)))
            if (iequals(tag->key, "rotate")) tags[tag->key] = tag->value;
        if (!tags.empty()) s["tags"] = std::move(tags);
        streams.push_back(std::move(s));
    }
    nlohmann::json format = nlohmann::json::object();
    format["format_name"] = fmt->iformat->name;
    if (fmt->duration != AV_NOPTS_VALUE) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%f", fmt->duration * av_q2d(AV_TIME_BASE_Q));
        format["duration"] = buf;
    }
    if (fmt->start_time != AV_NOPTS_VALUE) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%f", fmt->start_time * av_q2d(AV_TIME_BASE_Q));
        format["start_time"] = buf;
    }
    nlohmann::json out = {{"streams", std::move(streams)}, {"format", std::move(format)}};
    try {
        return out.dump();  // throws on text that is not UTF-8: ffprobe would have changed it
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool send_all(const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(0, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

long arg_ms(int argc, char** argv, const char* name, long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::strtol(argv[i + 1], nullptr, 10);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const long idle_ms = arg_ms(argc, argv, "--idle-ms", 10000);
    const long limit_ms = arg_ms(argc, argv, "--limit-ms", 30000);
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(log_line);
    avformat_network_init();

    std::string pending;
    char buf[4096];
    for (;;) {
        std::size_t nul;
        while ((nul = pending.find('\0')) == std::string::npos) {
            if (pending.size() > kMaxRequest) return 2;
            pollfd p{0, POLLIN, 0};
            int rc = ::poll(&p, 1, pending.empty() ? static_cast<int>(idle_ms) : -1);
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) return 0;  // idle for too long
            ssize_t n = ::read(0, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return 0;  // the editor closed its end
            pending.append(buf, static_cast<std::size_t>(n));
        }
        std::string url = pending.substr(0, nul);
        pending.erase(0, nul + 1);
        // The editor kills a probe that runs past its limit; should the editor be gone, this does.
        ::alarm(static_cast<unsigned>(limit_ms / 1000 + 5));
        bool too_large = false;
        auto answer = probe(url, too_large);
        ::alarm(0);
        std::string reply = answer ? "ok " + std::to_string(answer->size()) + "\n" + *answer
                                   : std::string(too_large ? "big\n" : "no\n");
        if (!send_all(reply)) return 0;
    }
}
