// Text overlays, colours, font files, the ffmpeg search and the progress and error readers.
#include "render/helpers.hpp"
#include "render/job/job.hpp"
#include "render/plan/plan.hpp"
#include "render/render.hpp"
#include "render/text/measure.hpp"
#include "render/text/filter.hpp"
#include "render/text/support.hpp"

#include "fonts/catalog.hpp"
#include "platform/paths.hpp"

using namespace vorn;

namespace {

// Builds the overlay graph for one list of clips. The incoming video label is fixed as "vx3", so
// expected strings can spell it out, and leaving out the font means the lookup finds no file and
// the default face is used.
render::GraphParts overlays(const std::vector<project::FxClip>& fx, const std::string& preset_id = "youtube_1080p",
                            std::optional<rt::fs::path> font = std::nullopt) {
    // The lookup ignores the slug it is asked for and answers with the one given path, so no
    // expected string depends on which fonts are installed.
    render::PlanEnv env{[font](std::string_view) { return font; }};
    return render::build_text_overlays(fx, *render::find_preset(preset_id), env, "vx3");
}

// Edits a copy of the clip through a plain function pointer, so a lambda passed here can't capture
// anything; values that vary inside a loop have to be set on the result afterwards. The clip must
// already have a payload, since it is dereferenced unchecked.
project::FxClip with(project::FxClip c, void (*f)(project::FxTextPayload&)) {
    f(*c.payload);
    return c;
}

}  // namespace

// A clip without a payload, or with nothing but white space to show, adds no part, and the
// incoming label comes back unchanged for whatever reads the graph next.
TEST(TextOverlays, SelectionAndLabels) {
    project::FxClip none = rt::text_clip("title", "", 0, 1000);
    none.payload.reset();
    auto blank = rt::text_clip("caption", "  \t", 0, 1000);
    auto g = overlays({none, blank});
    EXPECT_TRUE(g.parts.empty());
    EXPECT_EQ(g.label, "vx3");

    // The number in an output label is the clip's place in the list, not a count of parts drawn:
    // the skipped clip holds place 0, so the title writes vfx1 and the caption reads that and
    // writes vfx2.
    g = overlays({none, rt::text_clip("title", "A", 0, 1000), rt::text_clip("caption", "B", 0, 1000)});
    ASSERT_EQ(g.parts.size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // check. The commas inside between() are escaped because a bare comma would end the filter.
    EXPECT_EQ(g.parts[0].rfind(
                  "[vx3]drawbox=x=0:y=0:w=1920:h=1080:color=0x0a0a0c:t=fill:enable='between(t\\,0.000\\,1.000)'", 0),
              0u);
    // The last 6 characters are the whole output label, "[vfx1]".
    EXPECT_EQ(g.parts[0].substr(g.parts[0].size() - 6), "[vfx1]");
    EXPECT_EQ(g.parts[1].rfind("[vfx1]", 0), 0u);
    EXPECT_EQ(g.label, "vfx2");
}

TEST(TextOverlays, TitleSizesAndSubtitle) {
    // The clip times are a start and a length, so 1000 and 3000 ms become a window from 1.000 to
    // 4.000 s.
    auto t = with(rt::text_clip("title", "Anna & Ben", 1000, 3000),
                  [](auto& p) { p.subtitle = "June 2026", p.font_slug = "inter"; });
    auto part = overlays({t}, "youtube_1080p", rt::fs::path("X")).parts.at(0);
    EXPECT_NE(part.find("drawtext=expansion=none:fontfile=\\'X\\':text=\\'Anna & Ben\\':fontsize=96:fontcolor=white:"
                        "x=(w-text_w)/2:y=(h/2)-text_h:enable='between(t\\,1.000\\,4.000)'"),
              std::string::npos)
        << part;
    // The subtitle is a second drawtext in the same part: the title ends at the middle of the
    // frame (y is h/2 less its own height) and the subtitle begins 28 px below the middle.
    EXPECT_NE(part.find(":fontsize=43:fontcolor=white:x=(w-text_w)/2:y=(h/2)+28:"), std::string::npos);

    struct Size {
        // An unset size takes the default of the clip's kind: 96 for "title", 48 for a caption.
        // Kinds are matched by case, so "Title" gets 48. An unknown size name counts as medium,
        // and a number below 8 is raised to 8.
        std::optional<project::FontSize> size;
        const char* kind;
        // Sizes follow the frame's shorter side, with 1080 as the base: a plain 60 becomes 120 at
        // 2160. Named sizes are worked out afresh for each frame and cut to a whole number, which
        // is why large is 77 at 1080 but 155, not 154, at 2160.
        const char* preset;
        // The closing colon makes the whole number match; without it "fontsize=8" would also be
        // found in "fontsize=80".
        const char* want;
    } sizes[] = {
        {std::nullopt, "caption", "youtube_1080p", "fontsize=48:"},
        {std::nullopt, "Title", "youtube_1080p", "fontsize=48:"},
        {project::FontSize::named("small"), "caption", "youtube_1080p", "fontsize=34:"},
        {project::FontSize::named("medium"), "caption", "youtube_1080p", "fontsize=51:"},
        {project::FontSize::named("xlarge"), "caption", "youtube_1080p", "fontsize=118:"},
        {project::FontSize::named("huge"), "caption", "youtube_1080p", "fontsize=51:"},
        {project::FontSize::number(4), "caption", "youtube_1080p", "fontsize=8:"},
        {project::FontSize::number(60), "caption", "youtube_4k", "fontsize=120:"},
        {project::FontSize::named("large"), "caption", "youtube_4k", "fontsize=155:"},
        // A portrait frame sizes text by its width, its shorter side.
        {project::FontSize::named("large"), "caption", "reels_1080p", "fontsize=77:"},
        {project::FontSize::number(60), "caption", "reels_1080p", "fontsize=60:"},
        {std::nullopt, "title", "reels_1080p", "fontsize=96:"},
    };
    for (const auto& s : sizes) {
        // A single letter fits its room at any of these sizes, so fitting never lowers the size
        // under test.
        auto c = rt::text_clip(s.kind, "x", 0, 1000);
        c.payload->font_size = s.size;
        EXPECT_NE(overlays({c}, s.preset).parts.at(0).find(s.want), std::string::npos) << s.want;
    }
}

TEST(TextOverlays, LowerThirdAndCaptionGeometry) {
    auto lt = with(rt::text_clip("lower_third", "Anna", 0, 2000), [](auto& p) { p.subtitle = "Bride"; });
    auto part = overlays({lt}).parts.at(0);
    // Both lines of text must lie inside this bar, which covers rows 842 to 932. The name starts
    // 24 px in and 16 px down from the bar's corner.
    EXPECT_NE(part.find("drawbox=x=115:y=842:w=1056:h=91:color=0xe8b86b@0.92:t=fill"), std::string::npos) << part;
    EXPECT_NE(part.find(":fontsize=48:fontcolor=0x1a0e0a:x=139:y=858:"), std::string::npos);
    // The role starts one name size below the name, 858 + 48 = 906, and at size 21 it ends near
    // row 927, still above the bar's lower edge.
    EXPECT_NE(part.find(":fontsize=21:fontcolor=0x1a0e0a:x=139:y=906:"), std::string::npos);

    auto cap = with(rt::text_clip("caption", "Hi", 0, 2000), [](auto& p) { p.background = "strong"; });
    part = overlays({cap}).parts.at(0);
    // The box is 1.6 times the text size high, cut to a whole number: 48 * 1.6 = 76.8 gives 76. It
    // ends at row 994, which leaves the same 86 px margin at the bottom that unboxed text keeps.
    EXPECT_NE(part.find("drawbox=x=(iw-1612)/2:y=918:w=1612:h=76:color=0x000000@0.85:t=fill"), std::string::npos);
    // On its box the text's baseline is set so that the default face's line (45 above it, 12 below at
    // size 48) is centred in the box; drawtext puts the baseline `ascent` below y.
    EXPECT_NE(part.find(":x=(w-text_w)/2:y=972-ascent:shadowcolor=black@0.6:shadowx=2:shadowy=2:enable="),
              std::string::npos)
        << part;

    // Background "none" wins over a colour; neither gives no box; unknown positions sit at the bottom.
    for (auto f : {+[](project::FxTextPayload& p) { p.background = "none", p.bg_color = "#ff0000"; },
                   +[](project::FxTextPayload& p) { p.position = "Top"; }}) {
        part = overlays({with(rt::text_clip("caption", "Hi", 0, 2000), f)}).parts.at(0);
        EXPECT_EQ(part.find("drawbox"), std::string::npos);
        // Without a box the text is placed by its own height, text_h, instead of by a baseline, so
        // its lower edge sits 86 px above the frame's bottom.
        EXPECT_NE(part.find(":y=h-text_h-86:"), std::string::npos);
    }
    part = overlays({with(rt::text_clip("caption", "Hi", 0, 2000), [](auto& p) {
               p.position = "top_right", p.bg_color = "#11223380";
           })}).parts.at(0);
    // A colour alone is enough to bring up a box. Its last two digits are the opacity: 0x80 is
    // 128, and 128 / 255 gives 0.502.
    EXPECT_NE(part.find("drawbox=x=(iw-1612)/2:y=74:w=1612:h=76:color=0x112233@0.502"), std::string::npos) << part;
    // The side in the position moves only the text, 86 px in from the right edge, while the box
    // stays centred. The baseline is again 54 px below the top of the box: 74 + 54 = 128, as 918 +
    // 54 = 972 at the bottom.
    EXPECT_NE(part.find(":x=w-text_w-86:y=128-ascent:"), std::string::npos) << part;
    // Lines broken by hand are centred as a block, each further line drawtext's line_h lower.
    part = overlays({with(rt::text_clip("caption", "Hi\r\nthere\nyou", 0, 2000), [](auto& p) {
               p.position = "center", p.background = "subtle";
           })}).parts.at(0);
    EXPECT_NE(part.find("drawbox=x=(iw-1612)/2:y=502:w=1612:h=76:"), std::string::npos) << part;
    // Three lines have two breaks, with "\r\n" counting as one, so the first baseline is raised by
    // half of two line heights from the single-line place, 502 + 54 = 556.
    EXPECT_NE(part.find(":y=556-ascent-2*line_h/2:"), std::string::npos) << part;
}

TEST(TextOverlays, Animations) {
    // The fade takes one second at each end of the clip's window. For 1 to 4 s the opacity is 0.5
    // at t=1.5, full from 2 to 3, and 0.5 again at t=3.5.
    auto fade = with(rt::text_clip("caption", "Hi", 1000, 3000), [](auto& p) { p.animation = "fade"; });
    auto part = overlays({fade}).parts.at(0);
    EXPECT_NE(
        part.find(
            "enable='between(t\\,1.000\\,4.000)':alpha='if(lt(t\\,1+1)\\,(t-1)/1\\,if(gt(t\\,4-1)\\,(4-t)/1\\,1))'"),
        std::string::npos)
        << part;
    // The caption starts 54 px below its resting place and rises for one second: from a start of
    // 1.5 s it is 27 px low at t=2 and in place at t=2.5. Both branches must hold the same resting
    // expression, or the text would jump when the slide ends.
    auto slide = with(rt::text_clip("caption", "Hi", 1500, 3000), [](auto& p) { p.animation = "slide_up"; });
    part = overlays({slide}).parts.at(0);
    EXPECT_NE(part.find(":y=if(lt(t\\,1.5+1)\\,(h-text_h-86) + (1-(t-1.5)/1)*54\\,(h-text_h-86)):"), std::string::npos)
        << part;
    // With a box the resting place is a baseline rather than a height from the bottom, and the
    // slide has to wrap that expression instead.
    slide.payload->background = "strong";
    part = overlays({slide}).parts.at(0);
    EXPECT_NE(part.find(":y=if(lt(t\\,1.5+1)\\,(972-ascent) + (1-(t-1.5)/1)*54\\,(972-ascent)):"), std::string::npos)
        << part;
    // Titles take no slide: the same setting that moves a caption leaves no condition in a title's
    // filters.
    auto title = with(rt::text_clip("title", "Hi", 0, 3000), [](auto& p) { p.animation = "slide_up"; });
    EXPECT_EQ(overlays({title}).parts.at(0).find("if(lt"), std::string::npos);

    // An empty first line is left out (drawtext refuses empty text); a caption with nothing to draw passes through.
    auto sub_only = with(rt::text_clip("title", "", 0, 1000), [](auto& p) { p.subtitle = "Sub"; });
    part = overlays({sub_only}).parts.at(0);
    EXPECT_EQ(part.find("fontsize=96"), std::string::npos);
    EXPECT_NE(part.find("text=\\'Sub\\'"), std::string::npos);
    // The subtitle keeps this clip from counting as blank, yet captions don't draw one. The null
    // filter still joins vx3 to vfx0, so the chain of labels isn't broken for a following overlay.
    auto cap = with(rt::text_clip("caption", "", 0, 1000), [](auto& p) { p.subtitle = "Sub"; });
    EXPECT_EQ(overlays({cap}).parts.at(0), "[vx3]null[vfx0]");
}

TEST(TextFit, LargestSizeThatFitsItsRoom) {
    // A text 10 px wide per pixel of size, in rooms that are fixed or shrink with the size.
    auto width = [](std::uint32_t s) { return 10.0 * s; };
    struct Case {
        // The search starts here and goes no higher: 48 stays 48 in a room of 1000, though 100
        // would fit too.
        std::uint32_t start;
        // A text exactly as wide as its room fits: 480 holds size 48, while 479 gives 47. With a
        // shrinking room, 10 * s <= 594 - s holds up to s = 54.
        double room, per_size;  // room(s) = room - per_size * s
        std::uint32_t want;
    } cases[] = {{48, 1000, 0, 48}, {48, 480, 0, 48}, {48, 479, 0, 47}, {118, 900, 0, 90},
                 {77, 594, 1, 54},  {48, 50, 0, 8},   {8, 10, 0, 8},    {200, 0, 0, 8}};
    for (const auto& c : cases) {
        auto room = [&c](std::uint32_t s) { return c.room - c.per_size * s; };
        // The 8 is a floor that wins over fitting: a room of 50 would need size 5, and a room of 0
        // has no answer at all, yet both give 8.
        EXPECT_EQ(render::fit_text_size(c.start, 8, width, room), c.want) << c.start << " in " << c.room;
    }
}

TEST(TextFit, CaptionsTakeTheLargestSizeTheirRoomHolds) {
    const std::string text = "Our first dance, to the song we have loved since 2019";
    struct Case {
        const char* preset;
        const char* position;
        // At the sides the smaller limit counts. In the portrait frame the margins leave 1080 -
        // 306 = 774, less than 864; in the 1080p frame they leave 1920 - 2 * 86 = 1748, so four
        // fifths, 1536, decides.
        std::uint32_t room;  // four fifths of the width; at a side also within the two margins
    } cases[] = {{"reels_1080p", "bottom", 864},
                 {"reels_1080p", "top_left", 1080 - 2 * 153},
                 {"youtube_4k", "center", 3072},
                 {"youtube_1080p", "bottom_right", 1536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " " + c.position);
        // The extra-large start must be too wide for each room. If it fitted, the size would stay
        // at the start, and the check that one size more is too wide could fail.
        auto cap = with(rt::text_clip("caption", text, 0, 1000),
                        [](auto& p) { p.font_size = project::FontSize::named("xlarge"); });
        // Set here and not in the lambda, which can't capture the case.
        cap.payload->position = c.position;
        auto part = overlays({cap}, c.preset).parts.at(0);
        auto at = part.find(":fontsize=");
        ASSERT_NE(at, std::string::npos);
        // The search text is 10 characters long, so the number starts right after it; stoul stops
        // at the colon that follows.
        std::uint32_t size = std::stoul(part.substr(at + 10));
        // Measured with no font file, the same default face the overlay gets from a lookup that
        // finds nothing. Fitting at this size and not at the next proves the size is the largest,
        // not merely small enough.
        auto w = render::drawtext_text_width(std::nullopt, text, size);
        auto wider = render::drawtext_text_width(std::nullopt, text, size + 1);
        ASSERT_TRUE(w && wider);
        EXPECT_LE(*w, c.room);
        EXPECT_GT(*wider, c.room);
    }
}

namespace {

// One frame of a graph over a flat grey source, as 8-bit luma rows.
std::vector<std::uint8_t> luma_frame(std::uint32_t W, std::uint32_t H, const std::string& graph) {
    // Gray output is one byte a pixel with no padding, so the pixel in column x of row y is byte y
    // * W + x. White text on the black source stands out at any threshold between the two.
    auto r = platform::run_capture(rt::ffmpeg(),
                                   {"-v", "error", "-f", "lavfi", "-i",
                                    "color=c=black:s=" + std::to_string(W) + "x" + std::to_string(H) + ":d=1", "-vf",
                                    graph, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_TRUE(r.ok() && r->status.success()) << graph << (r.ok() ? r->err : r.error());
    // A failed expectation doesn't stop the function, so this guard does. An empty result tells
    // the caller there is no frame; callers must check for it before indexing.
    if (!r.ok() || r->out.size() != std::size_t(W) * H) return {};
    return {r->out.begin(), r->out.end()};
}

// The rightmost column with ink (luma above 128) among rows [y0, y1); -1 when there is none.
int right_ink(const std::vector<std::uint8_t>& f, std::uint32_t W, std::uint32_t y0, std::uint32_t y1) {
    // Signed, so that -1 can stand for "no ink", which column 0 could not.
    int right = -1;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            if (f[y * W + x] > 128) right = std::max(right, int(x));
    return right;
}

}  // namespace

TEST(TextFit, MeasuredWidthIsDrawtextsOwn) {
    // Each text drawn from x=0 and right-aligned with drawtext's own text_w, in a band of its own:
    // the two inks lie W - text_w apart, so drawtext's width is read off the frame to the pixel.
    const std::vector<std::string> texts = {"Anna & Benjamin's Wedding Day, June 2026", "AVAWAY To Ty: 100%",
                                            "a\nwider second line", "tab\there", "caf\xC3\xA9 \xE2\x80\x94 \xC3\x9F"};
    // Two bands for each of the five texts make a frame of 2400 x 2000. A band must be higher than
    // the two-line text at the largest size, or its ink would run into the next band and be read
    // there.
    const std::uint32_t W = 2400, band = 200, H = band * 2 * static_cast<std::uint32_t>(texts.size());
    auto dejavu = render::find_font_file("DejaVuSans");
    ASSERT_TRUE(dejavu);
    // The second and third font choices rest on the default face, so the run stops here if it
    // can't be found.
    ASSERT_TRUE(render::drawtext_default_font());
    // Three ways to a face: a real file, no file named, and a path where no file exists. The last
    // must still be measured, and with the width drawtext gives it.
    for (std::optional<rt::fs::path> font :
         {dejavu, std::optional<rt::fs::path>(), std::optional<rt::fs::path>("/no/such.ttf")}) {
        for (std::uint32_t size : {19u, 40u, 61u}) {
            std::string graph, ff = font ? render::fontfile_option_for(*font) : "";
            for (std::size_t i = 0; i < texts.size(); ++i) {
                // With expansion off, the percent sign in "100%" is drawn as it stands instead of
                // being read as the start of a drawtext sequence.
                std::string common = "drawtext=expansion=none" + ff + ":text=" + render::quote_filter_value(texts[i]) +
                                     ":fontsize=" + std::to_string(size) + ":fontcolor=white:";
                // Text i takes bands 2i and 2i + 1, first from the left edge and then against the
                // right one.
                graph += (i ? "," : "") + common + "x=0:y=" + std::to_string(2 * i * band) + "," + common +
                         "x=w-text_w:y=" + std::to_string((2 * i + 1) * band);
            }
            auto f = luma_frame(W, H, graph);
            ASSERT_FALSE(f.empty());
            for (std::size_t i = 0; i < texts.size(); ++i) {
                SCOPED_TRACE((font ? font->string() : "default face") + " / " + texts[i] + " / " +
                             std::to_string(size));
                std::uint32_t y = 2 * static_cast<std::uint32_t>(i) * band;
                int a = right_ink(f, W, y, y + band), b = right_ink(f, W, y + band, y + 2 * band);
                // Without ink the result would be -1 and the width worked out from it meaningless.
                ASSERT_GE(a, 0);
                auto ours = render::drawtext_text_width(font, texts[i], size);
                ASSERT_TRUE(ours);
                // Any gap between the last ink and the end of the text's width is the same in both
                // bands, so it cancels. If the ink ends at 800 and at 2390, the width is 2400 -
                // 1590 = 810.
                EXPECT_EQ(int(*ours), int(W) - (b - a));
            }
        }
    }
}

namespace {

// The picture of a rendered file at `t` seconds as 8-bit luma rows.
std::vector<std::uint8_t> luma_at(const rt::fs::path& file, double t, std::uint32_t W, std::uint32_t H) {
    // The picture isn't scaled, so W and H must be the file's own size; with any other the byte
    // count doesn't match and the result is empty.
    auto r = platform::run_capture(rt::ffmpeg(), {"-v", "error", "-ss", std::to_string(t), "-i", file.string(),
                                                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_TRUE(r.ok() && r->status.success()) << file;
    if (!r.ok() || r->out.size() != std::size_t(W) * H) return {};
    return {r->out.begin(), r->out.end()};
}

// A position with a size, so x + w and y + h are one past the last column and row. A width of 0
// means nothing was found.
struct Rect {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

// The columns and rows that hold pixels passing `ink`; w = 0 when none do.
template <class Ink>
Rect ink_bounds(const std::vector<std::uint8_t>& f, std::uint32_t W, std::uint32_t H, Ink ink) {
    // The bounds start crossed over, with the low ones at the frame's size and the high ones at 0.
    // The first pixel that passes sets all four; if none does they stay crossed, which is the test
    // for an empty result.
    std::uint32_t x0 = W, y0 = H, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x)
            if (ink(f[y * W + x]))
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    if (x0 > x1) return {};
    // The high bounds are the last pixels that passed, hence the + 1: ink in columns 5 to 9 is 5
    // wide.
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// A project of one flat grey photo held for `ms`, with no end fade, for text to be drawn over.
project::Project grey_photo_project(const rt::TempDir& dir, std::uint64_t ms) {
    // The project holds this file's path, so the folder has to live until the render is done.
    auto grey = dir / "grey.png";
    rt::make_lavfi(grey, {"color=c=0x808080:s=320x180:d=1"}, {"-frames:v", "1"});
    auto p = rt::make_project();
    // An end fade would darken the last frames, and the luma limits used to tell text, box and
    // photo apart would no longer hold there.
    p.settings.end_fade_ms = std::nullopt;
    p.media_pool = {rt::item("g", grey.string(), "photo", 0)};
    p.timeline.video_track = {rt::clip("g", 0, ms)};
    return p;
}

}  // namespace

TEST(TextFit, LongTitleAndNameStayInsideEveryPresetsFrameAndBar) {
    rt::TempDir dir("fit");
    auto p = grey_photo_project(dir, 800);
    // As the text panel adds them: an extra-large title and a large lower third.
    auto title = rt::text_clip("title", "Anna & Benjamin's Wedding Day, June 2026", 0, 300);
    title.payload->font_size = project::FontSize::named("xlarge");
    title.payload->font_slug = "playfair-display";  // its bundled file when there is one, else the default face
    auto name = rt::text_clip("lower_third", "Dr. Maximilian von Hohenberger", 400, 400);
    name.payload->subtitle = "Father of the bride and best man";
    name.payload->font_size = project::FontSize::named("large");
    p.timeline.fx_track = {title, name};
    // These lengths keep the texts long enough to need fitting. A shorter wording would pass
    // without trying it.
    ASSERT_EQ(title.payload->text.size(), 40u);
    ASSERT_EQ(name.payload->text.size(), 30u);

    // These four ids are the whole preset list at present. They are written out by hand, so a new
    // preset is covered only once it is added here.
    for (const char* id : {"youtube_1080p", "youtube_4k", "reels_1080p", "prores_422_1080p"}) {
        SCOPED_TRACE(id);
        const auto preset = *render::find_preset(id);
        const std::uint32_t W = preset.width, H = preset.height;
        rt::Recorder rec;
        auto out = dir / (std::string(id) + "." + preset.container);
        auto rid = render::render_start(rec, {p, id, out.string()});
        ASSERT_TRUE(rid.ok()) << rid.error();
        // The render runs on after its start returns an id. The file may be read only once the
        // closing event has come and carries no error.
        auto done = rec.wait_done(rid.value());
        ASSERT_FALSE(done.is_null());
        ASSERT_TRUE(done["error"].is_null()) << done["error"];

        // The title's white ink keeps clear of the frame's edge columns, and still spans most of it.
        auto f = luma_at(out, 0.15, W, H);
        ASSERT_FALSE(f.empty());
        // A fortieth of the width: 48 px at 1920 and 27 at 1080.
        std::uint32_t edge = W / 40;
        // The title's own box fills the frame with near-black, so the grey photo can't pass for
        // ink here.
        auto ink = ink_bounds(f, W, H, [](std::uint8_t v) { return v > 128; });
        EXPECT_GE(ink.x, edge);
        EXPECT_LE(ink.x + ink.w, W - edge);
        // The lower bound catches text shrunk far more than needed, which the edge checks alone
        // would let through: at 1920 the ink must be wider than 1344.
        EXPECT_GT(ink.w, W * 7 / 10);

        // The name's and role's dark ink lies inside the bar the plan draws.
        auto part = render::build_text_overlays({name}, preset, {}, "v").parts.at(0);
        Rect bar;
        // The bar is read from the plan because its place and size differ from preset to preset.
        // All four numbers must be read, or the checks below would compare with zeros.
        ASSERT_EQ(std::sscanf(part.c_str(), "[v]drawbox=x=%u:y=%u:w=%u:h=%u", &bar.x, &bar.y, &bar.w, &bar.h), 4)
            << part;
        f = luma_at(out, 0.6, W, H);
        ASSERT_FALSE(f.empty());
        // The letters are darker than both the light bar and the mid-grey photo, so a limit of 80
        // picks out the letters alone.
        auto dark = ink_bounds(f, W, H, [](std::uint8_t v) { return v < 80; });
        ASSERT_GT(dark.w, 0u);
        EXPECT_GE(dark.x, bar.x);
        EXPECT_GE(dark.y, bar.y);
        EXPECT_LE(dark.x + dark.w, bar.x + bar.w);
        EXPECT_LE(dark.y + dark.h, bar.y + bar.h);
        EXPECT_GT(dark.w, bar.w * 3 / 5);
    }
}

// A colour is taken only as "#" with six or eight characters after it, white space around it
// dropped and the digits' case kept. Anything else gives the caller's fallback, so a character
// such as ";" can't get into the filter graph through a colour.
TEST(TextSupport, Colours) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {{"#ffffff", "0xffffff"},
                 {"  #E8B86B ", "0xE8B86B"},
                 {"#00000080", "0x000000@0.502"},
                 {"#000000zz", "0x000000@1.000"},
                 {"#000000+5", "0x000000@0.020"},
                 {"#gggggg", "D"},
                 {"#12;4ab", "D"},
                 {"white", "D"},
                 {"#fff", "D"},
                 {"ffffff", "D"},
                 {"", "D"}};
    // The last two characters are the opacity over 255: 80 gives 0.502, and "+5" is read as 5,
    // giving 0.020. If they can't be read the colour stays and is fully opaque.
    for (const auto& c : cases) EXPECT_EQ(render::css_color_to_ffmpeg(c.in, "D"), c.want) << c.in;
}

TEST(TextSupport, FontFiles) {
    rt::TempDir a("fa"), b("fb");
    auto touch = [](const rt::fs::path& p) { std::ofstream(p) << "x"; };
    touch(a / "inter.otf");
    touch(a / "inter.ttf");
    rt::fs::create_directory(a / "serif.ttf");
    touch(a / "serif.otf");
    touch(b / "inter.ttf");
    touch(b / "only-b.ttf");
    rt::EnvVar fonts("VORN_FONTS_DIR", a.path.string());
    // The slug is trimmed, and the .ttf is chosen though an .otf of the same name lies beside it.
    EXPECT_EQ(render::find_font_file(" inter "), a / "inter.ttf");
    EXPECT_EQ(render::find_font_file("serif"), a / "serif.otf");  // a folder named like a font is not one
    // A slug is a bare file name: separators of either kind and ".." are refused, so it can't lead
    // out of the font folders.
    for (auto bad : {"../x", "a/b", "a\\b", "a..b", "  "}) EXPECT_FALSE(render::find_font_file(bad)) << bad;
    // No file means an empty option, not an error, and drawtext is left to pick its own face.
    EXPECT_EQ(render::fontfile_option("nope-such-font"), "");
    // The system fonts (fonts-dejavu-core) are found in their sub-folders.
    EXPECT_TRUE(render::find_font_file("DejaVuSans"));

    rt::fs::path quoted = a / "it's, [odd];.ttf";
    touch(quoted);
    // The quote, comma, brackets and semicolon in this name have a meaning in a filter graph, so
    // the path must go through the same quoting as text does.
    EXPECT_EQ(render::fontfile_option("it's, [odd];"), ":fontfile=" + render::quote_filter_value(quoted.string()));
}

TEST(TextSupport, EveryBuiltInFontShipsBesideTheProgram) {
    // After a build: each catalog slug has its TrueType file, with its licence, in the program's
    // fonts folder, and the file covers Latin and Latin Extended (fontconfig's view of its cmap).
    rt::EnvVar no_override("VORN_FONTS_DIR", std::nullopt);
    const auto folder = platform::program_dir() / "fonts";
    // Reads a charset written as hex numbers and ranges with spaces between. In "20-7e a0-17f" the
    // letter é, e9, falls in the second range; an entry without a dash covers just its own number.
    auto covered = [](const std::string& charset, char32_t c) {
        std::istringstream in(charset);
        for (std::string range; in >> range;) {
            auto dash = range.find('-');
            auto lo = std::stoul(range.substr(0, dash), nullptr, 16);
            auto hi = dash == std::string::npos ? lo : std::stoul(range.substr(dash + 1), nullptr, 16);
            if (c >= lo && c <= hi) return true;
        }
        return false;
    };
    for (const auto& font : fonts::builtin_catalog().fonts) {
        auto file = render::find_font_file(font.slug);
        ASSERT_TRUE(file) << font.slug;
        // Finding a file isn't enough: a copy from the system's fonts would satisfy the search, so
        // the path must be the one beside the program.
        EXPECT_EQ(*file, folder / (font.slug + ".ttf"));
        std::ifstream licence(folder / (font.slug + ".LICENSE.txt"));
        // A missing licence file leaves the text empty, and the search for the licence's title
        // then fails.
        std::string text((std::istreambuf_iterator<char>(licence)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("SIL OPEN FONT LICENSE"), std::string::npos) << font.slug;
        auto q = platform::run_capture("fc-query", {"-f", "%{family[0]}\n%{charset}\n", file->string()});
        ASSERT_TRUE(q && q->status.success()) << font.slug;
        // The query prints the family on the first line and the charset after it, so the first
        // line break separates the two.
        auto nl = q->out.find('\n');
        // Compares just the start of the family, so a longer family name that begins with the
        // catalog's name also passes.
        EXPECT_EQ(q->out.substr(0, font.name.size()), font.name) << q->out.substr(0, nl);
        const std::string charset = q->out.substr(nl + 1);
        // A, é, ł, ő, ş, ž: Basic Latin, Latin-1, Latin Extended-A.
        for (char32_t c : {U'A', U'z', U'&', U'\u00e9', U'\u0142', U'\u0151', U'\u015f', U'\u017e'})
            EXPECT_TRUE(covered(charset, c)) << font.slug << " lacks U+" << std::hex << static_cast<unsigned>(c);
    }
}

TEST(FfmpegLocation, SearchOrderAndSkipSwitch) {
    {
        // A value of nothing but spaces counts as not set.
        rt::EnvVar v("VORN_FFMPEG", "   ");
        EXPECT_NE(platform::locate_ffmpeg(), "   ");
    }
    {
        rt::EnvVar v("VORN_FFMPEG", " /opt/x/ffmpeg");
        // Any other value is used exactly as written, its leading space included, because a path
        // may hold spaces.
        EXPECT_EQ(platform::locate_ffmpeg(), " /opt/x/ffmpeg");
    }
    {
        rt::EnvVar v("VORN_FFMPEG", std::nullopt);
        EXPECT_EQ(platform::locate_ffmpeg(), "ffmpeg");
    }
    // The switch is trimmed but matched by case: " yes " turns it on, "Yes" does not.
    for (auto [v, want] : {std::pair{" yes ", true}, {"1", true}, {"true", true}, {"Yes", false}, {"0", false}}) {
        rt::EnvVar e("VORN_RENDER_SKIP_TEXT", std::string(v));
        EXPECT_EQ(render::render_skip_text_enabled(), want) << v;
    }
    std::string listing =
        " ... drawbox           V->V       Draw a colored box.\r\n"
        " T.C drawtext          V->V       Draw text.\r\n";
    // The name is looked for in its own column, after the flags, and a line ending of "\r\n" does
    // no harm. A line holding the bare name has no flags before it and doesn't count.
    EXPECT_TRUE(platform::listing_offers(listing, "drawtext"));
    EXPECT_FALSE(platform::listing_offers("drawtext\n", "drawtext"));
}

TEST(FfmpegLocation, FilterCheckFailuresCountAsMissing) {
    rt::TempDir d("fc");
    // The script lists drawtext but then exits with 1. Output from a run that failed isn't
    // believed, so the filter is reported missing all the same.
    auto script = rt::write_script(d / "ffmpeg", "#!/bin/sh\necho ' T.C drawtext V->V Draw text.'\nexit 1\n");
    rt::EnvVar v("VORN_FFMPEG", script.string());
    EXPECT_EQ(platform::missing_ffmpeg_filters(), std::vector<std::string>{"drawtext"});
    rt::EnvVar none("VORN_FFMPEG", (d / "absent").string());
    // A program that can't be started gives the same answer as one that fails, so callers have one
    // case to handle.
    EXPECT_EQ(platform::missing_ffmpeg_filters(), std::vector<std::string>{"drawtext"});
}

// ffmpeg gives microseconds under both out_time_us and out_time_ms, so 2000 is 2 ms for either
// key, and 999 is cut to 0.
TEST(RenderProgressLines, Parse) {
    using K = render::ProgressLine::Kind;
    struct Case {
        const char* line;
        K kind;
        std::uint64_t ms;
    } cases[] = {{"out_time_us=2000", K::OutTime, 2}, {"out_time_us=999", K::OutTime, 0},
                 {"out_time_ms=2000", K::OutTime, 2}, {"  out_time_us = +5000000 ", K::OutTime, 5000},
                 {"out_time_us=N/A", K::Other, 0},    {"out_time_us=-5", K::Other, 0},
                 {"out_time_us=", K::Other, 0},       {"out_time_us=99999999999999999999", K::Other, 0},
                 {"progress=end", K::End, 0},         {"progress=continue", K::Other, 0},
                 {"frame=12", K::Other, 0},           {"no equals", K::Other, 0}};
    for (const auto& c : cases) {
        auto p = render::parse_progress_line(c.line);
        // Negative, empty, "N/A" and too large a number give Other, not an OutTime of 0, so a
        // reader of the kind can't mistake them for a run back at its start.
        EXPECT_EQ(p.kind, c.kind) << c.line;
        EXPECT_EQ(p.ms, c.ms) << c.line;
    }
    // The frames a run has made, which tell a finished run's length without probing its file.
    EXPECT_EQ(render::progress_frames("frame=12"), 12u);
    EXPECT_EQ(render::progress_frames(" frame = 7 "), 7u);
    // No frame count is told apart from a count of 0: text, a sign, an overflow or another key
    // gives an empty result.
    for (const char* line : {"frame=N/A", "frame=", "frame=-1", "fps=12", "frame=99999999999999999999", "frame"})
        EXPECT_FALSE(render::progress_frames(line)) << line;
}

TEST(RenderProgressLines, ErrorTailKeepsTheEnd) {
    render::ErrorTail tail(100);
    for (int i = 0; i < 50; ++i) tail.add_line("warning line " + std::to_string(i));
    tail.add_line("Error: the real cause");
    // The error line takes 22 characters with its line break and the latest warnings 16 each, so
    // at most four warnings fit beside it: 22 + 4 * 16 = 86, and a fifth would make 102.
    EXPECT_LE(tail.text().size(), 100u);
    EXPECT_EQ(tail.text().substr(tail.text().size() - 22), "Error: the real cause\n");
    EXPECT_EQ(tail.text().rfind("warning line ", 0), 0u);  // starts at a whole line
    render::ErrorTail one(10);
    one.add_line(std::string(30, 'x'));
    // A single line longer than the limit is cut down to it, not dropped, so something of the
    // message is left.
    EXPECT_EQ(one.text().size(), 10u);
}

TEST(RenderPresets, ListAndJson) {
    auto list = render::render_presets();
    ASSERT_EQ(list.size(), 4u);
    // The keys keep a fixed order, and a bitrate the preset doesn't have is written as null
    // instead of being left out.
    EXPECT_EQ(json::to_compact(list.back()),
              "{\"id\":\"prores_422_1080p\",\"label\":\"ProRes 422 1080p (mastering)\",\"container\":\"mov\","
              "\"video_codec\":\"prores_ks\",\"video_bitrate_kbps\":null,\"audio_codec\":\"pcm_s16le\","
              "\"audio_bitrate_kbps\":1536,\"width\":1920,\"height\":1080,\"fps\":30,\"allows_hwaccel\":false}");
    EXPECT_EQ(list[0].id, "youtube_1080p");
    EXPECT_EQ(list[2].width, 1080u);
    EXPECT_EQ(list[2].height, 1920u);
    // Ids must match exactly; neither case nor spaces around them are forgiven.
    for (auto id : {"YouTube_1080p", " youtube_1080p", "youtube_1080p "}) EXPECT_FALSE(render::find_preset(id)) << id;
    EXPECT_EQ(json::to_compact(render::RenderProgress{"r", 5, 10, false, std::nullopt}),
              "{\"render_id\":\"r\",\"out_time_ms\":5,\"total_ms\":10,\"done\":false,\"error\":null}");
}

TEST(RenderRequestReader, ObjectAndPositionalForms) {
    auto project = nlohmann::json::parse(json::to_compact(rt::make_project()));
    // In the object form fields go by name, and an unknown one such as "extra" is ignored.
    auto r = render::read_render_request_value(
        {{"project", project}, {"preset_id", "youtube_4k"}, {"out_path", "/o.mp4"}, {"extra", 1}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->preset_id, "youtube_4k");
    // In the array form the place decides: project, preset id, output path, and exactly three of
    // them.
    r = render::read_render_request_value(nlohmann::json::array({project, "reels_1080p", "/o.mp4"}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->out_path, "/o.mp4");
    struct Bad {
        nlohmann::json v;
        const char* want;
    } bad[] = {
        {nlohmann::json::array({project, "x"}), "invalid length 2, expected struct RenderRequest with 3 elements"},
        {nlohmann::json::array({project, "x", "y", "z"}), "invalid length 4, expected fewer elements in array"},
        {{{"project", project}, {"out_path", "/o"}}, "missing field `preset_id`"},
        {"text", "invalid type: string \"text\", expected struct RenderRequest"},
    };
    for (const auto& b : bad) {
        auto e = render::read_render_request_value(b.v);
        ASSERT_FALSE(e.ok()) << b.want;
        // The whole message is compared, so any change of wording shows up here.
        EXPECT_EQ(e.error(), b.want);
    }
}

TEST(TextFit, BoxedCaptionsSitCentredInTheirBoxByTheFontsLine) {
    // Captions on a strong box over grey, rendered for real, three to a position: every one keeps
    // the box clear above and below its letters, and all rest on one baseline (read off their
    // first letter) whatever their ink. The third ends in a box-drawing bar, whose ink fills the
    // default face's line from its ascent to its descent: centred by that line, it leaves as much
    // of the box clear above as below.
    const std::vector<const char*> positions = {"bottom", "top", "center", "bottom_left", "top_right"};
    const std::vector<std::string> texts = {"Dancing Ag", "ace", "Dancing Ag \xE2\x94\x82"};
    rt::TempDir dir("boxed");
    // Five positions by three texts make 15 captions of 200 ms each, 3 s in all.
    const std::uint64_t slot = 200, n = positions.size() * texts.size();
    auto p = grey_photo_project(dir, slot * n);
    for (std::size_t i = 0; i < n; ++i) {
        // Clip i takes text i % 3 at position i / 3. Clip 7 is "ace" in the center, shown from
        // 1400 to 1600 ms, and its frame is read in the middle, at 1.5 s.
        auto c = rt::text_clip("caption", texts[i % texts.size()], i * slot, slot);
        c.payload->position = positions[i / texts.size()], c.payload->background = "strong";
        c.payload->font_size = project::FontSize::named("medium");
        p.timeline.fx_track.push_back(c);
    }
    const auto preset = *render::find_preset("youtube_1080p");
    // SZ must equal what "medium" comes to in a 1080 frame, as the limits below are worked out
    // from it.
    const std::uint32_t W = preset.width, H = preset.height, SZ = 51;
    rt::Recorder rec;
    auto out = dir / "captions.mp4";
    auto rid = render::render_start(rec, {p, "youtube_1080p", out.string()});
    ASSERT_TRUE(rid.ok()) << rid.error();
    auto done = rec.wait_done(rid.value());
    ASSERT_FALSE(done.is_null());
    ASSERT_TRUE(done["error"].is_null()) << done["error"];

    auto white = [](std::uint8_t v) { return v > 180; };
    int first_baseline = -1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string position = positions[i / texts.size()], text = texts[i % texts.size()];
        SCOPED_TRACE(position + " / " + text);
        auto f = luma_at(out, (i * slot + slot / 2) / 1000.0, W, H);
        ASSERT_FALSE(f.empty());
        // The box's rows, read in a column of the box that no text crosses.
        const std::uint32_t col = position.ends_with("_left") ? 1760 : 160;
        std::uint32_t box0 = H, box1 = 0;
        for (std::uint32_t y = 0; y < H; ++y)
            if (f[y * W + col] < 60) box0 = std::min(box0, y), box1 = y + 1;
        // With no dark row in the column the bounds stay at H and 0, and the check stops here.
        ASSERT_LT(box0, box1);
        EXPECT_EQ(box1 - box0, 81u);  // the box keeps its size: 1.6 of the text's
        auto ink = ink_bounds(f, W, H, white);
        ASSERT_GT(ink.w, 0u);
        // Signed, because ink that spills over the box gives a negative clearance, which unsigned
        // numbers would turn into a huge one that passes.
        int above = int(ink.y) - int(box0), below = int(box1) - int(ink.y + ink.h);
        // The first letter's lowest ink row: its baseline (a round letter dips a row below it).
        int baseline = -1;
        for (std::uint32_t y = ink.y; y < ink.y + ink.h; ++y)
            for (std::uint32_t x = ink.x; x < ink.x + SZ / 4; ++x)
                if (white(f[y * W + x])) baseline = int(y);
        std::printf("%-12s %-14s box rows %u..%u, ink rows %u..%u, clear above %d below %d, baseline row %d\n",
                    position.c_str(), i % texts.size() == 2 ? "Dancing Ag |" : text.c_str(), box0, box1 - 1, ink.y,
                    ink.y + ink.h - 1, above, below, baseline);
        // At least 6 px, 51 / 8, must stay clear on either side.
        EXPECT_GE(above, int(SZ) / 8);
        EXPECT_GE(below, int(SZ) / 8);
        if (i % texts.size() == 2) {
            EXPECT_LE(std::abs(above - below), 2);
        }
        // The first text of each position sets the baseline the other two are held to, so this
        // must come before the comparison.
        if (i % texts.size() == 0) first_baseline = baseline;
        EXPECT_LE(std::abs(baseline - first_baseline), 1);
    }
}
