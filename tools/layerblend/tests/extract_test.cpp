// layerblend extract end to end: each layer's PNG holds what the library
// decodes for it, cut to its pixels; each group's, its members flattened on
// their own; layers.json lists every node; file names are safe and unique;
// the directory appears whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>

#include <layerblend/documents/document.h>
#include <layerblend/documents/png.h>

#include "tool_fixture.h"

namespace layerblend::cli::test {
namespace {

using ExtractTest = ToolTest;

// The picture cut to the pixels whose alpha is not 0, and its corner.
Image Visible(const Image& image, int64_t& x, int64_t& y) {
    // The box starts inside out, so the first visible pixel sets all four sides. If there is none,
    // right stays -1, and the empty image is returned with x and y untouched.
    int32_t left = image.width, top = image.height, right = -1, bottom = -1;
    for (int32_t r = 0; r < image.height; ++r)
        for (int32_t c = 0; c < image.width; ++c)
            if (image.At(c, r).a) left = std::min(left, c), right = std::max(right, c), top = std::min(top, r),
                                  bottom = std::max(bottom, r);
    if (right < 0) return Image();
    Image out(right - left + 1, bottom - top + 1);
    for (int32_t r = 0; r < out.height; ++r)
        for (int32_t c = 0; c < out.width; ++c) out.At(c, r) = image.At(left + c, top + r);
    // x and y go in as the picture's position and come out as the cut's corner: a picture at x 10
    // whose first visible column is 3 gives 13.
    x += left;
    y += top;
    return out;
}

// layers.json's entries, in their order (the tree's listing order).
std::vector<std::string> EntriesOf(const std::string& json) {
    std::vector<std::string> out;
    // This is a text split, not a JSON parser: an entry runs from one path key to the next. A key
    // written before path would therefore be counted to the entry before.
    for (size_t at = json.find("\"path\": "); at != std::string::npos;) {
        const size_t next = json.find("\"path\": ", at + 1);
        out.push_back(json.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}

std::string Field(const std::string& entry, const std::string& key) {
    const size_t k = entry.find("\"" + key + "\": ");
    if (k == std::string::npos) return "missing";
    // The 4 stands for the key's two quotes, the colon and the space. The value is raw text up to
    // the next comma or line end, so strings keep their quotes and one with a comma would be cut
    // short.
    return entry.substr(k + key.size() + 4, entry.find_first_of(",\n", k) - k - key.size() - 4);
}

std::string Field(const std::string& json, const std::string& path, const std::string& key) {
    for (const std::string& e : EntriesOf(json))
        if (e.rfind("\"path\": \"" + path + "\"", 0) == 0) return Field(e, key);
    return "missing";
}

TEST_F(ExtractTest, LayersAndGroupsAsTheLibraryDrawsThem) {
    const std::string psd = PsdCase("rules/clipping.psd");
    const RunResult r = RunTool({"extract", psd, "-o", Path("out"), "--groups"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = ReadText(Path("out/layers.json"));
    const Document doc = Document::Open(psd);
    const Node tree = doc.Tree();
    int files = 0;
    const std::vector<std::string> entries = EntriesOf(json);
    // One index runs through the whole recursion: each node takes the next entry before its
    // members do, and siblings go from last to first.
    size_t next = 0;
    std::function<void(const Node&, bool)> check = [&](const Node& group, bool shown) {
        for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
            const Node& n = *it;
            // Visibility is inherited, so a visible layer in a hidden group is expected to be
            // listed as not visible.
            const bool visible = shown && n.visible;
            ASSERT_LT(next, entries.size());
            const std::string& entry = entries[next++];
            EXPECT_EQ(Field(entry, "path"), "\"" + n.path + "\"");
            const std::string file = Field(entry, "file");
            EXPECT_EQ(Field(entry, "visible"), visible ? "true" : "false") << n.path;
            int64_t x = 0, y = 0;
            Image want;
            if (visible && n.isGroup) {
                // The members alone, the group's mask applied, no opacity.
                Node alone = n;
                // These changes are made on a copy, so the tree being walked keeps its values. The
                // group's own opacity and mode then play no part in the expected picture.
                alone.opacity = 1.0f;
                alone.passThrough = false;
                alone.mode = LAYERBLEND_Multiply;
                Node root;
                root.children = {alone};
                OracleSource source;
                source.pixels = [&](const Node& l) { return doc.Pixels(l); };
                source.mask = [&](const Node& m) { return doc.MaskValues(m); };
                // The flattened picture covers the document from 0,0, so the corner found is
                // already in document coordinates. A layer's pixels start at its own n.x, n.y
                // instead.
                want = Visible(OracleFlatten(root, doc.width(), doc.height(), source), x, y);
            } else if (visible && (n.kind == NodeKind::Layer || n.kind == NodeKind::SolidFill)) {
                x = n.x, y = n.y;
                want = Visible(doc.Pixels(n), x, y);
            }
            // Nothing is expected for a hidden node, a node of another kind or a picture without a
            // visible pixel; the entry is still there, with file null.
            if (want.pixels.empty()) {
                EXPECT_EQ(file, "null") << n.path;
            } else {
                ++files;
                ASSERT_NE(file, "null") << n.path;
                EXPECT_TRUE(SamePicture(LoadPng(Path("out/" + file.substr(1, file.size() - 2))), want)) << n.path;
                EXPECT_EQ(Field(entry, "x"), std::to_string(x)) << n.path;
                EXPECT_EQ(Field(entry, "y"), std::to_string(y)) << n.path;
            }
            // Hidden groups are walked too, because their members have entries that must be taken
            // in turn.
            if (n.isGroup) check(n, visible);
        }
    };
    check(tree, true);
    // The one extra file is layers.json. A stray file, or two nodes sharing one name, would upset
    // the count.
    EXPECT_EQ(int(ListDirectory(Path("out")).size()), files + 1);
    EXPECT_EQ(Field(json, "clipped masked", "mode"), "\"Color\"");
    EXPECT_EQ(Field(json, "clipped masked", "clipped"), "true");
    EXPECT_EQ(Field(entries[entries.size() - 2], "fill"), "0.5882353");
}

// Names safe on every file system, unique without regard to case.
TEST_F(ExtractTest, SafeAndUniqueFileNames) {
    const char* names[] = {"a/b", "CON", " .dots. ", "Sky", "sky", "", "layers.json", "t*ab"};
    std::string xml = R"(<image w="4" h="4"><stack><stack name="g:1">)";
    std::map<std::string, Image> layers;
    for (size_t i = 0; i < std::size(names); ++i) {
        // The names go into the XML unescaped, so a new one must not hold a quote, an ampersand or
        // a less-than sign.
        xml += "<layer src=\"" + std::to_string(i) + ".png\" name=\"" + std::string(names[i]) + "\"/>";
        layers[std::to_string(i) + ".png"] = Filled(2, 2, Pixel32{9, 9, 9, 200});
    }
    const std::string stack = MakeStackDir("s", xml + "</stack></stack></image>", layers);
    ASSERT_EQ(RunTool({"extract", stack, "-o", Path("out")}).status, 0);
    // The group g:1 becomes the prefix g_1--, and without --groups it has no picture of its own.
    // The second of Sky and sky gets -2, as they would collide where case is ignored.
    EXPECT_EQ(ListDirectory(Path("out")),
              (std::vector<std::string>{"g_1--Sky.png", "g_1--_CON.png", "g_1--a_b.png", "g_1--dots.png",
                                        "g_1--layers.json.png", "g_1--sky-2.png", "g_1--t_ab.png", "g_1--unnamed.png",
                                        "layers.json"}));
    // A slash inside a name is escaped with a backslash, which JSON doubles; the slash between
    // group and layer stays plain.
    EXPECT_NE(ReadText(Path("out/layers.json")).find("\"path\": \"g:1/a\\\\/b\""), std::string::npos);
}

// A directory that is not an earlier extract is never replaced; an
// earlier extract is, whole; a failed run leaves nothing behind.
TEST_F(ExtractTest, TheDirectoryAppearsWholeOrNotAtAll) {
    std::filesystem::create_directories(Path("mine"));
    WriteText(Path("mine/notes.txt"), "keep");
    const RunResult refused = RunTool({"extract", ExampleStack(), "-o", Path("mine")});
    EXPECT_EQ(refused.status, 73);
    EXPECT_NE(refused.err.find("not an earlier output (no layers.json); not replaced"), std::string::npos) << refused.err;
    EXPECT_EQ(ListDirectory(Path("mine")), std::vector<std::string>{"notes.txt"});

    ASSERT_EQ(RunTool({"extract", PsdCase("rules/clipping.psd"), "-o", Path("out")}).status, 0);
    ASSERT_EQ(RunTool({"extract", ExampleStack(), "-o", Path("out")}).status, 0);
    // The second extract must not merge with the first: sky.png is there, and no clipped.png
    // remains beside it.
    EXPECT_TRUE(Exists(Path("out/sky.png")));
    EXPECT_FALSE(Exists(Path("out/clipped.png")));

    const RunResult bad = RunTool({"extract", PsdCase("bad/rle-row-overrun.psd"), "-o", Path("out")});
    EXPECT_EQ(bad.status, 65);
    EXPECT_TRUE(Exists(Path("out/sky.png")));
    // After the failed run the earlier output still stands, and listing the parent directory shows
    // that no temporary directory was left next to it.
    EXPECT_EQ(ListDirectory(dir_), (std::vector<std::string>{"mine", "out"}));
}

}  // namespace
}  // namespace layerblend::cli::test
