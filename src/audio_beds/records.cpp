#include "audio_beds/records.hpp"

namespace vorn::audio_beds {

namespace {

// The object form: the member `beds` holds the list; other members are skipped.
bool read_wrapped(json::TextReader& r, std::vector<AudioBed>& out) {
    if (!r.enter()) return false;
    bool first = true, seen = false;
    std::string_view key;
    for (;;) {
        int k = r.next_key(first, key);
        if (k < 0) return false;
        if (k == 0) break;
        if (!r.colon()) return false;
        if (key != "beds") {
            if (!r.skip_value()) return false;
            continue;
        }
        if (seen || !json::Codec<std::vector<AudioBed>>::read(r, out)) return false;
        seen = true;
    }
    r.leave();
    return seen && r.end_object();
}

}  // namespace

Result<std::vector<AudioBed>> read_bed_list(std::string_view body) {
    json::TextReader r(body);
    std::vector<AudioBed> beds;
    int c = r.skip_ws();
    bool ok = c == '[' ? json::Codec<std::vector<AudioBed>>::read(r, beds) : c == '{' && read_wrapped(r, beds);
    if (ok) {
        if (!r.finish()) {
            if (!r.has_position()) r.fix_position();
            return err(r.error_text());
        }
        return beds;
    }
    // A body that is not JSON at all keeps its syntax message; well-formed JSON of another
    // shape gets the one fixed text, whichever bed or member was at fault.
    json::TextReader check(body);
    if (!check.skip_value()) {
        if (!check.has_position()) check.fix_position();
        return err(check.error_text());
    }
    return err(kUntaggedRespError);
}

Result<AudioBedDetail> read_bed_detail(std::string_view body) { return json::from_json<AudioBedDetail>(body); }

}  // namespace vorn::audio_beds
