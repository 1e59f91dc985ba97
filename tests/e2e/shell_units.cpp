// Unit checks of the shell's own rules that the window tests cannot reach cheaply: byte ranges,
// path encoding and decoding, media types, page-file decoding, dialog arguments, the built-in
// context, the content policy and the addresses handed to the system's handler.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <brotli/encode.h>

#include "shell/assets.hpp"
#include "shell/context.hpp"
#include "shell/context_menu.hpp"
#include "shell/dialogs.hpp"
#include "shell/drawing.hpp"
#include "shell/fonts.hpp"
#include "shell/media_files.hpp"
#include "shell/media_request.hpp"
#include "shell/media_server.hpp"
#include "shell/operations.hpp"
#include "shell/policy.hpp"
#include "shell/shell.hpp"
#include "tests/support/temp_dir.hpp"

using namespace vorn::shell;

// Calls the shell's rules directly, without opening a window: tables of inputs with their expected
// answers for parsing, policy, drawing and the context menu, operations run on a shell that was
// never started, and a media server reached over real loopback sockets. The live tests share a
// small HTTP client, in which dial opens the connection and fetch sends one request and reads
// until the server closes. Some tests change state of the whole process, such as the font folder
// variable, the current folder or the descriptor limit, and put it back before they end.
TEST(ShellMediaServer, ByteRanges) {
    // Both ends of a range are inclusive and clamped to the file. A suffix counts from the end:
    // "bytes=-3" of 10 bytes starts at 10 - 3 = 7 and ends at 9, and "bytes=-30" starts at 0
    // instead of going below it.
    struct Case {
        const char* header;
        std::uint64_t total;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> want;  // nullopt: whole file
        // Set where the header is well formed but selects no byte, which is something else than a
        // header that is ignored. 9999999999999999999 fits 64 bits and lies past the end, so it is
        // unsatisfiable. 18446744073709551615, the largest 64-bit number, is ignored like one that
        // does not fit, even as the end of a range.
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
        {"bytes=18446744073709551615-", 10, std::nullopt},
        {"bytes=9999999999999999999-", 10, std::nullopt, true},
        {"bytes=0-18446744073709551615", 10, std::nullopt},
        {"bytes=1-2,3-4,5-6,7-8", 10, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_byte_range(c.header, c.total);
        if (c.unsatisfiable) {
            ASSERT_TRUE(r) << c.header;
            // A first position after the last marks the unsatisfiable range. A caller must test
            // for it before computing last - first + 1, which would wrap around or give 0 in
            // unsigned numbers.
            EXPECT_GT(r->first, r->last) << c.header;
        } else if (!c.want) {
            EXPECT_FALSE(r) << c.header;
        } else {
            ASSERT_TRUE(r) << c.header;
            EXPECT_EQ(std::make_pair(r->first, r->last), *c.want) << c.header;
        }
    }
}

// What the response says for each Range header: the status, the bytes sent, the Content-Range.
TEST(ShellMediaServer, RangeAnswersChooseWholePartOrNothing) {
    struct Case {
        const char* header;
        std::uint64_t total;
        unsigned status;
        std::uint64_t first, length;
        const char* content_range;
    } cases[] = {
        {"", 10, 200, 0, 10, ""},  // no Range header
        {"", 0, 200, 0, 0, ""},    // an empty file whole
        {"bytes=0-", 10, 206, 0, 10, "bytes 0-9/10"},
        {"bytes=2-5", 10, 206, 2, 4, "bytes 2-5/10"},
        {"bytes=8-50", 10, 206, 8, 2, "bytes 8-9/10"},  // the end is clamped to the file
        {"bytes=-3", 10, 206, 7, 3, "bytes 7-9/10"},    // suffix: the last 3 bytes
        {"bytes=-30", 10, 206, 0, 10, "bytes 0-9/10"},  // a suffix longer than the file
        {"bytes=10-", 10, 416, 0, 0, "bytes */10"},     // starts past the end
        {"bytes=-0", 10, 416, 0, 0, "bytes */10"},      // an empty suffix
        {"bytes=0-", 0, 416, 0, 0, "bytes */0"},        // any range of an empty file
        {"bytes=5-2", 10, 200, 0, 10, ""},              // reversed: ignored, the whole file
        {"bytes=0-1,4-5", 10, 200, 0, 10, ""},          // several ranges: the whole file
        {"bytes=x-3", 10, 200, 0, 10, ""},
        {"pages=1-2", 10, 200, 0, 10, ""},
        {"bytes=99999999999999999999-", 10, 200, 0, 10, ""},  // does not fit 64 bits
    };
    for (const auto& c : cases) {
        const RangeAnswer a = range_answer(c.header, c.total);
        EXPECT_EQ(a.status, c.status) << c.header;
        EXPECT_EQ(a.first, c.first) << c.header;
        EXPECT_EQ(a.length, c.length) << c.header;
        EXPECT_EQ(a.content_range, c.content_range) << c.header;
    }
}

TEST(ShellMediaServer, PercentDecodingIsOneStepAndRefusesBrokenEscapes) {
    // A broken escape refuses the whole path; it is not passed on as plain text. One pass turns
    // "%2525" into "%25" and leaves it there, since a second pass would make it "%" and name
    // another file.
    struct Case {
        const char* in;
        std::optional<std::string> want;
    } cases[] = {
        {"/a%20b", "/a b"},
        {"/%C3%bc", "/\xc3\xbc"},        // either case of hex digits
        {"/100%2525", "/100%25"},        // decoded once, never twice
        {"/plain+name", "/plain+name"},  // "+" is no space in a path
        {"", ""},
        {"/x%", std::nullopt},
        {"/x%4", std::nullopt},
        {"/x%g0", std::nullopt},
        {"/x%00y", std::nullopt},  // an escaped NUL would cut the name short
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode_once(c.in), c.want) << c.in;
    // What url_for encodes comes back the same.
    for (const char* name : {"/m/\xc3\xbc #?%&+.mp4", "/m/%2e%2e/x", "/m/a%41b"})
        EXPECT_EQ(percent_decode_once(percent_encode_path(name)), std::optional<std::string>(name)) << name;
}

TEST(ShellMediaServer, PathsAndTypes) {
    // The slash stays, as it separates folders. "#" and "?" must be escaped because they would end
    // the path and begin a fragment or a query, and "%" because it would read as an escape. The
    // letter ü is two bytes in UTF-8, and each is escaped by itself.
    EXPECT_EQ(percent_encode_path("/home/ann/a b/\xc3\xbc#?%&+.mp4"), "/home/ann/a%20b/%C3%BC%23%3F%25%26%2B.mp4");
    EXPECT_EQ(percent_encode_path("/A-z_0.9~/x"), "/A-z_0.9~/x");
    // Only the last extension counts, in either case of letters: "x.tar.gz" is looked up as gz,
    // which has no type of its own, and gets the general binary type.
    for (auto [path, type] :
         std::initializer_list<std::pair<const char*, const char*>>{{"/a/B.JPG", "image/jpeg"},
                                                                    {"x.jpeg", "image/jpeg"},
                                                                    {"x.png", "image/png"},
                                                                    {"x.webp", "image/webp"},
                                                                    {"x.gif", "image/gif"},
                                                                    {"x.mp4", "video/mp4"},
                                                                    {"x.MOV", "video/quicktime"},
                                                                    {"x.webm", "video/webm"},
                                                                    {"x.m4a", "audio/mp4"},
                                                                    {"x.mp3", "audio/mpeg"},
                                                                    {"x.wav", "audio/wav"},
                                                                    {"x.aac", "audio/aac"},
                                                                    {"x.tar.gz", "application/octet-stream"},
                                                                    {"/no/extension", "application/octet-stream"}})
        EXPECT_EQ(media_content_type(path), type) << path;
}

TEST(ShellPageFiles, BodiesDecodeWholeOrNotAtAll) {
    std::string plain(5000, 'v');
    std::string packed(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
    // Holds the room in the buffer before the call and the bytes written after it, so the buffer
    // is cut to this size before the table uses it.
    std::size_t n = packed.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const uint8_t*>(plain.data()), &n,
                                      reinterpret_cast<uint8_t*>(packed.data())));
    packed.resize(n);
    const auto* good = reinterpret_cast<const unsigned char*>(packed.data());
    const unsigned char garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
    // The entries hold plain pointers into `packed` and `garbage`. Both must stay alive and
    // unchanged in size while the table is used.
    const EmbeddedAsset table[] = {
        {"/good.js", good, packed.size()},
        {"/truncated.js", good, packed.size() / 2},
        {"/garbage.css", garbage, sizeof garbage},
    };
    // A name must match exactly, with its leading slash. The truncated entry begins like the good
    // one, so a decoder that handed out what it had so far would return the start of the script;
    // the lookup returns nothing instead.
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
    // A path without a page file gets the entry page and its HTML type, even when it ends in
    // ".js". "/../etc/passwd" is answered the same way, not with a file from the disk.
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
    // The count goes separately from the array, so passing 0 below makes the same array an empty
    // table. An entry page that does not decode and one that is absent both throw.
    const EmbeddedAsset broken[] = {{"/index.html", garbage, sizeof garbage}};
    EXPECT_THROW(generate_app_context(broken, 1), std::runtime_error);
    EXPECT_THROW(generate_app_context(broken, 0), std::runtime_error);
}

TEST(ShellDialogs, ArgumentsAreCheckedBeforeAnyDialogOpens) {
    using nlohmann::json;
    // The last argument tells a save dialog from an open one. In the extensions the leading dot is
    // removed and the empty entry dropped, while the case stays: ".MP4" becomes "MP4".
    auto ok = read_dialog_request(json{{"multiple", true},
                                       {"title", "Import"},
                                       {"filters", {{{"name", "Media"}, {"extensions", {"jpg", ".MP4", ""}}}}}},
                                  false);
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_TRUE(ok.value().multiple);
    EXPECT_FALSE(ok.value().directory);
    ASSERT_EQ(ok.value().filters.size(), 1u);
    EXPECT_EQ(ok.value().filters[0].extensions, (std::vector<std::string>{"jpg", "MP4"}));

    // A save dialog does not look at `multiple`, so its wrong type is no error here, though the
    // same text is refused for an open dialog below.
    auto save = read_dialog_request(json{{"defaultPath", "/tmp/out.mp4"}, {"multiple", "ignored for save"}}, true);
    ASSERT_TRUE(save) << save.error();
    EXPECT_EQ(save.value().default_path, "/tmp/out.mp4");
    // Null counts as an absent argument.
    EXPECT_TRUE(read_dialog_request(json{{"title", nullptr}, {"filters", nullptr}}, false));

    // Each value breaks one rule: flags must be real booleans, so 1 is no substitute for true; a
    // title must be a text; filters must be a list; and each filter needs a list of extensions
    // that are texts.
    for (const json& bad :
         {json{{"multiple", "yes"}}, json{{"directory", 1}}, json{{"title", 5}}, json{{"filters", "images"}},
          json{{"filters", {{{"name", "x"}}}}}, json{{"filters", {{{"name", "x"}, {"extensions", {1}}}}}}})
        EXPECT_FALSE(read_dialog_request(bad, false)) << bad.dump();
    EXPECT_FALSE(read_dialog_request(json{{"defaultPath", 3}}, true));
}

TEST(ShellDialogs, PathExistsTakesAbsolutePathsOnly) {
    using nlohmann::json;
    vorn::test::TempDir dir;
    vorn::test::spit(dir / "film.mp4", "x");
    std::filesystem::create_directory(dir / "folder");
    // The target is never created. A check that follows links, as std::filesystem::exists does,
    // would call this name free, so path_taken has to look at the link itself.
    std::filesystem::create_symlink(dir / "gone.mp4", dir / "dangling.mp4");
    struct Case {
        json args;
        std::optional<bool> want;  // nullopt: refused
    } cases[] = {
        {{{"path", (dir / "film.mp4").string()}}, true},
        {{{"path", (dir / "folder").string()}}, true},
        {{{"path", (dir / "missing.mp4").string()}}, false},
        {{{"path", (dir / "folder" / "missing" / "x.mp4").string()}}, false},
        // A render would replace the link, so it counts as taken.
        {{{"path", (dir / "dangling.mp4").string()}}, true},
        {{{"path", "relative.mp4"}}, std::nullopt},
        {{{"path", "./film.mp4"}}, std::nullopt},
        {{{"path", ""}}, std::nullopt},
        {{{"path", 7}}, std::nullopt},
        {json::object(), std::nullopt},
        {json::array(), std::nullopt},
    };
    for (const auto& c : cases) {
        // The argument is read first, and path_taken sees only absolute paths. A missing, empty,
        // relative or non-text path, and arguments that are no object, all get the same message.
        auto path = read_op_arg("path_exists", c.args, AbsolutePath{"path"});
        if (!c.want) {
            ASSERT_FALSE(path) << c.args.dump();
            EXPECT_EQ(path.error(), "path_exists: `path` must be an absolute path");
        } else {
            ASSERT_TRUE(path) << c.args.dump() << ": " << path.error();
            EXPECT_EQ(path_taken(path.value()), *c.want) << c.args.dump();
        }
    }
}

// Every kind of argument answers a bad or missing value in the one form the page shows.
TEST(ShellChannel, AnswersSettleWithTheFailuresKind) {
    // A success carries text that is JSON already, so it is quoted once more as a script string
    // and passed on without a kind.
    EXPECT_EQ(settle_script(3, true, R"({"a":"b"})", {}),
              R"(window.__vornHost&&window.__vornHost.r(3,true,"{\"a\":\"b\"}"))");
    // A failure's text is a JSON string inside the JSON text; its kind a string, or null.
    EXPECT_EQ(settle_script(4, false, "“X” is \"gone\"\n", "file_missing"),
              R"(window.__vornHost&&window.__vornHost.r(4,false,"\"“X” is \\\"gone\\\"\\n\"","file_missing"))");
    // An empty kind becomes the bare word null, without quotes, so the page can tell it from a
    // kind's name.
    EXPECT_EQ(settle_script(5, false, "Plain", {}),
              R"(window.__vornHost&&window.__vornHost.r(5,false,"\"Plain\"",null))");
}

TEST(ShellOperations, ArgumentsAreReadByKindWithOneMessageForm) {
    using nlohmann::json;
    const json args = {{"url", "https://x.invalid/"}, {"n", 3}, {"flag", true}, {"off", nullptr}};
    EXPECT_EQ(read_op_arg("open_url", args, Text{"url"}).value(), "https://x.invalid/");
    // An optional text gives the empty text both when it is absent and when it is null, so an
    // operation cannot tell the two apart.
    EXPECT_EQ(read_op_arg("op", args, OptText{"missing"}).value(), "");
    EXPECT_EQ(read_op_arg("op", args, OptText{"off"}).value(), "");
    EXPECT_TRUE(read_op_arg("op", args, OptFlag{"flag"}).value());
    EXPECT_FALSE(read_op_arg("op", args, OptFlag{"missing"}).value());
    EXPECT_TRUE(read_op_arg("op", args, Filters{"missing"}).value().empty());
    // The refusal text, empty when the argument was read.
    auto refusal = [](auto r) -> std::string { return r ? std::string() : std::move(r).error(); };
    // The message names the operation and the argument and says what was expected, but not what
    // came. Arguments that are an array count as having no member at all. The `url` value is a
    // good text, yet AbsolutePath refuses it because it does not begin with a slash.
    for (const auto& [got, message] : std::initializer_list<std::pair<std::string, const char*>>{
             {refusal(read_op_arg("open_url", args, Text{"missing"})), "open_url: `missing` must be a text"},
             {refusal(read_op_arg("open_url", args, Text{"n"})), "open_url: `n` must be a text"},
             {refusal(read_op_arg("open_url", json::array(), Text{"url"})), "open_url: `url` must be a text"},
             {refusal(read_op_arg("local_file_url", args, AbsolutePath{"url"})),
              "local_file_url: `url` must be an absolute path"},
             {refusal(read_op_arg("dialog_open", args, OptText{"n"})), "dialog_open: `n` must be a text"},
             {refusal(read_op_arg("dialog_open", args, OptFlag{"url"})), "dialog_open: `url` must be true or false"},
             {refusal(read_op_arg("dialog_open", args, Filters{"n"})),
              "dialog_open: `n` must be a list of {name, extensions}"},
         })
        EXPECT_EQ(got, message);
}

// The table itself, on a shell whose window, media server and dialogs never exist: what it
// refuses is refused before any body runs.
TEST(ShellOperations, TheTableFindsItsOperationsAndRefusesBadArgumentsBeforeAnyBody) {
    using nlohmann::json;
    // The comparison covers the order too, so an operation that is added, renamed or moved has to
    // be changed in this list as well.
    std::vector<std::string> names;
    for (const auto& op : Shell::operation_table()) names.push_back(op.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"dialog_open", "dialog_save", "open_url", "local_file_url", "font_file_url",
                                        "local_sessions", "path_exists", "quit_ready", "quit_hold", "quit_cancel",
                                        "quit_request", "page_project", "page_restarted", "debug_menu"}));
    // The reply comes through a callback that writes to a local variable. Only operations that
    // reply before run_shell_op returns may be tried here; a later reply would write to a variable
    // that is gone. One that has not replied by then shows as "(no answer yet)".
    auto answer = [](Shell& shell, const std::string& name, const json& args) {
        std::optional<ShellReply> got;
        shell.run_shell_op(name, args, [&](ShellReply r) { got = std::move(r); });
        return got ? std::make_pair(got->ok, got->text) : std::make_pair(false, std::string("(no answer yet)"));
    };
    using R = std::pair<bool, std::string>;
    Shell shell(generate_app_context(kEmbeddedAssets, kEmbeddedAssetsCount), Options{});
    // `debug_menu` is in the table, but without the harness option it gets the same "not found"
    // text as an unknown name. A successful answer is JSON text: path_exists gives the word true
    // or false, and quit_cancel gives null even when no quit was asked for.
    struct Case {
        const char* name;
        json args;
        R want;
    } cases[] = {
        {"nope", json::object(), {false, "Shell operation nope not found"}},
        {"window_close", json::object(), {false, "Shell operation window_close not found"}},
        {"debug_menu", {{"id", "undo"}}, {false, "Shell operation debug_menu not found"}},  // harness only
        {"local_file_url", {{"path", "pic.png"}}, {false, "local_file_url: `path` must be an absolute path"}},
        {"local_file_url", json::array(), {false, "local_file_url: `path` must be an absolute path"}},
        {"open_url", json::object(), {false, "open_url: `url` must be a text"}},
        {"font_file_url", {{"slug", 3}}, {false, "font_file_url: `slug` must be a text"}},
        {"dialog_open", {{"multiple", "yes"}}, {false, "dialog_open: `multiple` must be true or false"}},
        {"dialog_save", {{"defaultPath", 3}}, {false, "dialog_save: `defaultPath` must be a text"}},
        {"path_exists", {{"path", "/"}}, {true, "true"}},
        {"path_exists", {{"path", "/no/such/file/here"}}, {true, "false"}},
        {"quit_cancel", json::object(), {true, "null"}},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(shell, c.name, c.args), c.want) << c.name << " " << c.args.dump();

    // With the option set, the same operation gets as far as its argument check and then to the
    // lookup of the menu item.
    Shell harness(generate_app_context(kEmbeddedAssets, kEmbeddedAssetsCount), Options{true});
    EXPECT_EQ(answer(harness, "debug_menu", json::object()), R(false, "debug_menu: `id` must be a text"));
    EXPECT_EQ(answer(harness, "debug_menu", {{"id", "nope"}}), R(false, "no menu item nope"));
}

TEST(ShellMediaServer, RequestPathsAreDecodedOnceAndNeedTheToken) {
    const std::string token(32, 'a');
    // A request path is a slash, the token and then the encoded absolute path. The slash after the
    // token is already the first character of the file's path, which is why the token alone and
    // the token followed by "relative" name no file.
    const std::string t = "/" + token;
    // The file "/m/a%41b.png" is handed out as "a%2541b.png" and decodes back to its own name,
    // while a request for "a%41b.png" names the different file "aAb.png". The two wrong tokens
    // differ from the right one in the last character and in the length, so neither a prefix nor a
    // longer text passes.
    struct Case {
        std::string path;
        std::optional<std::string> want;
    } cases[] = {
        // What url_for hands out comes back as exactly that file, whatever the name holds.
        {t + percent_encode_path("/m/a%41b.png"), "/m/a%41b.png"},
        {t + percent_encode_path("/m/%2e%2e/x.png"), "/m/%2e%2e/x.png"},
        {t + percent_encode_path("/m/100%25.png"), "/m/100%25.png"},
        {t + percent_encode_path("/m/\xc3\xbc #?.mp4"), "/m/\xc3\xbc #?.mp4"},
        {t + "/m/a%41b.png", "/m/aAb.png"},
        {t + "/m/%2e%2e/x", "/m/../x"},  // literal, never climbed: only handed-out paths are served
        {t + "/m/x%00y", std::nullopt},
        {t + "/m/x%4", std::nullopt},
        {t + "/m/x%zz", std::nullopt},
        {t + "/", "/"},
        {t, std::nullopt},
        {t + "relative", std::nullopt},
        {"/" + std::string(31, 'a') + "b/m/x", std::nullopt},
        {"/" + std::string(33, 'a') + "/m/x", std::nullopt},
        {"/m/x", std::nullopt},
        {"", std::nullopt},
    };
    // The decoding flag is left at its default here, which means the path still carries its
    // escapes. Passing false, as below, skips the decoding, so even a lone "%" is accepted as part
    // of a name.
    for (const auto& c : cases) EXPECT_EQ(media_request_file(c.path, token), c.want) << c.path;
    // A path the HTTP library has decoded already is taken as it stands: escapes left in it are
    // part of the file's name.
    for (const char* name : {"/m/a%41b.png", "/m/%2e%2e/x", "/m/100%25.png", "/m/100%.png"})
        EXPECT_EQ(media_request_file(t + name, token, false), std::optional<std::string>(name)) << name;
    // The length 6 keeps the NUL in the text. It is refused in this form too, where no escape had
    // to be decoded to get it.
    EXPECT_FALSE(media_request_file(t + std::string("/m/x\0y", 6), token, false));

    EXPECT_TRUE(equal_constant_time("abc", "abc"));
    EXPECT_FALSE(equal_constant_time("abc", "abd"));
    // Texts of different lengths are unequal; the common part alone does not decide.
    EXPECT_FALSE(equal_constant_time("abc", "abcd"));
}

TEST(ShellMediaServer, HostAndPrivateFolder) {
    // The header must be exactly the loopback address with the server's own port. A web page under
    // another host name that resolves to this machine sends that name in its Host header and is
    // turned away by this check, as is a request without the header.
    EXPECT_TRUE(media_host_allowed("127.0.0.1:4100", 4100));
    for (const char* h : {"127.0.0.1:41000", "localhost:4100", "evil.example:4100", "127.0.0.1", "", "127.0.0.1:4100 "})
        EXPECT_FALSE(media_host_allowed(h, 4100)) << h;
    EXPECT_FALSE(media_host_allowed(nullptr, 4100));

    // The folder itself counts as inside.
    const char* data = "/home/u/.local/share/com.vornstudio.desktop";
    for (const char* inside :
         {"/home/u/.local/share/com.vornstudio.desktop", "/home/u/.local/share/com.vornstudio.desktop/session.json",
          "/home/u/.local/share/com.vornstudio.desktop/webview/x"})
        EXPECT_TRUE(path_inside(inside, data)) << inside;
    // The first path begins with the same characters but is a sibling folder, so a plain prefix
    // comparison would wrongly take it as inside; the match has to end at a folder boundary.
    for (const char* outside :
         {"/home/u/.local/share/com.vornstudio.desktop2/a", "/home/u/.local/share", "/etc/passwd"})
        EXPECT_FALSE(path_inside(outside, data)) << outside;
    // A slash at the end of the folder makes no difference.
    EXPECT_TRUE(path_inside("/home/u/x", "/home/u/"));
}

TEST(ShellFonts, FontFileOfACatalogSlug) {
    vorn::test::TempDir dir;
    // This creates a folder with a font's file name, so a lookup that only asks whether the name
    // exists would return it.
    std::filesystem::create_directories(dir / "fonts" / "folder-font.ttf");
    std::ofstream(dir / "fonts" / "great-vibes.otf") << "otf";
    std::ofstream(dir / "fonts" / "great-vibes.ttf") << "ttf";
    std::ofstream(dir / "fonts" / "Cinzel_2.TTF") << "ttf";
    const char* before = std::getenv("VORN_FONTS_DIR");
    // The text is copied because a later setenv may invalidate the pointer that getenv returned.
    // After that, `before` is only tested for null, to tell an unset variable from an empty one
    // when it is put back.
    const std::string kept = before ? before : "";
    ::setenv("VORN_FONTS_DIR", (dir / "fonts").c_str(), 1);

    struct Case {
        const char* slug;
        std::optional<std::string> file;  // none: not found
    };
    const Case found[] = {
        {"great-vibes", "great-vibes.ttf"},  // ttf before otf, as the render takes it
        {"  great-vibes\t", "great-vibes.ttf"},
        {"Cinzel_2", "Cinzel_2.TTF"},
        {"folder-font", std::nullopt},  // a folder is not a font file
        {"no-such-font-anywhere-4f1c", std::nullopt},
    };
    // A good slug without a font is a success that holds no path. Only a slug that breaks the
    // rules gives an error, so the outer result and the inner optional are checked one after the
    // other.
    for (const auto& c : found) {
        auto r = font_file_for_slug(c.slug);
        ASSERT_TRUE(r) << c.slug << ": " << r.error();
        if (!c.file) {
            EXPECT_FALSE(r.value()) << c.slug << " found " << r.value()->string();
            continue;
        }
        ASSERT_TRUE(r.value()) << c.slug;
        EXPECT_TRUE(r.value()->is_absolute());
        EXPECT_EQ(*r.value(), (dir / "fonts" / *c.file).lexically_normal()) << c.slug;
    }

    // A relative font folder still gives an absolute path (the media server needs one).
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    ::setenv("VORN_FONTS_DIR", "fonts", 1);
    auto rel = font_file_for_slug("great-vibes");
    // The current folder belongs to the whole process. It goes back before the assertion below,
    // which would leave the test on failure with the process still in the temporary folder.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(rel && rel.value());
    EXPECT_EQ(*rel.value(), (dir / "fonts" / "great-vibes.ttf").lexically_normal());

    // A slug becomes part of a file name, so separators, dots, escapes, inner blanks and letters
    // outside ASCII are refused and not cleaned up. Blanks around a slug were accepted above, but
    // nothing is left of one made of blanks.
    for (const char* bad : {"", "   ", "../fonts/great-vibes", "a/b", "a\\b", "a..b", "a.b", "great vibes",
                            "/etc/passwd", "%2e%2e", "caf\xc3\xa9"}) {
        auto r = font_file_for_slug(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_NE(r.error().find("font_file_url needs a plain font slug"), std::string::npos) << r.error();
    }
    // 128 characters is the longest slug accepted. The last check passes the length 7 so that the
    // NUL and the "x" after it are part of the slug.
    EXPECT_TRUE(plain_font_slug(std::string(128, 'a')));
    EXPECT_FALSE(plain_font_slug(std::string(129, 'a')));
    EXPECT_FALSE(plain_font_slug(std::string("inter\0x", 7)));

    if (before)
        ::setenv("VORN_FONTS_DIR", kept.c_str(), 1);
    else
        ::unsetenv("VORN_FONTS_DIR");
}


TEST(ShellPolicy, ContentPolicyAllowsTheBuiltPageAndNothingInline) {
    // The policy hashes the exact text of the style attribute's value and of the style element.
    // Changing a single character in either one here needs a new hash in the expectation below.
    const std::string page =
        "<!doctype html><html style=\"background:#0a0a0c\"><head><style>html,body{margin:0}</style>"
        "<script type=\"module\" src=\"/assets/a.js\"></script></head><body></body></html>";
    const std::string csp = content_security_policy(page, "http://127.0.0.1:4100");
    // The media server's origin is allowed for fonts, images and media but not for scripts or
    // connections, so what it serves can be shown but not run as a script. 'unsafe-hashes' is
    // needed because a hash alone covers style elements and not style attributes.
    for (const char* part :
         {"default-src 'none'", "script-src 'self';", "font-src 'self' http://127.0.0.1:4100;",
          "img-src 'self' http://127.0.0.1:4100;", "media-src 'self' http://127.0.0.1:4100;", "connect-src 'self';",
          "frame-src 'none'", "object-src 'none'", "base-uri 'none'", "form-action 'none'", "'unsafe-hashes'"})
        EXPECT_NE(csp.find(part), std::string::npos) << part << " in " << csp;
    // These are searched for in the whole policy, so a wildcard or an inline permission fails the
    // test in whichever directive it appears.
    for (const char* never : {"unsafe-inline", "unsafe-eval", "*", "data:", "blob:"})
        EXPECT_EQ(csp.find(never), std::string::npos) << never << " in " << csp;
    // The style element and the attribute, each by the hash of the page's exact text.
    EXPECT_NE(
        csp.find(
            "style-src 'self' 'sha256-xP/ARQglF/NVq2/Q6p3B9fHIDmn1DnuaC7fxUw6Pwho=' 'unsafe-hashes' 'sha256-LwMWHDU4ZJOJgbP+oEvauagtr8X2rDFize2ClSQGP68=';"),
        std::string::npos)
        << csp;
    EXPECT_NE(content_security_policy("<style>a{}</style>", "x"), csp);
    // No inline style at all: styles from the app origin only.
    EXPECT_NE(content_security_policy("<html></html>", "x").find("style-src 'self';"), std::string::npos);
}

TEST(ShellPolicy, AddressesForTheSystemHandler) {
    // The result is the address to open, which can be shorter than the one given. A mailto keeps
    // the fields subject, body, cc, bcc and to, and loses others such as `attach`, also when a
    // letter of the name is escaped as in "%61ttachment". If no field remains, the question mark
    // goes as well. Blanks and control characters refuse the address whole, so a line break cannot
    // add a mail header.
    struct Case {
        const char* url;
        const char* want;  // nullptr: refused
    } cases[] = {
        {"https://vornstudio.com", "https://vornstudio.com"},
        {"http://example.invalid/a?b=c#d", "http://example.invalid/a?b=c#d"},
        {"HTTPS://example.invalid/", "HTTPS://example.invalid/"},
        {"tel:+15551234", "tel:+15551234"},
        {"mailto:hello@example.invalid", "mailto:hello@example.invalid"},
        {"mailto:a@x.invalid?subject=Hi&body=There&cc=b@x.invalid&bcc=c@x.invalid&to=d@x.invalid",
         "mailto:a@x.invalid?subject=Hi&body=There&cc=b@x.invalid&bcc=c@x.invalid&to=d@x.invalid"},
        {"mailto:?attach=/etc/passwd", "mailto:"},
        {"mailto:a@x.invalid?Subject=Hi&attach=/etc/passwd&%61ttachment=/x&body=b",
         "mailto:a@x.invalid?Subject=Hi&body=b"},
        {"mailto:a@x.invalid?attach=/etc/passwd#frag", "mailto:a@x.invalid"},
        {"https://example.invalid/a b", nullptr},
        {"https://example.invalid/\x01", nullptr},
        {"https://example.invalid/\x7f", nullptr},
        {"https://example.invalid/\n", nullptr},
        {"mailto:a@x.invalid\r\nBcc:b@x.invalid", nullptr},
        {"https:///nohost", nullptr},
        {"http:nohost", nullptr},
        {"https://", nullptr},
        {"http://127.0.0.1:4100/token/etc/passwd", nullptr},
        {"http://localhost:4100/", nullptr},
        {"http://127.0.0.1:4101/", "http://127.0.0.1:4101/"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"ftp://example.invalid/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        // 4100 stands for the media server's port. Plain http to that port is refused by number or
        // by name, so an address carrying the server's token is not handed to another program,
        // while the neighbouring port 4101 passes.
        auto r = checked_external_url(c.url, 4100);
        if (!c.want) {
            EXPECT_FALSE(r) << c.url << " -> " << (r ? r.value() : "");
        } else {
            ASSERT_TRUE(r) << c.url << ": " << r.error();
            EXPECT_EQ(r.value(), c.want) << c.url;
        }
    }
    // Port 80 is the media server's only when it listens there.
    EXPECT_TRUE(checked_external_url("http://example.invalid/", 4100));
    // An http address without a port means port 80. The host here is not the local machine, so the
    // port alone decides the refusal.
    EXPECT_FALSE(checked_external_url("http://example.invalid/", 80));
    EXPECT_NE(checked_external_url("file:///x", 1).error().find("only http, https, mailto and tel"), std::string::npos);
}

TEST(ShellPolicy, LogLinesNeverCarryPathsOrQueries) {
    // The scheme, the host and the port are kept for the log. The token and the file's path come
    // after them and are replaced by the one mark, as is all that follows the scheme in an address
    // without a host.
    EXPECT_EQ(url_for_log("http://127.0.0.1:4100/0123456789abcdef/home/u/x.png?q"), "http://127.0.0.1:4100/…");
    EXPECT_EQ(url_for_log("https://example.invalid/secret"), "https://example.invalid/…");
    EXPECT_EQ(url_for_log("about:srcdoc"), "about:…");
    EXPECT_EQ(url_for_log("mailto:a@x.invalid?body=secret"), "mailto:…");
    EXPECT_EQ(url_for_log("not a url"), "(an address that does not parse)");
}

// The media server itself, in this process, over real loopback sockets.
namespace {

// Returns a connected blocking socket that the caller has to close, or -1. The receive time-out of
// 20 seconds turns a server that never answers into a failed read, so the test cannot hang on it.
int dial(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends a GET and reads the answer until the server closes (it closes after each answer).
std::string fetch(const std::string& url, const std::string& extra = "") {
    // Relies on the form url_for gives. Without the fixed start, "4100/token/a.txt" remains: the
    // number before the slash is the port, and the part from the slash on is the request target,
    // already encoded.
    auto rest = url.substr(std::string("http://127.0.0.1:").size());
    auto slash = rest.find('/');
    auto port = static_cast<std::uint16_t>(std::stoi(rest.substr(0, slash)));
    int fd = dial(port);
    if (fd < 0) return "no connection";
    // `extra` holds whole header lines, each with its own line end, because the empty line that
    // closes the header follows it directly.
    std::string req = "GET " + rest.substr(slash) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" +
                      extra + "\r\n";
    (void)!::write(fd, req.data(), req.size());
    std::string out;
    char buf[4096];
    // The loop ends at 0, when the server has closed, and also at -1, so after a time-out the
    // caller gets whatever arrived until then.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

// Only an orderly close gives 0. A byte of an answer, a time-out or a reset counts as not closed.
bool closed_by_server(int fd) {
    char c;
    return ::read(fd, &c, 1) == 0;  // blocks up to the receive time-out
}

}  // namespace

TEST(ShellMediaServerLive, ConnectionsAreCappedTimedOutAndAcceptedAgainAfterErrors) {
    vorn::test::TempDir dir;
    std::ofstream(dir / "a.txt") << "media bytes";
    std::filesystem::create_directories(dir / "private");
    std::ofstream(dir / "private" / "session.json") << "secret";
    MediaServer server;
    // The first limit caps the connections at 4, the number of bare ones opened below. `start`
    // returns its error as a text, which is empty on success.
    ASSERT_EQ(server.start(dir / "private", MediaLimits{4, 1, 2}), "");
    const std::string url = server.url_for((dir / "a.txt").string());
    EXPECT_NE(fetch(url).find("\r\n\r\nmedia bytes"), std::string::npos);
    EXPECT_NE(fetch(url, "Range: bytes=1-3\r\n").find("206 Partial Content"), std::string::npos);
    // url_for gives out an address for a private file as well; the refusal comes when the file is
    // requested.
    EXPECT_NE(fetch(server.url_for((dir / "private" / "session.json").string())).find("404"), std::string::npos);

    // Bare connections fill the cap; they are closed once their header is overdue, and the
    // request queued behind them is answered.
    std::vector<int> bare;
    // Nothing is ever sent on these connections, so each one holds a slot until the server gives
    // up waiting for its header. The fetch after them can be answered only once that has happened.
    for (int i = 0; i < 4; ++i) bare.push_back(dial(server.port()));
    for (int fd : bare) ASSERT_GE(fd, 0);
    EXPECT_NE(fetch(url).find("media bytes"), std::string::npos);
    for (int fd : bare) {
        EXPECT_TRUE(closed_by_server(fd));
        ::close(fd);
    }

    // Out of descriptors: accepting fails for a while; afterwards the server accepts again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the slots of the above are free again
    // Capturing begins before accepting is made to fail, because the server's message about it is
    // what the last check looks for.
    testing::internal::CaptureStderr();
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    std::vector<int> clients;
    // The sockets are made while descriptors can still be had. Connecting them later needs no new
    // one, so the clients work under the lowered limit and only the server's accept fails, which
    // shares the limit because it runs in this process.
    for (int i = 0; i < 3; ++i) clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int highest = 0;
    // The limit bounds the descriptor numbers, not how many are open. If the highest number is 20,
    // a limit of 21 still leaves any unused number from 0 to 20 free, so these gaps have to be
    // filled as well.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::atoi(e.path().filename().c_str()));
    struct rlimit tight = before;
    tight.rlim_cur = static_cast<rlim_t>(highest + 1);  // no descriptor left to accept with
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;  // the free numbers below the limit
    // dup takes the lowest free number each time and fails once none is left under the limit. That
    // also uses up the number the directory listing above had while it was open.
    for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server.port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connections are completed by the kernel and wait in the listening socket's queue, so
    // connect can succeed although the server cannot accept them yet.
    for (int fd : clients) (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The limit goes back first, since the fetch below opens a socket in this process and the
    // server needs descriptors to accept it and to read the file.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    for (int fd : fillers) ::close(fd);
    for (int fd : clients) ::close(fd);
    // A server that left its accept loop at the first error would not answer this.
    EXPECT_NE(fetch(url).find("media bytes"), std::string::npos);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot accept a connection"), std::string::npos);
}

TEST(ShellMediaServerLive, TheFontsFolderInsideThePrivateFolderIsServedButNoLinkOutOfIt) {
    vorn::test::TempDir dir;
    const auto data = dir / "data";
    std::filesystem::create_directories(data / "fonts");
    std::ofstream(data / "session.json") << "secret";
    std::ofstream(data / "fonts" / "inter.ttf") << "font bytes";
    // The link lies in the folder that is served, but what it leads to does not. Judging by the
    // requested path alone would send the session file.
    std::filesystem::create_symlink(data / "session.json", data / "fonts" / "sneaky.ttf");
    MediaServer server;
    // The exception is named before the server starts, as are the refused files in the next test.
    server.serve_inside_private(data / "fonts");
    ASSERT_EQ(server.start(data), "");
    const std::string font = fetch(server.url_for((data / "fonts" / "inter.ttf").string()));
    EXPECT_NE(font.find("200 OK"), std::string::npos) << font;
    EXPECT_NE(font.find("\r\n\r\nfont bytes"), std::string::npos) << font;
    EXPECT_NE(font.find("Content-Type: font/ttf"), std::string::npos) << font;
    // The same answer is given for the link as for the private file itself below.
    EXPECT_NE(fetch(server.url_for((data / "fonts" / "sneaky.ttf").string())).find("404"), std::string::npos);
    EXPECT_NE(fetch(server.url_for((data / "session.json").string())).find("404"), std::string::npos);
}

TEST(ShellMediaServerLive, TheMusicCacheIsServedAndTheSessionFilesUnderNoName) {
    vorn::test::TempDir dir;
    const auto data = dir / "data";
    const auto music = data / "music";
    std::filesystem::create_directories(music);
    std::ofstream(data / "session.json") << "secret session";
    std::ofstream(data / "session.key") << "secret key";
    std::ofstream(music / "b7.1.m4a") << "bed bytes";
    // Other names for the session files: links inside the served folder and outside the data
    // folder, where only what the file is can give it away.
    for (const char* f : {"session.json", "session.key"}) {
        // "session." has 8 characters, so the rest is "json" or "key", which keeps the link names
        // of the two files apart.
        const std::string stem = std::string(f).substr(8);
        std::filesystem::create_symlink(data / f, music / ("sym-" + stem + ".m4a"));
        // A hard link is the same file under a second name. It has no target to resolve, so its
        // path looks like any bed in the music folder, and only comparing the file itself, not its
        // name, can refuse it.
        std::filesystem::create_hard_link(data / f, music / ("hard-" + stem + ".m4a"));
        std::filesystem::create_hard_link(data / f, dir / ("hard-" + stem + ".mp4"));
    }
    MediaServer server;
    server.serve_inside_private(music);
    // Private files in general are kept back by their folder. These two have to be named as well,
    // because a hard link outside the data folder is not covered by any rule about folders.
    server.refuse_file(data / "session.json");
    server.refuse_file(data / "session.key");
    ASSERT_EQ(server.start(data), "");

    const std::string bed = fetch(server.url_for((music / "b7.1.m4a").string()));
    EXPECT_NE(bed.find("200 OK"), std::string::npos) << bed;
    EXPECT_NE(bed.find("\r\n\r\nbed bytes"), std::string::npos) << bed;
    EXPECT_NE(bed.find("Content-Type: audio/mp4"), std::string::npos) << bed;
    for (const auto& name :
         {data / "session.json", data / "session.key", music / "sym-json.m4a", music / "sym-key.m4a",
          music / "hard-json.m4a", music / "hard-key.m4a", dir / "hard-json.mp4", dir / "hard-key.mp4"}) {
        const std::string got = fetch(server.url_for(name.string()));
        EXPECT_NE(got.find("404"), std::string::npos) << name;
        // Both files begin with the word "secret", so this one search shows that neither one's
        // content is sent along with the 404.
        EXPECT_EQ(got.find("secret"), std::string::npos) << name;
    }
    // The session is written anew (a new file in its place): the new one is refused just the same.
    std::filesystem::remove(data / "session.json");
    // The file now at this path is not the one that existed when the server started. Remembering
    // the old file's identity would let the new one through, so the path has to be looked up again
    // for later requests.
    std::ofstream(data / "session.json") << "secret session 2";
    std::filesystem::create_hard_link(data / "session.json", dir / "hard-json-2.mp4");
    EXPECT_NE(fetch(server.url_for((dir / "hard-json-2.mp4").string())).find("404"), std::string::npos);
}

TEST(ShellMediaServerLive, HalfSentRequestsGiveWayToRealOnes) {
    vorn::test::TempDir dir;
    std::ofstream(dir / "a.jpg") << "picture bytes";
    MediaServer server;
    ASSERT_EQ(server.start(dir / "private"), "");  // the shipped limits: 64 slots, 10 s for a header
    const std::string url = server.url_for((dir / "a.jpg").string());
    // The header lines are complete, but the empty line after them is missing, so the server has
    // to wait for more. That differs from the bare connections above, which send nothing.
    const std::string partial = "GET /" + std::string(32, 'x') +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                "\r\n";  // the header never ends
    std::vector<int> held;
    // 80 connections against 64 slots leave 16 waiting, so a real request finds no free slot when
    // it arrives.
    for (int i = 0; i < 80; ++i) {
        int fd = dial(server.port());
        ASSERT_GE(fd, 0);
        (void)!::write(fd, partial.data(), partial.size());
        held.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the slots are all taken
    // Well before the header time-out frees any slot, every real request is answered.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        const std::string got = fetch(url);
        EXPECT_NE(got.find("\r\n\r\npicture bytes"), std::string::npos) << got;
        // Three new half-sent requests after each answer make 15 over the five rounds, so giving
        // way once is not enough.
        for (int k = 0; k < 3; ++k) {  // the holder keeps coming back
            int fd = dial(server.port());
            if (fd >= 0) (void)!::write(fd, partial.data(), partial.size());
            // A failed dial is stored as -1 too, which is why the descriptors are tested before
            // they are closed at the end.
            held.push_back(fd);
        }
    }
    // The time-out for a header is 10 seconds. Finishing in less than 5 shows that the slots were
    // freed for the real requests and did not just run out of time.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    for (int fd : held)
        if (fd >= 0) ::close(fd);
}

TEST(ShellDrawing, CpuPaintingOnlyWhereGlWouldRunInSoftware) {
    using Env = std::map<std::string, std::string>;
    using Out = std::vector<std::pair<std::string, std::string>>;
    // `env` is what is set already, and `want` lists only the variables to add, in this order. An
    // empty list means that the web view is left as it is.
    struct Case {
        bool render_node;
        Env env;
        unsigned cores;
        Out want;
    };
    // The thread count follows the cores within bounds: 8 and 16 cores both give 4, and a single
    // core gives 2.
    const Out cpu4 = {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_SKIA_CPU_PAINTING_THREADS", "4"}};
    // LIBGL_ALWAYS_SOFTWARE set to 1 counts as software drawing even with a render node, while 0
    // does not. A variable that is set already is never replaced: a chosen thread count leaves
    // only the switch to add, and the switch set to 0 stops both.
    const std::vector<Case> cases = {
        {true, {}, 8, {}},
        {false, {}, 8, cpu4},
        {false, {}, 16, cpu4},
        {false, {}, 1, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}, {"WEBKIT_SKIA_CPU_PAINTING_THREADS", "2"}}},
        {true, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, 8, cpu4},
        {true, {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, 8, {}},
        {false, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, 8, {}},
        {false, {{"WEBKIT_SKIA_CPU_PAINTING_THREADS", "7"}}, 8, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}},
    };
    for (const auto& c : cases) {
        // The environment is passed in as a lookup function, so the cases neither read nor change
        // the real one. It returns null for an unset name, as getenv does, and its pointers stay
        // valid because they point into the case's own map.
        auto got = vorn::shell::drawing_settings(
            c.render_node,
            [&](const char* name) -> const char* {
                auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
            },
            c.cores);
        EXPECT_EQ(got, c.want) << "render node " << c.render_node << ", cores " << c.cores;
    }

    // Damage-limited compositing goes with GL on the CPU, whoever chose the painter.
    const std::vector<std::string> damage = {"UseDamagingInformationForCompositing"};
    // Only the render node and the environment matter here; the cores and the inner `want` merely
    // fill the struct. The last case turns the CPU painter off, but GL still runs in software, so
    // the feature stays on.
    const std::vector<std::pair<Case, std::vector<std::string>>> features = {
        {{true, {}, 8, {}}, {}},
        {{false, {}, 8, {}}, damage},
        {{true, {{"LIBGL_ALWAYS_SOFTWARE", "true"}}, 8, {}}, damage},
        {{true, {{"LIBGL_ALWAYS_SOFTWARE", "false"}}, 8, {}}, {}},
        {{false, {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "0"}}, 8, {}}, damage},
    };
    for (const auto& [c, want] : features) {
        bool software = vorn::shell::software_gl(c.render_node, [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(vorn::shell::drawing_features(software), want) << "render node " << c.render_node;
    }

    vorn::test::TempDir dir;
    // A folder that does not exist means no render node and is no error. A "card0" entry alone
    // does not count either; only the "renderD128" entry added at the end does.
    EXPECT_FALSE(vorn::shell::has_gpu_render_node((dir.path() / "dri").string()));
    std::filesystem::create_directories(dir.path() / "dri");
    std::ofstream(dir.path() / "dri" / "card0");
    EXPECT_FALSE(vorn::shell::has_gpu_render_node((dir.path() / "dri").string()));
    std::ofstream(dir.path() / "dri" / "renderD128");
    EXPECT_TRUE(vorn::shell::has_gpu_render_node((dir.path() / "dri").string()));
}

namespace {

// NO_ACTION stands for a separator, so a whole menu can be written as one list. The caller owns
// the menu and has to release it.
WebKitContextMenu* menu_of(std::initializer_list<WebKitContextMenuAction> actions) {
    WebKitContextMenu* m = webkit_context_menu_new();
    for (auto a : actions)
        webkit_context_menu_append(m, a == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                          ? webkit_context_menu_item_new_separator()
                                          : webkit_context_menu_item_new_from_stock_action(a));
    return m;
}

// Separators are turned back into NO_ACTION, so the result can be compared with a list in the form
// menu_of takes. The item list belongs to the menu and is not freed here.
std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* m) {
    std::vector<WebKitContextMenuAction> out;
    for (GList* l = webkit_context_menu_get_items(m); l; l = l->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(l->data);
        out.push_back(webkit_context_menu_item_is_separator(item) ? WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                                                  : webkit_context_menu_item_get_stock_action(item));
    }
    return out;
}

}  // namespace

// The web view's own menu: refused over the page (Back, Forward, Stop, Reload, Inspect), and in a
// text field reduced to its editing entries without stray separators.
TEST(ShellContextMenu, RefusedOutsideTextFieldsAndOnlyEditingInside) {
    using A = WebKitContextMenuAction;
    const A sep = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
    WebKitContextMenu* page = menu_of({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                                       WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, sep,
                                       WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT});
    // True means that the menu is not to be shown.
    EXPECT_TRUE(filter_context_menu(page, false));
    // Also over a text field, a menu with nothing to edit is refused rather than shown empty.
    EXPECT_TRUE(filter_context_menu(page, true));
    g_object_unref(page);

    // Reload, Inspect and Back go, which leaves separators at the start, at the end and two in a
    // row before Select All. The filter changes this menu in place: the outer ones must vanish and
    // the pair become one.
    WebKitContextMenu* field = menu_of(
        {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, sep, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
         WEBKIT_CONTEXT_MENU_ACTION_PASTE, sep, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, sep,
         WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, sep, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK});
    EXPECT_FALSE(filter_context_menu(field, true));
    EXPECT_EQ(actions_of(field),
              (std::vector<A>{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                              WEBKIT_CONTEXT_MENU_ACTION_PASTE, sep, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
    g_object_unref(field);
}
