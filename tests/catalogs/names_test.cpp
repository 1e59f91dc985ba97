// File names of the music cache and the small text rules they rest on.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio_beds/music_cache.hpp"
#include "platform/percent.hpp"

using namespace vorn::audio_beds;
using vorn::platform::percent_encode;

// Checks how a music bed's id, version and media type are joined into one cache file name, which
// names then count as that bed's, how text is percent-encoded, and which folder the cache uses.
// The folder test works through process-wide environment variables and unsets both at its end.
TEST(MusicCacheNames, ExtensionFromMediaType) {
    // Blanks at the ends, U+00A0 and U+2003 among them, and everything from the semicolon on are
    // dropped before the match. The match is case-sensitive, so "Audio/MPEG" gets m4a, as an
    // unknown or empty type does.
    const std::pair<const char*, const char*> cases[] = {
        {"audio/mpeg", "mp3"},     {"audio/mpeg; charset=binary", "mp3"},
        {"  audio/ogg \t", "ogg"}, {"Audio/MPEG", "m4a"},
        {"audio/x-mp3", "m4a"},    {"", "m4a"},
        {"audio/wave", "wav"},     {"audio/x-wav;", "wav"},
        {"audio/x-flac", "flac"},  {"audio/aac", "m4a"},
        {"audio/mp3 ;q=1", "mp3"}, {"\u00a0audio/flac\u2003", "flac"},
    };
    for (auto [mime, ext] : cases) EXPECT_EQ(extension_for_mime(mime), ext) << mime;
}

TEST(MusicCacheNames, IdsBecomeOneSafeComponent) {
    EXPECT_FALSE(file_name_component(""));
    EXPECT_EQ(*file_name_component("b7"), "b7");
    EXPECT_EQ(*file_name_component("Ünï code-bed_1.x"), "Ünï code-bed_1.x");
    EXPECT_EQ(*file_name_component("../../etc/passwd"), "..%2F..%2Fetc%2Fpasswd");
    EXPECT_EQ(*file_name_component("a\\b:c%d"), "a%5Cb%3Ac%25d");
    // The length 4 keeps the NUL inside the id; a plain literal would end at "n".
    EXPECT_EQ(*file_name_component(std::string("n\0l\n", 4)), "n%00l%0A");
    // Distinct ids keep distinct names, so one bed never takes another's file.
    EXPECT_NE(*file_name_component("a/b"), *file_name_component("a%2Fb"));

    AudioBedDetail d;
    d.id = "b7", d.version = 3, d.mime_type = "audio/mpeg";
    EXPECT_EQ(*cache_file_name(d), "b7.3.mp3");
    d.id = "../x";
    EXPECT_EQ(*cache_file_name(d), "..%2Fx.3.mp3");
    d.id = "";
    EXPECT_FALSE(cache_file_name(d));
    // A long id is refused, not shortened: two ids cut to the same start would share one file.
    d.id = std::string(300, 'a');
    EXPECT_FALSE(cache_file_name(d));
}

TEST(MusicCacheNames, OnlyThisBedsExactNamesMatch) {
    for (const char* name : {"b7.3.mp3", "b7.0.m4a", "b7.4294967295.flac", "b7.12.ogg.part", "b7.1.wav"})
        EXPECT_TRUE(is_bed_cache_name(name, "b7")) << name;
    // A prefix test is not enough: "b7.alt.3.mp3" is the name of a bed with the id "b7.alt".
    // Versions must be written as the cache writes them, without a leading zero, and 4294967296 is
    // one more than 32 bits hold.
    for (const char* name : {"b7.alt.3.mp3", "b7.3.mp3.bak", "b7.3.txt", "b7.mp3", "b7.03.mp3", "b7.4294967296.mp3",
                             "b7.3.", "b7.", "b7", "b70.3.mp3", "xb7.3.mp3", "b7.-1.mp3", "b7.3.mp3.part.part"})
        EXPECT_FALSE(is_bed_cache_name(name, "b7")) << name;
}

TEST(CatalogText, PercentEncode) {
    EXPECT_EQ(percent_encode("a b/é"), "a%20b%2F%C3%A9");
    EXPECT_EQ(percent_encode("A-z.0_9~"), "A-z.0_9~");
    EXPECT_EQ(percent_encode("/a b/%", "/"), "/a%20b/%25");
}

TEST(MusicCacheDir, BlankMeansDefaultAndSetIsUsedAsIs) {
    setenv("XDG_DATA_HOME", "/tmp/xdg-for-names", 1);
    setenv("VORN_MUSIC_CACHE", "  \t ", 1);
    EXPECT_EQ(music_cache_dir()->string(), "/tmp/xdg-for-names/com.vornstudio.desktop/music");
    // The byte 0xff never occurs in UTF-8, so this value falls back to the default like a blank
    // one.
    setenv("VORN_MUSIC_CACHE", "/tmp/not-text-\xff", 1);
    EXPECT_EQ(music_cache_dir()->string(), "/tmp/xdg-for-names/com.vornstudio.desktop/music");
    setenv("VORN_MUSIC_CACHE", " /tmp/with blanks ", 1);
    EXPECT_EQ(music_cache_dir()->string(), " /tmp/with blanks ");
    unsetenv("VORN_MUSIC_CACHE");
    unsetenv("XDG_DATA_HOME");
}
