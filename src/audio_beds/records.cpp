#include "audio_beds/records.hpp"

namespace vorn::audio_beds {

void write_json(json::Writer& w, const AudioBed& b) {
    w.begin_object();
    w.key("id"), json::write_value(w, b.id);
    w.key("name"), json::write_value(w, b.name);
    w.key("mood"), json::write_value(w, b.mood);
    w.key("duration_ms"), json::write_value(w, b.duration_ms);
    w.key("preview_url"), json::write_value(w, b.preview_url);
    w.key("version"), json::write_value(w, b.version);
    w.key("source"), json::write_value(w, b.source);
    w.key("event_id"), json::write_value(w, b.event_id);
    w.key("duration_bucket"), json::write_value(w, b.duration_bucket);
    w.end_object();
}

void write_json(json::Writer& w, const AudioBedDetail& d) {
    w.begin_object();
    w.key("id"), json::write_value(w, d.id);
    w.key("name"), json::write_value(w, d.name);
    w.key("mood"), json::write_value(w, d.mood);
    w.key("duration_ms"), json::write_value(w, d.duration_ms);
    w.key("duration_bucket"), json::write_value(w, d.duration_bucket);
    w.key("version"), json::write_value(w, d.version);
    w.key("source"), json::write_value(w, d.source);
    w.key("event_id"), json::write_value(w, d.event_id);
    w.key("size_bytes"), json::write_value(w, d.size_bytes);
    w.key("mime_type"), json::write_value(w, d.mime_type);
    w.key("download_url"), json::write_value(w, d.download_url);
    w.key("expires_at"), json::write_value(w, d.expires_at);
    w.end_object();
}

}  // namespace vorn::audio_beds
