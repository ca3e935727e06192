// blend, sheet, info and the help texts, end to end through the built tool.
#include <gtest/gtest.h>

#include <cstring>

#include "oracle.h"
#include <layerblend/documents/png.h>
#include "tool_fixture.h"

namespace layerblend::cli::test {
namespace {

// The comparison is byte for byte, so the colour under a fully transparent pixel counts too. Sizes
// are compared first, and a mismatch ends the test before memcmp reads anything.
bool Same(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Pixel32)) == 0;
}

// Rows 0 and 1 are opaque and the rows below vary in alpha, so one picture covers both cases. The
// casts wrap modulo 256: at x 6, y 4 the alpha is 40 * 6 + 9 * 4 = 276, stored as 20.
Image Gradient(int32_t w, int32_t h, int seed) {
    Image image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image.At(x, y) = {uint8_t(seed + 23 * x), uint8_t(seed * 3 + 31 * y), uint8_t(x * y + seed),
                              uint8_t(y < 2 ? 255 : 40 * x + 9 * y)};
    return image;
}

using CommandsTest = ToolTest;

// Every mode name the command line accepts, with the source placed partly
// outside the backdrop.
TEST_F(CommandsTest, BlendPlacesTheSourceWithTheChosenMode) {
    const Image backdrop = Gradient(7, 5, 11), source = Gradient(4, 3, 170);
    WriteBytes(Path("b.png"), EncodePng(backdrop));
    WriteBytes(Path("s.png"), EncodePng(source));
    const struct {
        const char* name;
        int32_t mode;
    } modes[] = {{"svg:hard-light", LAYERBLEND_HardLight}, {"ColorDodge", LAYERBLEND_ColorDodge},
                 {"color-burn", LAYERBLEND_ColorBurn},     {"layerblend:subtract", LAYERBLEND_Subtract},
                 {"DIVIDE", LAYERBLEND_Divide},            {"svg:plus", LAYERBLEND_Addition},
                 {"luminosity", LAYERBLEND_Luminosity}};
    for (const auto& m : modes) {
        // At 5,-1 the 4x3 source spans columns 5 to 8 and rows -1 to 1, so it meets the 7x5
        // backdrop in columns 5 and 6 of rows 0 and 1 and is cut off above and to the right.
        const RunResult r = RunTool({"blend", m.name, Path("b.png"), Path("s.png"), "--at", "5,-1", "-o", Path("o.png")});
        // Each round writes the same o.png, so a failed run must end the test here, or the check
        // below could read the picture of the mode before.
        ASSERT_EQ(r.status, 0) << m.name << ": " << r.err;
        const Image want = OracleComposite(0, 0, 7, 5, {{backdrop, 0, 0, LAYERBLEND_Normal}, {source, 5, -1, m.mode}});
        EXPECT_TRUE(Same(LoadPng(Path("o.png")), want)) << m.name;
    }
}

TEST_F(CommandsTest, SheetIsAPngOfTheStatedSize) {
    const RunResult r = RunTool({"sheet", "-o", Path("modes.png"), "--time"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("decode"), std::string::npos);
    EXPECT_NE(r.err.find("composite"), std::string::npos);
    EXPECT_NE(r.err.find("encode"), std::string::npos);
    const Image sheet = LoadPng(Path("modes.png"));
    // Seven columns and three rows of 144x144 tiles: 8 + 7 * (144 + 8) = 1072 wide, 8 + 3 * (144 +
    // 26) = 518 high.
    EXPECT_EQ(sheet.width, 1072);
    EXPECT_EQ(sheet.height, 518);
    // The mode tiles differ from one another: each mode did something.
    auto tile = [&](int i) {
        // Tiles are counted row by row. Tile 9 is column 2 of row 1, so its corner is at x 8 + 2 *
        // 152 = 312, y 8 + 170 = 178.
        Image t(144, 144);
        for (int32_t y = 0; y < 144; ++y)
            for (int32_t x = 0; x < 144; ++x) t.At(x, y) = sheet.At(8 + (i % 7) * 152 + x, 8 + (i / 7) * 170 + y);
        return t;
    };
    // Tiles 0 and 1 are left out; the other 19 are compared in pairs.
    for (int i = 2; i < 21; ++i)
        for (int j = i + 1; j < 21; ++j) EXPECT_FALSE(Same(tile(i), tile(j))) << "tiles " << i << " and " << j;

    // With the person's own pictures, tiles take the backdrop's size.
    WriteBytes(Path("b.png"), EncodePng(Gradient(30, 20, 5)));
    WriteBytes(Path("s.png"), EncodePng(Gradient(10, 10, 99)));
    ASSERT_EQ(RunTool({"sheet", "--backdrop", Path("b.png"), "--source", Path("s.png"), "--at", "3,4", "-o",
                       Path("own.png")}).status, 0);
    const Image own = LoadPng(Path("own.png"));
    // The gaps stay as on the default sheet: 8 + 7 * 38 = 274 wide, and 8 + 3 * 46 = 146 high.
    EXPECT_EQ(own.width, 8 + 7 * (30 + 8));
    EXPECT_EQ(own.height, 8 + 3 * (20 + 26));
}

// The pictures the README shows are what the tool makes now (compared as
// pixels: another zlib may compress the same pixels differently).
TEST_F(CommandsTest, ReadmePicturesAreCurrent) {
    ASSERT_EQ(RunTool({"sheet", "-o", Path("modes.png")}).status, 0);
    EXPECT_TRUE(Same(LoadPng(Path("modes.png")), LoadPng(std::string(LAYERBLEND_SOURCE_DIR) + "/docs/modes.png")))
        << "docs/modes.png is stale: layerblend sheet -o docs/modes.png";
    ASSERT_EQ(RunTool({"flatten", ExampleStack(), "-o", Path("garden.png")}).status, 0);
    EXPECT_TRUE(Same(LoadPng(Path("garden.png")), LoadPng(std::string(LAYERBLEND_SOURCE_DIR) + "/docs/garden.png")))
        << "docs/garden.png is stale: layerblend flatten examples/garden.ora -o docs/garden.png";
}

TEST_F(CommandsTest, InfoListsTheLayersTopmostFirst) {
    const RunResult r = RunTool({"info", ExampleStack()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("image 240x160, 8 layers, 1 group"), std::string::npos) << r.out;
    const char* inOrder[] = {"note", "hidden", "tint", "svg:color", "shadow", "layerblend:subtract", "0.600",
                             "glow", "(group)", "svg:overlay", "  haze", "120", "  rays", "svg:plus",
                             "hills", "280x70", "-20", "sun", "sky", "240x160"};
    size_t at = 0;
    for (const char* word : inOrder) {
        // The search starts at the previous match, so each word must begin at or after the one
        // before it. The two spaces before haze and rays check that the group's members are
        // indented.
        const size_t found = r.out.find(word, at);
        ASSERT_NE(found, std::string::npos) << "'" << word << "' after offset " << at << " in\n" << r.out;
        at = found;
    }
}

// The progress line appears only on a terminal, for a stack of many
// layers, and is wiped before the run ends.
TEST_F(CommandsTest, ProgressOnATerminalOnly) {
    // Ten layers share one 3x3 picture on a 6x6 image, which fixes the last counters to expect:
    // layer 10/10 and row 6/6.
    std::string xml = "<image w=\"6\" h=\"6\"><stack>";
    for (int i = 0; i < 10; ++i) xml += "<layer src=\"a.png\" x=\"" + std::to_string(i % 3) + "\" composite-op=\"svg:screen\"/>";
    const std::string stack = MakeStackDir("s", xml + "</stack></image>", {{"a.png", Gradient(3, 3, 7)}});
    const RunResult plain = RunTool({"flatten", stack, "-o", Path("a.png")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    const RunResult tty = RunToolOnTerminal({"flatten", stack, "-o", Path("b.png")});
    ASSERT_EQ(tty.status, 0) << tty.err;
    EXPECT_NE(tty.err.find("layer 10/10 a.png"), std::string::npos) << tty.err;
    EXPECT_NE(tty.err.find("row 6/6"), std::string::npos) << tty.err;
    // These four bytes are a carriage return and the terminal sequence that erases to the end of
    // the line.
    EXPECT_EQ(tty.err.substr(tty.err.size() - 4), "\r\033[K");
    EXPECT_EQ(ReadBytes(Path("a.png")), ReadBytes(Path("b.png")));
}

TEST_F(CommandsTest, EveryCommandHasHelp) {
    for (const char* command : {"flatten", "blend", "sheet", "info", "extract"}) {
        const RunResult r = RunTool({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        // rfind with start 0 can match at offset 0 alone, so this is a prefix test: the usage line
        // comes first, on stdout.
        EXPECT_EQ(r.out.rfind(std::string("Usage: layerblend ") + command, 0), 0u) << r.out;
    }
    const RunResult top = RunTool({"--help"});
    EXPECT_EQ(top.status, 0);
    for (const char* command : {"flatten", "blend", "sheet", "info", "extract"})
        EXPECT_NE(top.out.find(command), std::string::npos);
    EXPECT_NE(RunTool({"blend", "-h"}).out.find("layerblend:divide"), std::string::npos);
}

}  // namespace
}  // namespace layerblend::cli::test
