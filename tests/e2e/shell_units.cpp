// Unit checks of the shell's own rules that the window tests cannot reach cheaply: byte ranges,
// path encoding, media types, page-file decoding, dialog arguments and the built-in context.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "shell/dialogs.hpp"
#include "shell/media_server.hpp"

using namespace vorn::shell;

TEST(ShellMediaServer, ByteRanges) {
    struct Case {
        const char* header;
        std::uint64_t total;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> want;  // nullopt: whole file
        bool unsatisfiable = false;
    } cases[] = {
        {"bytes=0-", 10, {{0, 9}}},
        {"bytes=2-5", 10, {{2, 5}}},
        {"bytes=2-50", 10, {{2, 9}}},
        {"bytes=-3", 10, {{7, 9}}},
        {"bytes=-30", 10, {{0, 9}}},
        {" bytes=9-9 ", 10, {{9, 9}}},
        {"bytes=10-", 10, std::nullopt, true},
        {"bytes=0-", 0, std::nullopt, true},
        {"bytes=-0", 10, std::nullopt, true},
        {"bytes=5-2", 10, std::nullopt},
        {"bytes=0-1,4-5", 10, std::nullopt},
        {"bytes=a-b", 10, std::nullopt},
        {"items=0-1", 10, std::nullopt},
        {"bytes=-", 10, std::nullopt},
        {"bytes=99999999999999999999-", 10, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_byte_range(c.header, c.total);
        if (c.unsatisfiable) {
            ASSERT_TRUE(r) << c.header;
            EXPECT_GT(r->first, r->last) << c.header;
        } else if (!c.want) {
            EXPECT_FALSE(r) << c.header;
        } else {
            ASSERT_TRUE(r) << c.header;
            EXPECT_EQ(std::make_pair(r->first, r->last), *c.want) << c.header;
        }
    }
}

TEST(ShellMediaServer, PathsAndTypes) {
    EXPECT_EQ(percent_encode_path("/home/ann/a b/\xc3\xbc#?%&+.mp4"), "/home/ann/a%20b/%C3%BC%23%3F%25%26%2B.mp4");
    EXPECT_EQ(percent_encode_path("/A-z_0.9~/x"), "/A-z_0.9~/x");
    for (auto [path, type] : std::initializer_list<std::pair<const char*, const char*>>{
             {"/a/B.JPG", "image/jpeg"}, {"x.jpeg", "image/jpeg"}, {"x.png", "image/png"}, {"x.webp", "image/webp"},
             {"x.gif", "image/gif"}, {"x.mp4", "video/mp4"}, {"x.MOV", "video/quicktime"}, {"x.webm", "video/webm"},
             {"x.m4a", "audio/mp4"}, {"x.mp3", "audio/mpeg"}, {"x.wav", "audio/wav"}, {"x.aac", "audio/aac"},
             {"x.tar.gz", "application/octet-stream"}, {"/no/extension", "application/octet-stream"}})
        EXPECT_EQ(media_content_type(path), type) << path;
}

TEST(ShellPageFiles, BodiesDecodeWholeOrNotAtAll) {
    std::string plain(5000, 'v');
    std::string packed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
    std::size_t n = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const uint8_t*>(plain.data()), &n,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    packed.resize(n);
    const auto* good = reinterpret_cast<const unsigned char*>(packed.data());
    const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
    const EmbeddedAsset table[] = {
        {"/good.js", good, packed.size()},
        {"/truncated.js", good, packed.size() / 2},
        {"/garbage.css", garbage, sizeof garbage},
    };
    EXPECT_EQ(table_bytes(table, 3, "/good.js"), plain);
    EXPECT_FALSE(table_bytes(table, 3, "/truncated.js"));
    EXPECT_FALSE(table_bytes(table, 3, "/garbage.css"));
    EXPECT_FALSE(table_bytes(table, 3, "/absent.js"));
    EXPECT_FALSE(table_bytes(table, 3, "good.js"));

    EXPECT_EQ(page_content_type("/index.html"), "text/html");
    EXPECT_EQ(page_content_type("/assets/index-CFA4tsUB.js"), "text/javascript");
    EXPECT_EQ(page_content_type("/assets/index-D13g8p5X.css"), "text/css");
    EXPECT_EQ(page_content_type("/favicon.png"), "image/png");
}

TEST(ShellPageFiles, EveryPathOfTheAppOriginAnswersAPage) {
    auto entry = serve_app_path("/index.html");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->content_type, "text/html");
    for (const char* p : {"", "/", "/editor", "/assets/missing.js", "/../etc/passwd"}) {
        auto r = serve_app_path(p);
        ASSERT_TRUE(r) << p;
        EXPECT_EQ(r->body, entry->body) << p;
        EXPECT_EQ(r->content_type, "text/html") << p;
    }
}

TEST(ShellContext, BuiltInValuesAndABrokenPageTable) {
    AppContext c = generate_app_context(kEmbeddedAssets, kEmbeddedAssetsCount);
    EXPECT_EQ(c.identifier, "com.vornstudio.desktop");
    EXPECT_EQ(c.product_name, "Vorn Studio");
    EXPECT_EQ(c.version, "0.1.0");
    EXPECT_EQ(c.window.label, "main");
    EXPECT_EQ(c.window.title, "Vorn Studio");
    EXPECT_EQ(std::make_pair(c.window.width, c.window.height), std::make_pair(1440, 900));
    EXPECT_EQ(std::make_pair(c.window.min_width, c.window.min_height), std::make_pair(1100, 700));
    EXPECT_EQ(c.website_url.rfind("https://", 0), 0u);

    // A page table without a readable entry page is a broken build: start-up must stop.
    const unsigned char garbage[] = {1, 2, 3};
    const EmbeddedAsset broken[] = {{"/index.html", garbage, sizeof garbage}};
    EXPECT_THROW(generate_app_context(broken, 1), std::runtime_error);
    EXPECT_THROW(generate_app_context(broken, 0), std::runtime_error);
}

TEST(ShellDialogs, ArgumentsAreCheckedBeforeAnyDialogOpens) {
    using nlohmann::json;
    auto ok = read_dialog_request(json{{"multiple", true},
                                       {"title", "Import"},
                                       {"filters", {{{"name", "Media"}, {"extensions", {"jpg", ".MP4", ""}}}}}},
                                  false);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_TRUE(ok.value().multiple);
    EXPECT_FALSE(ok.value().directory);
    ASSERT_EQ(ok.value().filters.size(), 1u);
    EXPECT_EQ(ok.value().filters[0].extensions, (std::vector<std::string>{"jpg", "MP4"}));

    auto save = read_dialog_request(json{{"defaultPath", "/tmp/out.mp4"}, {"multiple", "ignored for save"}}, true);
    ASSERT_TRUE(save) << save.error();
    EXPECT_EQ(save.value().default_path, "/tmp/out.mp4");
    EXPECT_TRUE(read_dialog_request(json{{"title", nullptr}, {"filters", nullptr}}, false));

    for (const json& bad : {json{{"multiple", "yes"}}, json{{"directory", 1}}, json{{"title", 5}},
                            json{{"filters", "images"}}, json{{"filters", {{{"name", "x"}}}}},
                            json{{"filters", {{{"name", "x"}, {"extensions", {1}}}}}}})
        EXPECT_FALSE(read_dialog_request(bad, false)) << bad.dump();
    EXPECT_FALSE(read_dialog_request(json{{"defaultPath", 3}}, true));
}
