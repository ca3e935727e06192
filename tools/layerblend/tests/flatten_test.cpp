// flatten, end to end through the built tool, against the independent
// model of oracle.h.
#include <gtest/gtest.h>

#include <cstring>

#include "oracle.h"
#include <layerblend/documents/png.h>
#include "tool_fixture.h"

namespace layerblend::cli::test {
namespace {

// Sanitizers keep freed memory for a while and add their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizers = true;
#else
constexpr bool kUnderSanitizers = false;
#endif
#else
constexpr bool kUnderSanitizers = false;
#endif

bool operator==(const Pixel32& a, const Pixel32& b) { return std::memcmp(&a, &b, 4) == 0; }

Image Layer(const std::map<std::string, std::vector<uint8_t>>& files, const std::string& name) {
    auto it = files.find(name);
    EXPECT_NE(it, files.end()) << name;
    return DecodePng(it->second, name, Limits{});
}

using FlattenTest = ToolTest;

// The example, as its generator describes it (stack.xml lists the same
// layers topmost first): the tool's picture must be exactly the model's.
TEST_F(FlattenTest, ExampleEqualsTheLibrarysBlendsAppliedDirectly) {
    const auto files = ReadZip(ExampleStack());
    ASSERT_FALSE(files.empty()) << ExampleStack();
    // The group "glow" at offset (100, 0): its canvas covers its visible
    // contents, rays (140 x 100 at 100,0) and haze (at 120,10).
    const Image glow = OracleComposite(100, 0, 140, 100,
                                       {{Layer(files, "data/rays.png"), 100, 0, LAYERBLEND_Addition},
                                        {Layer(files, "data/haze.png"), 120, 10, LAYERBLEND_SoftLight}});
    const Image want = OracleComposite(
        0, 0, 240, 160,
        {{Layer(files, "data/sky.png"), 0, 0, LAYERBLEND_Normal},
         {Layer(files, "data/sun.png"), 150, 20, LAYERBLEND_Screen},
         {Layer(files, "data/hills.png"), -20, 90, LAYERBLEND_Multiply},
         {OracleScaleAlpha(glow, 0.8f), 100, 0, LAYERBLEND_Overlay},
         {OracleScaleAlpha(Layer(files, "data/shadow.png"), 0.6f), 20, 125, LAYERBLEND_Subtract},
         {Layer(files, "data/tint.png"), 0, 0, LAYERBLEND_Color}});  // "note" is hidden

    const RunResult ora = RunTool({"flatten", ExampleStack(), "-o", Path("ora.png")});
    ASSERT_EQ(ora.status, 0) << ora.err;
    EXPECT_TRUE(SamePicture(LoadPng(Path("ora.png")), want));

    // The same stack unpacked into a directory gives the same file.
    for (const auto& [name, bytes] : files) WriteBytes(Path("garden/" + name), bytes);
    const RunResult dir = RunTool({"flatten", Path("garden"), "-o", Path("dir.png")});
    ASSERT_EQ(dir.status, 0) << dir.err;
    EXPECT_EQ(ReadBytes(Path("dir.png")), ReadBytes(Path("ora.png")));
}

// A layer at the top of the image is at the top of the PNG, and a layer's
// own top row stays its top row.
TEST_F(FlattenTest, OutputIsUpright) {
    const Pixel32 red{255, 0, 0, 255}, blue{0, 0, 255, 255}, none{0, 0, 0, 0};
    Image twoRows(3, 2);
    for (int32_t x = 0; x < 3; ++x) twoRows.At(x, 0) = red, twoRows.At(x, 1) = blue;
    const std::string stack = MakeStackDir("s", R"(<image w="3" h="7"><stack>
        <layer src="bottom.png" x="0" y="4"/>
        <layer src="top.png" x="0" y="0"/>
      </stack></image>)", {{"top.png", Filled(3, 1, red)}, {"bottom.png", twoRows}});
    const RunResult r = RunTool({"flatten", stack, "-o", Path("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Image out = LoadPng(Path("out.png"));
    ASSERT_EQ(out.width, 3);
    ASSERT_EQ(out.height, 7);
    const Pixel32 rows[7] = {red, none, none, none, red, blue, none};
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_TRUE(out.At(x, y) == rows[y]) << "pixel " << x << "," << y;
}

// Layers partly outside the image are cut off, the uncovered rest of the
// image stays empty, and a layer wholly outside changes nothing.
TEST_F(FlattenTest, CropsAndPadsToTheImage) {
    Image gradient(6, 5);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) gradient.At(x, y) = {uint8_t(40 * x), uint8_t(50 * y), 90, uint8_t(100 + 30 * x)};
    const std::string stack = MakeStackDir("s", R"(<image w="5" h="4"><stack>
        <layer src="far.png" x="1000" y="-1000" composite-op="svg:difference"/>
        <layer src="g.png" x="2" y="-2" composite-op="svg:multiply"/>
        <layer src="g.png" x="-3" y="1"/>
      </stack></image>)", {{"g.png", gradient}, {"far.png", Filled(9, 9, {1, 2, 3, 4})}});
    const RunResult r = RunTool({"flatten", stack, "-o", Path("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Image want = OracleComposite(0, 0, 5, 4, {{gradient, -3, 1, LAYERBLEND_Normal}, {gradient, 2, -2, LAYERBLEND_Multiply}});
    EXPECT_TRUE(SamePicture(LoadPng(Path("out.png")), want));
}

// A group's canvas covers only its contents inside the image: a member
// wholly outside widens nothing. (The group's empty pixels still go through
// its blend, which shifts a faint backdrop, so the extent shows.)
TEST_F(FlattenTest, GroupCanvasCoversItsContentsInsideTheImage) {
    const Image faint = Filled(12, 6, {1, 2, 4, 7});
    Image dot(2, 2);
    dot.At(0, 0) = {200, 10, 10, 255};
    const std::string stack = MakeStackDir("s", R"(<image w="12" h="6"><stack>
        <stack>
          <layer src="dot.png" x="500" y="2"/>
          <layer src="dot.png" x="3" y="1"/>
          <layer src="dot.png" x="-1" y="-40"/>
        </stack>
        <layer src="faint.png"/>
      </stack></image>)", {{"faint.png", faint}, {"dot.png", dot}});
    const RunResult r = RunTool({"flatten", stack, "-o", Path("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Image group = OracleComposite(3, 1, 2, 2, {{dot, 3, 1, LAYERBLEND_Normal}});
    const Image want = OracleComposite(0, 0, 12, 6, {{faint, 0, 0, LAYERBLEND_Normal}, {group, 3, 1, LAYERBLEND_Normal}});
    EXPECT_TRUE(SamePicture(LoadPng(Path("out.png")), want));
}

// Groups nest, hidden ones are skipped, a group offset moves its
// contents, and an unsupported op with --unknown-op=normal is Normal.
TEST_F(FlattenTest, NestedGroupsHiddenNodesAndUnknownOps) {
    Image a(4, 4), b(3, 2);
    for (int32_t i = 0; i < 16; ++i) a.pixels[size_t(i)] = {uint8_t(16 * i), 200, uint8_t(255 - 9 * i), uint8_t(60 + 12 * i)};
    for (int32_t i = 0; i < 6; ++i) b.pixels[size_t(i)] = {250, uint8_t(40 * i), 30, uint8_t(255 - 30 * i)};
    const std::string stack = MakeStackDir("s", R"(<image w="8" h="6"><stack>
        <layer src="b.png" x="0" y="0" visibility="hidden"/>
        <stack x="1" y="1" composite-op="svg:hard-light" opacity="0.5">
          <stack x="2" y="0" composite-op="svg:dst-in">
            <layer src="b.png" x="1" y="1" composite-op="svg:luminosity"/>
          </stack>
          <stack visibility="hidden"><layer src="a.png"/></stack>
          <layer src="a.png" x="0" y="1" composite-op="layerblend:divide"/>
        </stack>
        <layer src="a.png" x="3" y="2" composite-op="svg:color-burn" opacity="0.25"/>
      </stack></image>)", {{"a.png", a}, {"b.png", b}});

    const RunResult refused = RunTool({"flatten", stack, "-o", Path("out.png")});
    EXPECT_EQ(refused.status, 65);
    EXPECT_NE(refused.err.find("svg:dst-in"), std::string::npos) << refused.err;

    const RunResult r = RunTool({"flatten", stack, "-o", Path("out.png"), "--unknown-op=normal"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Inner group: b at (1+2+1, 1+0+1) = (4, 2), its canvas exactly b's rectangle.
    const Image inner = OracleComposite(4, 2, 3, 2, {{b, 4, 2, LAYERBLEND_Luminosity}});
    // Outer group: a at (1, 2) and the inner group at (4, 2): canvas (1, 2, 6, 4).
    const Image outer = OracleComposite(1, 2, 6, 4, {{a, 1, 2, LAYERBLEND_Divide}, {inner, 4, 2, LAYERBLEND_Normal}});
    const Image want = OracleComposite(0, 0, 8, 6,
                                       {{OracleScaleAlpha(a, 0.25f), 3, 2, LAYERBLEND_ColorBurn},
                                        {OracleScaleAlpha(outer, 0.5f), 1, 2, LAYERBLEND_HardLight}});
    EXPECT_TRUE(SamePicture(LoadPng(Path("out.png")), want));
}

// The picture does not depend on the thread count or the compression; the
// file does not depend on the thread count.
TEST_F(FlattenTest, ThreadsAndCompressionKeepThePicture) {
    ASSERT_EQ(RunTool({"flatten", ExampleStack(), "-o", Path("default.png")}).status, 0);
    const Image want = LoadPng(Path("default.png"));
    for (const char* threads : {"1", "3", "16"}) {
        const std::string out = Path(std::string("t") + threads + ".png");
        const RunResult r = RunTool({"flatten", ExampleStack(), "-o", out, "--threads", threads});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadBytes(out), ReadBytes(Path("default.png"))) << threads << " threads";
    }
    for (const char* level : {"fast", "small"}) {
        const std::string out = Path(std::string(level) + ".png");
        const RunResult r = RunTool({"flatten", ExampleStack(), "-o", out, "--compression", level, "--threads", "2"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(SamePicture(LoadPng(out), want)) << level;
    }
    EXPECT_LT(ReadBytes(Path("small.png")).size(), ReadBytes(Path("fast.png")).size());
}

TEST_F(FlattenTest, TimeReportsThePhasesThreadsAndPeakMemory) {
    const RunResult r = RunTool({"flatten", ExampleStack(), "-o", Path("out.png"), "--time", "--threads", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = 0;
    for (const char* part : {"layerblend flatten: read ", " ms, flatten ", " ms (threads' time: decode ", " ms, composite ",
                             " ms, encode ", " ms), 3 threads, memory need ", " MiB, peak memory ", " MiB\n"}) {
        const size_t found = r.err.find(part, at);
        ASSERT_NE(found, std::string::npos) << "'" << part << "' in " << r.err;
        at = found;
    }
}

// Memory holds a few bands of every layer: forty layers of the image's
// size need about what ten do (the thirty more add their readers' state
// and less than four layers' pixels), and far less than all forty.
// (Sanitizers keep freed memory for a while and add their own, so the
// figures mean nothing there.)
TEST_F(FlattenTest, PeakMemoryDoesNotGrowWithTheNumberOfLayers) {
    if (kUnderSanitizers) GTEST_SKIP() << "resident memory is not comparable under sanitizers";
    Image grain(1024, 1024);
    for (size_t i = 0; i < grain.pixels.size(); ++i)
        grain.pixels[i] = {uint8_t(i * 7 >> 4), uint8_t(i >> 9), uint8_t(i * 13), uint8_t(128 + (i & 63))};
    auto peak = [&](int layers) {
        std::string xml = R"(<image w="1024" h="1024"><stack>)";
        for (int i = 0; i < layers; ++i)
            xml += std::string("<layer src=\"g.png\" composite-op=\"") + (i % 2 ? "svg:screen" : "svg:src-over") + "\"/>";
        const std::string stack = MakeStackDir("s" + std::to_string(layers), xml + "</stack></image>", {{"g.png", grain}});
        const RunResult r = RunTool({"flatten", stack, "-o", Path("out.png"), "--time", "--threads", "4"});
        EXPECT_EQ(r.status, 0) << r.err;
        const size_t at = r.err.find("peak memory ");
        EXPECT_NE(at, std::string::npos) << r.err;
        return at == std::string::npos ? 0 : std::stoll(r.err.substr(at + 12));
    };
    const int64_t ten = peak(10), forty = peak(40);
    const int64_t layerMiB = 4;
    EXPECT_LE(forty, ten + 4 * layerMiB) << "MiB";
    EXPECT_LT(forty, 20 * layerMiB) << "MiB, with forty layers of " << layerMiB << " MiB";
}

// A memory limit below what the plan would take by itself gives thinner
// bands, fewer at once, and the same file.
TEST_F(FlattenTest, AMemoryLimitGivesThinnerBandsAndTheSameFile) {
    const RunResult roomy = RunTool({"flatten", ExampleStack(), "-o", Path("roomy.png"), "--time", "--threads", "2"});
    ASSERT_EQ(roomy.status, 0) << roomy.err;
    const RunResult tight =
        RunTool({"flatten", ExampleStack(), "-o", Path("tight.png"), "--time", "--threads", "2", "--max-memory", "10"});
    ASSERT_EQ(tight.status, 0) << tight.err;
    const auto need = [](const std::string& err) {
        const size_t at = err.find("memory need ");
        return at == std::string::npos ? int64_t(-1) : int64_t(std::stoll(err.substr(at + 12)));
    };
    EXPECT_LE(need(tight.err), 10) << tight.err;
    EXPECT_GT(need(roomy.err), 10) << roomy.err;
    EXPECT_EQ(ReadBytes(Path("tight.png")), ReadBytes(Path("roomy.png")));
}

// What a run holds at its peak, beyond what the program holds before it
// reads anything (a run on a tiny stack), stays within the memory the
// plan says it needs.
TEST_F(FlattenTest, PeakMemoryStaysWithinThePlansNeed) {
    if (kUnderSanitizers) GTEST_SKIP() << "resident memory is not comparable under sanitizers";
    Image grain(1536, 1536);
    for (size_t i = 0; i < grain.pixels.size(); ++i)
        grain.pixels[i] = {uint8_t(i * 7 >> 4), uint8_t(i >> 9), uint8_t(i * 13), uint8_t(128 + (i & 63))};
    std::string xml = R"(<image w="1536" h="1536"><stack>)";
    for (int i = 0; i < 6; ++i) xml += std::string("<layer src=\"g.png\" composite-op=\"svg:multiply\" y=\"") + std::to_string(i * 40) + "\"/>";
    const std::string stack = MakeStackDir("need", xml + "</stack></image>", {{"g.png", grain}});
    auto figures = [&](const std::string& path) {
        const RunResult r = RunTool({"flatten", path, "-o", Path("out.png"), "--time", "--threads", "4"});
        EXPECT_EQ(r.status, 0) << r.err;
        const size_t need = r.err.find("memory need "), peak = r.err.find("peak memory ");
        EXPECT_NE(need, std::string::npos) << r.err;
        EXPECT_NE(peak, std::string::npos) << r.err;
        if (need == std::string::npos || peak == std::string::npos) return std::pair<int64_t, int64_t>{0, 0};
        return std::pair<int64_t, int64_t>{std::stoll(r.err.substr(need + 12)), std::stoll(r.err.substr(peak + 12))};
    };
    const auto [tinyNeed, program] = figures(ExampleStack());
    const auto [need, peak] = figures(stack);
    EXPECT_GT(need, tinyNeed);
    EXPECT_LE(peak - program, need) << "MiB: the program alone holds " << program;
}

}  // namespace
}  // namespace layerblend::cli::test
