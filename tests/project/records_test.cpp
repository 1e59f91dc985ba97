// The project records: their members, kinds, left-out members and the deviations each adds.
#include <gtest/gtest.h>

#include <cmath>

#include "project/records.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vorn;
using namespace vorn::project;

// "=" and the compact writing of what was read, or "!" and the message.
template <class T>
std::string via_text(std::string_view in) {
    // The text reader works on the raw characters, so its messages end in a line and column. The
    // result is tested first because a record exists on success and a message on failure.
    auto r = json::from_json<T>(in);
    return r ? "=" + json::to_compact(r.value()) : "!" + r.error();
}
// Same check through the other reader, which walks an already parsed tree and so reports no
// position. nlohmann's parse throws on malformed text, so rows given to this path must be valid
// JSON; syntax errors belong in the text rows.
template <class T>
std::string via_value(std::string_view in) {
    auto r = json::from_value<T>(nlohmann::json::parse(in));
    return r ? "=" + json::to_compact(r.value()) : "!" + r.error();
}

// The first character of want states the outcome, "=" for a record and "!" for a message, so a row
// that flips between success and failure cannot match by accident.
struct Row {
    const char* input;
    const char* want;
};

template <class T>
void check_text(std::initializer_list<Row> rows) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The input is
    // streamed because every row shares this one source line, and without it a failure would not
    // say which row it came from.
    for (const auto& r : rows) EXPECT_EQ(via_text<T>(r.input), r.want) << r.input;
}
template <class T>
void check_value(std::initializer_list<Row> rows) {
    for (const auto& r : rows) EXPECT_EQ(via_value<T>(r.input), r.want) << r.input;
}

std::string fixture(const char* name) { return test::slurp(std::string(VORN_SOURCE_DIR) + "/tests/fixtures/" + name); }

TEST(MediaRecords, PoolItemsAndProbes) {
    // Keys match by exact case, so "Width" is dropped like "note" and width stays null. Missing
    // members are noticed at the closing brace and named in member order: without kind and
    // imported_at the message names kind, at column 37, the brace itself. In the positional form
    // the reported length is the index of the first required element not found: after four
    // elements, width through thumb_path may be absent, so it stops at 9, imported_at. source_name
    // has no position and is left out when unset, while the other unset members are written as
    // null.
    check_text<MediaPoolItem>({
        {R"({"id":"m","path":"p","kind":"image","duration_ms":0,"imported_at":"t","Width":5,"note":[1]})",
         R"(={"id":"m","path":"p","kind":"image","duration_ms":0,"width":null,"height":null,"probe":null,"proxy_path":null,"thumb_path":null,"imported_at":"t"})"},
        {R"({"id":"m","path":"p","kind":"photo","duration_ms":1,"probe":{},"imported_at":"t"})",
         R"(={"id":"m","path":"p","kind":"photo","duration_ms":1,"width":null,"height":null,"probe":{},"proxy_path":null,"thumb_path":null,"imported_at":"t"})"},
        {R"({"id":"m","path":"p","kind":"video","duration_ms":1,"probe":{"fps":25,"width":1920,"format":"mov","rotation":-90},"imported_at":"t"})",
         R"(={"id":"m","path":"p","kind":"video","duration_ms":1,"width":null,"height":null,"probe":{"format":"mov","width":1920,"rotation":-90,"fps":25.0},"proxy_path":null,"thumb_path":null,"imported_at":"t"})"},
        {R"({"id":"m","path":"p","duration_ms":1})", "!missing field `kind` at line 1 column 37"},
        {R"({"id":"m","path":"p","kind":"k","duration_ms":1})", "!missing field `imported_at` at line 1 column 48"},
        {R"({"id":"m","path":"p","kind":"k","duration_ms":1,"probe":"x","imported_at":"t"})",
         "!invalid type: string \"x\", expected struct MediaProbe at line 1 column 59"},
        {R"({"id":"m","path":"p","kind":"k","duration_ms":2500.0,"imported_at":"t"})",
         "!invalid type: floating point `2500.0`, expected u64 at line 1 column 52"},
        {R"({"id":"m","path":"p","kind":"k","duration_ms":1,"width":4294967296,"imported_at":"t"})",
         "!invalid value: integer `4294967296`, expected u32 at line 1 column 66"},
        {R"([])", "!invalid length 0, expected struct MediaPoolItem with 10 elements at line 1 column 2"},
        {R"(["m","p","k"])", "!invalid length 3, expected struct MediaPoolItem with 10 elements at line 1 column 13"},
        {R"(["m","p","k",1])", "!invalid length 9, expected struct MediaPoolItem with 10 elements at line 1 column 15"},
        {R"(["m","p","k",1,null,null,null,null,null])",
         "!invalid length 9, expected struct MediaPoolItem with 10 elements at line 1 column 40"},
        {R"(["m","p","k",1,2,3,[],null,"th","t"])",
         R"(={"id":"m","path":"p","kind":"k","duration_ms":1,"width":2,"height":3,"probe":{},"proxy_path":null,"thumb_path":"th","imported_at":"t"})"},
        {R"({"id":"m","path":"p","kind":"photo","duration_ms":1,"imported_at":"t","source_name":"IMG_1.HEIC"})",
         R"(={"id":"m","path":"p","kind":"photo","duration_ms":1,"width":null,"height":null,"probe":null,"proxy_path":null,"thumb_path":null,"imported_at":"t","source_name":"IMG_1.HEIC"})"},
    });
    // One element too many is counted by the tree reader, which gives the total, 11. The text
    // reader handles the same mistake differently, as the Timeline rows show.
    check_value<MediaPoolItem>({
        {R"(["m","p","k",1,2,3,[],null,"th","t",0])", "!invalid length 11, expected fewer elements in array"},
        {R"({"id":"m","path":"p","kind":"k","duration_ms":1,"probe":5,"imported_at":"t"})",
         "!invalid type: integer `5`, expected struct MediaProbe"},
    });
    // Every member here may be absent, and absent ones are left out of the writing instead of
    // becoming null. Output follows member order, not input order. 1e400 does not fit even a
    // double, so it fails while the number is being read, before any member type matters.
    check_text<MediaProbe>({
        {"[]", "={}"},
        {R"(["mp4"])", R"(={"format":"mp4"})"},
        {R"({"a_codec":"aac"})", R"(={"a_codec":"aac"})"},
        // Later members are read and written by name; the positional form keeps its eight.
        {R"({"clock_start":0.7,"start_time":1.4,"field_order":"tt","sample_aspect_ratio":"64:45","width":720})",
         R"(={"width":720,"sample_aspect_ratio":"64:45","field_order":"tt","start_time":1.4,"clock_start":0.7})"},
        {R"({"duration_sec":1e400})", "!number out of range at line 1 column 21"},
    });
    // The ninth position is refused whether it holds null or a string that would suit
    // sample_aspect_ratio, so members beyond the first eight cannot be filled by position.
    check_value<MediaProbe>({{"[null,null,null,null,null,null,null,null,null]",
                              "!invalid length 9, expected fewer elements in array"},
                             {R"([null,null,null,null,null,null,null,null,"64:45"])",
                              "!invalid length 9, expected fewer elements in array"}});

    // A probe whose fps is not finite writes null under its key, which reads back as none.
    MediaProbe p;
    // JSON text has no NaN, so the value has to be set directly. A set fps keeps its key, giving
    // {"fps":null}, where an unset one would give {}. Reading that null back leaves the member
    // unset, so such a record does not survive a round trip.
    p.fps = std::nan("");
    EXPECT_EQ(json::to_compact(p), R"({"fps":null})");
    EXPECT_EQ(via_text<MediaProbe>(json::to_compact(p)), "={}");
}

TEST(ClipRecords, VideoMusicAndVoiceover) {
    // Integer members go by notation, not by value: 1e3 is refused as a floating point although it
    // equals 1000. A whole number outside the range, such as -1, gets "invalid value" instead of
    // "invalid type"; 18446744073709551615 is the largest u64 and passes. A repeated key fails
    // even when its first value was null, and at column 59, the end of the second "filter", before
    // its value is read. Optional members at the end of the positional form may be omitted, but
    // out_ms, at index 2, may not.
    check_text<VideoClip>({
        {R"({"media_id": "m1", "in_ms": 0, "out_ms": 2500, "start_ms": 9})",
         R"(={"media_id":"m1","in_ms":0,"out_ms":2500,"filter":null,"transition_in":null,"still_duration_ms":null,"mute_audio":null})"},
        {R"({"media_id":"m1","in_ms":5,"out_ms":18446744073709551615,"filter":"nope","transition_in":"","mute_audio":false})",
         R"(={"media_id":"m1","in_ms":5,"out_ms":18446744073709551615,"filter":"nope","transition_in":"","still_duration_ms":null,"mute_audio":false})"},
        {R"({"in_ms":2.5})", "!invalid type: floating point `2.5`, expected u64 at line 1 column 12"},
        {R"({"in_ms":1e3})", "!invalid type: floating point `1000.0`, expected u64 at line 1 column 12"},
        {R"({"in_ms":-1})", "!invalid value: integer `-1`, expected u64 at line 1 column 11"},
        {R"({"in_ms":0})", "!missing field `media_id` at line 1 column 11"},
        {R"({"media_id":"m","in_ms":0})", "!missing field `out_ms` at line 1 column 26"},
        {R"({"media_id":"m","in_ms":0,"out_ms":1,"filter":null,"filter":"x"})",
         "!duplicate field `filter` at line 1 column 59"},
        {R"(["m1", 0, 2500])",
         R"(={"media_id":"m1","in_ms":0,"out_ms":2500,"filter":null,"transition_in":null,"still_duration_ms":null,"mute_audio":null})"},
        {R"(["m1", 0])", "!invalid length 2, expected struct VideoClip with 7 elements at line 1 column 9"},
    });
    // The first two positions, bed_id and media_id, are optional and start_ms at index 2 is
    // required, so zero, one and two elements all report length 2. The two ids disappear from the
    // output when unset, while volume_db and the fades are written as null. 0.1 comes back as 0.1
    // because floats are written with single-precision digits, not widened to a double first.
    check_text<MusicClip>({
        {R"({"bed_id": "b1", "start_ms": 0, "volume_db": 0})",
         R"(={"bed_id":"b1","start_ms":0,"volume_db":0.0,"fade_in_ms":null,"fade_out_ms":null})"},
        {R"({"bed_id": null, "start_ms": 0, "volume_db": -6})",
         R"(={"start_ms":0,"volume_db":-6.0,"fade_in_ms":null,"fade_out_ms":null})"},
        {R"({"start_ms": 0, "volume_db": 0.1})",
         R"(={"start_ms":0,"volume_db":0.1,"fade_in_ms":null,"fade_out_ms":null})"},
        // An optional f32 beyond single precision becomes an infinity, written as null.
        {R"({"start_ms": 0, "volume_db": 1e39})",
         R"(={"start_ms":0,"volume_db":null,"fade_in_ms":null,"fade_out_ms":null})"},
        {R"([null, "a1", 0])",
         R"(={"media_id":"a1","start_ms":0,"volume_db":null,"fade_in_ms":null,"fade_out_ms":null})"},
        {"[]", "!invalid length 2, expected struct MusicClip with 6 elements at line 1 column 2"},
        {R"(["b1"])", "!invalid length 2, expected struct MusicClip with 6 elements at line 1 column 6"},
        {R"(["b1", null])", "!invalid length 2, expected struct MusicClip with 6 elements at line 1 column 12"},
    });
    // Positions run media_id, start_ms, in_ms, out_ms, so three elements stop at index 3. With
    // both media_id and start_ms absent, the object form names the first of them in member order.
    check_text<VoiceoverClip>({
        {R"(["m1", 0, 0, 4000])", R"(={"media_id":"m1","start_ms":0,"in_ms":0,"out_ms":4000,"volume_db":null})"},
        {R"(["m1", 0, 0])", "!invalid length 3, expected struct VoiceoverClip with 5 elements at line 1 column 12"},
        {R"({"out_ms":1,"in_ms":1})", "!missing field `media_id` at line 1 column 22"},
    });
    // An error inside a track comes out as the element's own message, naming MusicClip and not
    // Timeline. Column 19 is the closing quote of "x".
    check_text<Timeline>({
        {R"({"music_track":["x"]})", "!invalid type: string \"x\", expected struct MusicClip at line 1 column 19"},
    });
}

TEST(TextClipRecords, PayloadsAndFontSizes) {
    // An absent or null payload is written as null, but {} and [] both make a present payload
    // whose text defaults to "". Keeping the two apart matters for a clip that has a payload with
    // nothing filled in. kind takes any string, even an empty one.
    check_text<FxClip>({
        {R"(["caption", 1000, 3000])", R"(={"kind":"caption","start_ms":1000,"duration_ms":3000,"payload":null})"},
        {R"(["caption", 1000])", "!invalid length 2, expected struct FxClip with 4 elements at line 1 column 17"},
        {R"({"kind":"","start_ms":0,"duration_ms":0,"payload":{},"color":"red"})",
         R"(={"kind":"","start_ms":0,"duration_ms":0,"payload":{"text":""}})"},
        {R"({"kind":"k","start_ms":0,"duration_ms":0,"payload":[]})",
         R"(={"kind":"k","start_ms":0,"duration_ms":0,"payload":{"text":""}})"},
        {R"({"kind":"k","start_ms":0,"duration_ms":0,"payload":"x"})",
         "!invalid type: string \"x\", expected struct FxTextPayload at line 1 column 54"},
        {R"({"duration_ms":0})", "!missing field `kind` at line 1 column 17"},
        {R"({"kind":"k","start_ms":0})", "!missing field `duration_ms` at line 1 column 25"},
        {R"({"kind":"k","start_ms":-1})", "!invalid value: integer `-1`, expected u64 at line 1 column 25"},
        {R"({"kind":"k","start_ms":0,"duration_ms":0,"payload":null,"payload":{}})",
         "!duplicate field `payload` at line 1 column 65"},
    });
    // text may be absent but not null; font_size may be either. A font size is a string or a u32
    // and is written back in the kind it was read, so "48" and 48 stay distinct. The column of a
    // mismatch depends on what follows: 48.0 followed by a comma fails at 17, its last digit,
    // while -1 directly before the brace fails at 16, the brace.
    check_text<FxTextPayload>({
        {R"({"text":null})", "!invalid type: null, expected a string at line 1 column 12"},
        {R"({"text":"a","text":"b"})", "!duplicate field `text` at line 1 column 18"},
        {R"({"font_size":null,"subtitle":"s"})", R"(={"text":"","subtitle":"s"})"},
        {R"({"font_size":"48"})", R"(={"text":"","font_size":"48"})"},
        {R"({"font_size":48})", R"(={"text":"","font_size":48})"},
        {R"({"font_size":0})", R"(={"text":"","font_size":0})"},
        {R"({"font_size":4294967295})", R"(={"text":"","font_size":4294967295})"},
        // Every other shape fails with the one message, after the value and what closes the record.
        {R"({"font_size":48.0, "text":"x"})",
         "!data did not match any variant of untagged enum FontSize at line 1 column 17"},
        {R"({"font_size":1e2})", "!data did not match any variant of untagged enum FontSize at line 1 column 17"},
        {R"({"font_size":-1})", "!data did not match any variant of untagged enum FontSize at line 1 column 16"},
        {R"({"font_size":4294967296})",
         "!data did not match any variant of untagged enum FontSize at line 1 column 24"},
        {R"({"font_size":true})", "!data did not match any variant of untagged enum FontSize at line 1 column 18"},
        {R"({"font_size":[1]})", "!data did not match any variant of untagged enum FontSize at line 1 column 17"},
        {R"({"font_size":{"a":1}})", "!data did not match any variant of untagged enum FontSize at line 1 column 21"},
        // Malformed text keeps its syntax message.
        {R"({"font_size":[1,]})", "!trailing comma at line 1 column 17"},
        {R"(["i","t","s","p","f","large","#fff","#000","strong","fade",1,2])",
         R"(={"id":"i","text":"t","subtitle":"s","position":"p","font_slug":"f","font_size":"large","text_color":"#fff","bg_color":"#000","background":"strong","animation":"fade","fade_in_ms":1,"fade_out_ms":2})"},
    });
    // The tree reader makes the same choice between string and u32, with 4294967295 as the limit,
    // and gives the same message without a position.
    check_value<FxTextPayload>({
        {R"({"font_size":"48"})", R"(={"text":"","font_size":"48"})"},
        {R"({"font_size":48})", R"(={"text":"","font_size":48})"},
        {R"({"font_size":48.0})", "!data did not match any variant of untagged enum FontSize"},
        {R"({"font_size":-1})", "!data did not match any variant of untagged enum FontSize"},
        {R"({"font_size":4294967296})", "!data did not match any variant of untagged enum FontSize"},
        {R"({"font_size":[]})", "!data did not match any variant of untagged enum FontSize"},
    });
    check_text<Timeline>({
        {R"({"fx_track":[5]})", "!invalid type: integer `5`, expected struct FxClip at line 1 column 14"},
    });
}

TEST(SettingsRecords, TimelineSettingsAndDucking) {
    // Shared by two rows, since an empty object and an empty array must read as the same timeline.
    // It carries the leading "=" because it is used as a want.
    const char* empty_timeline = R"(={"video_track":[],"music_track":[],"voiceover_track":[],"fx_track":[]})";
    // The three brackets in the third row are the timeline, its video track and one clip. A track
    // may be absent but not null, because it is a list and not an optional member. With five
    // elements the text reader stops at column 14, where the fifth begins, and never counts them.
    check_text<Timeline>({
        {"{}", empty_timeline},
        {"[]", empty_timeline},
        {R"([[["m",0,1]]])",
         R"(={"video_track":[{"media_id":"m","in_ms":0,"out_ms":1,"filter":null,"transition_in":null,"still_duration_ms":null,"mute_audio":null}],"music_track":[],"voiceover_track":[],"fx_track":[]})"},
        {"[[],[],[],[],[]]", "!trailing characters at line 1 column 14"},
        {R"({"video_track":null})", "!invalid type: null, expected a sequence at line 1 column 19"},
    });
    // The same five elements as above: here the length is known, so the message gives it.
    check_value<Timeline>({{"[[],[],[],[],[]]", "!invalid length 5, expected fewer elements in array"}});
    // aspect and default_transition are taken as they come, "" and "zz" included. end_fade_ms
    // keeps 0 apart from null. music_duck is required, so both absence and null fail, and three
    // elements stop at its index, 3. Bad values and repeated keys are reported as they are met,
    // ahead of any missing member, which is why the last row complains about hwaccel and not about
    // aspect.
    check_text<ProjectSettings>({
        {R"({"aspect":"","default_transition":"zz","still_duration_ms":1,"music_duck":[-23,3]})",
         R"(={"aspect":"","default_transition":"zz","still_duration_ms":1,"music_duck":{"bed_target_lufs":-23.0,"duck_ratio":3.0},"hwaccel":null,"end_fade_ms":null})"},
        {R"(["a","b",1,[-2.3e1,2.67],null,0])",
         R"(={"aspect":"a","default_transition":"b","still_duration_ms":1,"music_duck":{"bed_target_lufs":-23.0,"duck_ratio":2.67},"hwaccel":null,"end_fade_ms":0})"},
        {R"(["a","b",1])", "!invalid length 3, expected struct ProjectSettings with 6 elements at line 1 column 11"},
        {R"({"default_transition":"b","still_duration_ms":1})", "!missing field `aspect` at line 1 column 48"},
        {R"({"Aspect":"a","default_transition":"b","still_duration_ms":1,"music_duck":[0,0]})",
         "!missing field `aspect` at line 1 column 80"},
        {R"({"aspect":"a","default_transition":"b","still_duration_ms":1})",
         "!missing field `music_duck` at line 1 column 61"},
        {R"({"aspect":"a","default_transition":"b","still_duration_ms":2500.0})",
         "!invalid type: floating point `2500.0`, expected u64 at line 1 column 65"},
        {R"({"aspect":"a","default_transition":"b","still_duration_ms":1,"music_duck":null})",
         "!invalid type: null, expected struct MusicDuckSettings at line 1 column 78"},
        {R"({"hwaccel":null,"hwaccel":"x"})", "!duplicate field `hwaccel` at line 1 column 25"},
    });
    // The largest single-precision value is about 3.40282347e38, and numbers round down to it
    // until about 3.40282357e38. So 3.40282355e38 is accepted and written as 3.4028235e+38, while
    // 3.4028236e38 would become an infinity and is refused. Compare volume_db in MusicClip, which
    // is optional and accepts 1e39.
    check_text<MusicDuckSettings>({
        {"[1]", "!invalid length 1, expected struct MusicDuckSettings with 2 elements at line 1 column 3"},
        {R"({"bed_target_lufs":null,"duck_ratio":1})", "!invalid type: null, expected f32 at line 1 column 23"},
        {R"({"duck_ratio":1})", "!missing field `bed_target_lufs` at line 1 column 16"},
        // A required f32 that would narrow to an infinity is refused: it could not be written back.
        {R"({"bed_target_lufs":-23,"duck_ratio":1e39})",
         "!invalid value: floating point `1e+39`, expected a finite f32 at line 1 column 40"},
        // The largest single-precision value is fine; a number that rounds past it is not.
        {R"({"bed_target_lufs":-3.40282355e38,"duck_ratio":1})",
         R"(={"bed_target_lufs":-3.4028235e+38,"duck_ratio":1.0})"},
        {R"({"bed_target_lufs":3.4028236e38,"duck_ratio":1})",
         "!invalid value: floating point `3.4028236e+38`, expected a finite f32 at line 1 column 31"},
    });
    // The finite rule has to hold in the tree reader as well, and for negative numbers.
    check_value<MusicDuckSettings>({
        {R"({"bed_target_lufs":-3.5e38,"duck_ratio":1})",
         "!invalid value: floating point `-3.5e+38`, expected a finite f32"},
    });

    // The defaults, and bit-exact floats after a trip through text.
    const std::string compact = json::to_compact(default_project_settings());
    // Pins the default values and their spelling together. end_fade_ms has no default and so
    // appears as null, and the ratio is written with the short digits 2.67.
    EXPECT_EQ(
        compact,
        R"({"aspect":"16:9","default_transition":"crossfade","still_duration_ms":2500,"music_duck":{"bed_target_lufs":-23.0,"duck_ratio":2.67},"hwaccel":"auto","end_fade_ms":null})");
    auto back = json::from_json<ProjectSettings>(compact);
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value(), default_project_settings());
    // The float nearest to 2.67 is 2.6700000762939453125. Comparing with exact equality, not a
    // tolerance, proves that the short text 2.67 leads back to the same bits.
    EXPECT_EQ(back->music_duck.duck_ratio, 2.6700000762939453125f);
}

TEST(EventRecords, EventsAndExports) {
    // All three members are required, but the list of principals may be empty as long as it is
    // there: two elements stop at index 2. The type is free text, and the unknown venue is
    // dropped.
    check_text<ProjectEvent>({
        {R"({"type":"wedding","date":"d","couple_or_principals":[],"venue":"x"})",
         R"(={"type":"wedding","date":"d","couple_or_principals":[]})"},
        {R"(["w","d",["A","B"]])", R"(={"type":"w","date":"d","couple_or_principals":["A","B"]})"},
        {R"(["w","d"])", "!invalid length 2, expected struct ProjectEvent with 3 elements at line 1 column 9"},
        {R"({"type":"a","type":"b"})", "!duplicate field `type` at line 1 column 18"},
        {R"({"type":"a"})", "!missing field `date` at line 1 column 12"},
    });
    // A duration of 0 is an ordinary value, distinct from a missing member.
    check_text<ExportRecord>({
        {R"({"id":"e","preset":"p","path":"o","rendered_at":"t","duration_ms":0})",
         R"(={"id":"e","preset":"p","path":"o","rendered_at":"t","duration_ms":0})"},
        {R"({"id":"e"})", "!missing field `preset` at line 1 column 10"},
        {R"({"id":"e","preset":"p","path":"o","rendered_at":"t","duration_ms":1.5})",
         "!invalid type: floating point `1.5`, expected u64 at line 1 column 69"},
    });
}

TEST(ProjectRecord, MembersDefaultsAndPositionalForm) {
    // Leaves out media_pool, timeline and exports, which default to empty, and adds a nested
    // unknown key that must be skipped whole. event and settings are given by position inside an
    // object, so the two forms may be mixed at different depths.
    const char* minimal = R"({"schema_version":1,"id":"","name":"n","event":["w","d",[]],)"
                          R"("settings":["a","b",1,[0,0]],"created_at":"","updated_at":"u","extra":{"k":[1]}})";
    // The output uses the object form throughout, whatever form was read, and spells out the
    // defaulted lists and all four tracks.
    EXPECT_EQ(
        via_text<Project>(minimal),
        R"(={"schema_version":1,"id":"","name":"n","event":{"type":"w","date":"d","couple_or_principals":[]},)"
        R"("media_pool":[],"timeline":{"video_track":[],"music_track":[],"voiceover_track":[],"fx_track":[]},)"
        R"("settings":{"aspect":"a","default_transition":"b","still_duration_ms":1,"music_duck":{"bed_target_lufs":0.0,"duck_ratio":0.0},"hwaccel":null,"end_fade_ms":null},)"
        R"("exports":[],"created_at":"","updated_at":"u"})");
    // Shows which positions may be missing. After four elements, media_pool and timeline are
    // passed over and settings, index 6, is the first required one. With settings given, exports
    // at index 7 is passed over and created_at stops it at 8. Nine elements leave updated_at.
    check_text<Project>({
        {R"({"schema_version":1,"id":"i","name":"n","event":["w","d",[]],"created_at":"","updated_at":""})",
         "!missing field `settings` at line 1 column 93"},
        {R"({"schema_version":1,"id":"i","event":"x"})",
         "!invalid type: string \"x\", expected struct ProjectEvent at line 1 column 40"},
        {R"([1,"i","n",["w","d",[]]])",
         "!invalid length 6, expected struct Project with 10 elements at line 1 column 24"},
        {R"([1,"i","n",["w","d",[]],[],{},["a","b",1,[0,0]]])",
         "!invalid length 8, expected struct Project with 10 elements at line 1 column 48"},
        {R"([1,"i","n",["w","d",[]],[],{},["a","b",1,[0,0]],[],"c"])",
         "!invalid length 9, expected struct Project with 10 elements at line 1 column 55"},
    });
    // Ten elements are the complete positional form. Only success is checked here, as the row
    // above pins the written layout.
    EXPECT_EQ(via_text<Project>(R"([1,"i","n",["w","d",[]],[],{},["a","b",1,[0,0]],[],"c","u"])").substr(0, 1), "=");
    check_value<Project>({
        {R"([1,"i","n",["w","d",[]],[],{},["a","b",1,[0,0]],[],"c","u",0])",
         "!invalid length 11, expected fewer elements in array"},
        {R"({"schema_version":1,"id":"i","event":["w","d",[]],"settings":["a","b",1,[0,0]],"created_at":"","updated_at":""})",
         "!missing field `name`"},
    });
}

// A record whose floats are finite reads back equal, and writes back byte for byte.
TEST(ProjectRecord, RoundTripsThroughBothFormsAndBothReaders) {
    const std::string file = fixture("project_full.vorn");
    // Stops here if nothing was read, so a fixture that could not be loaded is not mistaken for a
    // parse error.
    ASSERT_FALSE(file.empty());
    auto p = json::from_json<Project>(file);
    ASSERT_TRUE(p) << p.error();
    // The fixture has to match the pretty writer byte for byte: member order, indentation, float
    // digits and no newline at the end. An unknown key or a newline added by an editor makes this
    // fail.
    EXPECT_EQ(json::to_pretty(p.value()), file);
    const std::string compact = json::to_compact(p.value());
    auto again = json::from_json<Project>(compact);
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), p.value());
    // Feeds the compact text through the tree reader, which must give an equal record and, below,
    // identical bytes. A change made to one reader alone shows up here.
    auto from_value = json::from_value<Project>(nlohmann::json::parse(compact));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(from_value.value(), p.value());
    EXPECT_EQ(json::to_compact(from_value.value()), compact);
    // The fixture exercises the text payload, font sizes of both kinds, probes and exports.
    ASSERT_EQ(p->timeline.fx_track.size(), 2u);
    // The first clip stores its size as the string "48" and the second as the number 72. The count
    // checked above guards the indexing, but the payload and font size are dereferenced directly,
    // so both clips in the fixture must keep them.
    EXPECT_EQ(*p->timeline.fx_track[0].payload->font_size->name(), "48");
    EXPECT_EQ(*p->timeline.fx_track[1].payload->font_size->size(), 72u);
    EXPECT_EQ(p->exports.size(), 1u);
}

TEST(ProjectRecord, PrettyLayout) {
    // Only id and settings are filled in, so the schema version 1 expected below comes from the
    // record's own default.
    Project p;
    p.id = "i";
    p.settings = default_project_settings();
    const std::string text = json::to_pretty(p);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind("{\n  \"schema_version\": 1,\n  \"id\": \"i\",\n", 0), 0u) << text;
    // The newline and spaces in each pattern fix the depth: two spaces per level, so four inside
    // timeline and six inside music_duck. Empty lists stay on one line.
    EXPECT_NE(text.find("\n  \"media_pool\": [],\n"), std::string::npos);
    EXPECT_NE(text.find("\n    \"video_track\": [],\n"), std::string::npos);
    EXPECT_NE(text.find("\"music_duck\": {\n      \"bed_target_lufs\": -23.0,\n      \"duck_ratio\": 2.67\n    },"),
              std::string::npos);
    // The text ends at the brace with no final newline, which the byte comparison with the fixture
    // relies on.
    EXPECT_EQ(text.substr(text.size() - 2), "\n}");
    // text is written even when empty, whereas a probe with nothing set shrinks to {} on a single
    // line.
    EXPECT_EQ(json::to_pretty(FxTextPayload{}), "{\n  \"text\": \"\"\n}");
    EXPECT_EQ(json::to_pretty(MediaProbe{}), "{}");
}

TEST(ProjectRecord, ArgumentReaderMessages) {
    // Returns a marker on success, so input that is wrongly accepted shows up as a readable
    // mismatch instead of a call to error() on a good result.
    auto bad = [](const char* in) {
        auto r = read_project_argument(nlohmann::json::parse(in));
        return r ? std::string("(accepted)") : r.error();
    };
    // The argument arrives already parsed, so the messages have no line or column. Each one names
    // the kind of value found, with strings in quotes and booleans in backticks.
    EXPECT_EQ(bad("null"), "invalid type: null, expected struct Project");
    EXPECT_EQ(bad("\"p\""), "invalid type: string \"p\", expected struct Project");
    EXPECT_EQ(bad("true"), "invalid type: boolean `true`, expected struct Project");
}

}  // namespace
