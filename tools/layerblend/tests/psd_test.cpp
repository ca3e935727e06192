// Photoshop documents, end to end through the built tool. Each document
// that make_psd_cases.py writes comes with an OpenRaster twin holding the
// same stack in the terms of stack.xml (masks folded into the PNGs' alpha,
// pass-through groups resolved): flattening either must give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include <layerblend/documents/document.h>
#include <layerblend/documents/png.h>

#include "tool_fixture.h"

namespace layerblend::cli::test {
namespace {

class PsdTest : public ToolTest {
protected:
    // Both flattened; the first failure, or the two pictures equal.
    void ExpectSameFlatten(const std::string& psd, const std::string& ora, const std::vector<std::string>& options = {}) {
        std::vector<std::string> args = {"flatten", psd, "-o", Path("psd.png")};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult a = RunTool(args);
        ASSERT_EQ(a.status, 0) << a.err;
        const RunResult b = RunTool({"flatten", ora, "-o", Path("ora.png")});
        ASSERT_EQ(b.status, 0) << b.err;
        EXPECT_TRUE(SamePicture(LoadPng(Path("psd.png")), LoadPng(Path("ora.png"))));
        EXPECT_EQ(ReadBytes(Path("psd.png")), ReadBytes(Path("ora.png")));
    }
};

class PsdTwinTest : public PsdTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PsdTwinTest, FlattensLikeItsOpenRasterTwin) {
    const std::string psd = PsdCase(std::string("twins/") + GetParam());
    const std::string ora = psd.substr(0, psd.rfind('.')) + ".ora";
    ExpectSameFlatten(psd, ora);
    // No warning, but the one that says 16-bit samples were converted.
    const std::string err = RunTool({"flatten", psd, "-o", Path("again.png")}).err;
    if (std::string(GetParam()).find("16") != std::string::npos)
        EXPECT_EQ(err, "layerblend flatten: warning: " + psd + ": 16-bit channels converted to 8 bits as round(v x 255 / "
                       "65535)\n");
    else
        EXPECT_EQ(err, "");
}

// Every blend key; every opacity byte; hidden layers and groups; colour
// under alpha 0; solid fills; fill opacity; 16-bit and greyscale samples;
// nested groups with their own modes; pass-through at full and partial
// opacity, nested and hidden; user masks inside, around and across their
// layers, disabled, empty, on an opaque layer; layers past every edge,
// wholly outside, empty and wider than a packed run; each compression and
// a mix per layer; layers without transparency; PSB forms of several.
const char* const kTwins[] = {
    "mode-norm.psd", "mode-mul.psd",  "mode-scrn.psd", "mode-over.psd", "mode-dark.psd", "mode-lite.psd",
    "mode-div.psd",  "mode-idiv.psd", "mode-hLit.psd", "mode-sLit.psd", "mode-diff.psd", "mode-smud.psd",
    "mode-hue.psd",  "mode-sat.psd",  "mode-colr.psd", "mode-lum.psd",  "mode-lddg.psd", "mode-fsub.psd",
    "mode-fdiv.psd", "opacities.psd", "opacity-sweep.psd", "hidden.psd",    "groups.psd",    "groups-psb.psb", "pass-through.psd",
    "masks.psd",     "masks-psb.psb", "edges.psd",     "compression.psd", "compression-psb.psb",
    "no-transparency.psd", "names.psd", "hidden-colour.psd", "solid-fills.psd", "fill-opacity.psd",
    "rgb16.psd", "rgb16-psb.psb", "rgb16-layer-info.psd", "grey.psd", "grey16.psd",
};

INSTANTIATE_TEST_SUITE_P(Cases, PsdTwinTest, ::testing::ValuesIn(kTwins), [](const auto& i) {
    std::string name = i.param;
    name = name.substr(0, name.rfind('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// The colour a layer keeps under alpha 0 (red, under Multiply) does not
// reach the Screen layer above it: the pixel is blue.
TEST_F(PsdTest, HiddenColourStaysHidden) {
    ASSERT_EQ(RunTool({"flatten", PsdCase("twins/hidden-colour.psd"), "-o", Path("a.png")}).status, 0);
    const Pixel32 p = LoadPng(Path("a.png")).At(5, 2);
    EXPECT_EQ((std::vector<int>{p.r, p.g, p.b, p.a}), (std::vector<int>{0, 0, 255, 255}));
}

// The model of the flatten's rules (oracle.h) drawn from the document's
// own layers and masks as the library decodes them.
Image ModelOf(const Document& doc, const Node& root) {
    OracleSource source;
    source.pixels = [&](const Node& n) { return doc.Pixels(n); };
    source.mask = [&](const Node& n) { return doc.MaskValues(n); };
    return OracleFlatten(root, doc.width(), doc.height(), source);
}

class PsdRuleTest : public PsdTest, public ::testing::WithParamInterface<const char*> {};

// Clipping groups (layer and group bases, a hidden base, clipped groups,
// an Invert among the clipped), masks on groups, pass-through groups below
// full opacity, Invert layers: drawn with no option and no warning, as
// the model draws them.
TEST_P(PsdRuleTest, FlattensAsTheModelOfItsRules) {
    const std::string psd = PsdCase(std::string("rules/") + GetParam() + ".psd");
    const RunResult r = RunTool({"flatten", psd, "-o", Path("a.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Document doc = Document::Open(psd);
    EXPECT_TRUE(SamePicture(LoadPng(Path("a.png")), ModelOf(doc, doc.Tree())));
}

INSTANTIATE_TEST_SUITE_P(Cases, PsdRuleTest,
                         ::testing::Values("clipping", "group-masks", "pass-through-opacity", "invert"),
                         [](const auto& i) {
                             std::string name = i.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

Node* Find(Node& group, const std::string& path) {
    for (Node& n : group.children) {
        if (n.path == path) return &n;
        if (Node* found = Find(n, path)) return found;
    }
    return nullptr;
}

// --hide and --show change visibility, --only draws one node alone at its
// place; a path that names nothing is a usage error.
TEST_F(PsdTest, VariantsByPath) {
    const std::string psd = PsdCase("rules/clipping.psd");
    const Document doc = Document::Open(psd);
    Node shown = doc.Tree();
    Find(shown, "group base")->visible = false;
    Find(shown, "hidden base")->visible = true;
    ASSERT_EQ(RunTool({"flatten", psd, "-o", Path("a.png"), "--hide", "group base", "--show=hidden base"}).status, 0);
    EXPECT_TRUE(SamePicture(LoadPng(Path("a.png")), ModelOf(doc, shown)));

    Node only = doc.Tree();
    Node alone = *Find(only, "group base/b2");
    only.children = {alone};
    ASSERT_EQ(RunTool({"flatten", psd, "-o", Path("b.png"), "--only", "group base/b2"}).status, 0);
    EXPECT_TRUE(SamePicture(LoadPng(Path("b.png")), ModelOf(doc, only)));

    const RunResult missing = RunTool({"flatten", psd, "-o", Path("c.png"), "--hide", "group base/b3"});
    EXPECT_EQ(missing.status, 64);
    EXPECT_NE(missing.err.find(": no layer or group 'group base/b3'"), std::string::npos) << missing.err;
    EXPECT_FALSE(Exists(Path("c.png")));
}

// The picture the file stores: with --merged, and by default for a
// document without layer records (RGB with transparency, greyscale, 16-bit
// raw samples), exactly the picture the writer stored.
TEST_F(PsdTest, StoredPicture) {
    Image want(20, 14);
    for (int32_t y = 0; y < 14; ++y)
        for (int32_t x = 0; x < 20; ++x)
            want.At(x, y) = {uint8_t(x * 13), uint8_t(y * 17), uint8_t(x * y), uint8_t((x + y) % 3 ? 255 : x * 20)};
    // Without layer records nothing says that a channel past the colours
    // is a transparency: those pictures are opaque.
    Image opaque = want;
    for (Pixel32& p : opaque.pixels) p.a = 255;
    Image grey = opaque;
    for (Pixel32& p : grey.pixels) p.g = p.b = p.r;
    // An OpenRaster file's mergedimage.png.
    const std::string xml = R"(<image w="20" h="14"><stack><layer src="a.png"/></stack></image>)";
    WriteOra(Path("stored.ora"), {{"stack.xml", std::vector<uint8_t>(xml.begin(), xml.end())},
                                  {"a.png", EncodePng(Filled(20, 14, Pixel32{1, 2, 3, 4}))},
                                  {"mergedimage.png", EncodePng(want)}});
    const std::string ora = Path("stored.ora");
    const struct {
        const char* file;
        std::vector<std::string> options;
        const Image& picture;
    } cases[] = {
        {"stored/layers.psd", {"--merged"}, want},
        {"stored/no-layers.psd", {}, opaque},
        {"stored/no-layers-raw16.psd", {}, opaque},
        {"stored/grey-no-layers.psd", {}, grey},
        {ora.c_str(), {"--merged"}, want},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"flatten", c.file[0] == '/' ? c.file : PsdCase(c.file), "-o", Path("a.png")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        EXPECT_TRUE(SamePicture(LoadPng(Path("a.png")), c.picture)) << c.file;
    }
}

TEST_F(PsdTest, ExampleFlattensLikeTheOpenRasterExample) {
    ExpectSameFlatten(std::string(LAYERBLEND_SOURCE_DIR) + "/examples/garden.psd", ExampleStack());
}

// The format is told by the file's first bytes, not by its name.
TEST_F(PsdTest, ContentDecidesTheFormat) {
    std::filesystem::copy_file(std::string(LAYERBLEND_SOURCE_DIR) + "/examples/garden.psd", Path("disguised.ora"));
    std::filesystem::copy_file(ExampleStack(), Path("disguised.psd"));
    ExpectSameFlatten(Path("disguised.ora"), Path("disguised.psd"));
}

// Refused by default, naming the layer and the feature; drawn without the
// features (the adjustment layer left out) under --ignore-unsupported,
// with one warning per feature.
TEST_F(PsdTest, UnsupportedFeaturesAreRefusedUnlessIgnored) {
    const std::string psd = PsdCase("ignore/features.psd");
    const RunResult refused = RunTool({"flatten", psd, "-o", Path("out.png")});
    EXPECT_EQ(refused.status, 65);
    // The topmost refusal, as info lists the layers.
    EXPECT_NE(refused.err.find("layer 'effects' (record 6): layer effects: not supported"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(Exists(Path("out.png")));

    ExpectSameFlatten(psd, PsdCase("ignore/features.ora"), {"--ignore-unsupported"});
    const RunResult r = RunTool({"flatten", psd, "-o", Path("out.png"), "--ignore-unsupported"});
    const std::string features[] = {"layer effects", "vector mask", "knockout", "gradient fill",
                                    "Levels adjustment layer"};
    for (const std::string& f : features) {
        const std::string line = "layerblend flatten: warning: " + psd + ": " + f + " ignored on 1 layer: ";
        EXPECT_NE(r.err.find(line), std::string::npos) << f << ": " << r.err;
    }
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), int(std::size(features))) << r.err;
}

// --unknown-op=normal composites an unknown blend key as Normal.
TEST_F(PsdTest, UnknownBlendKeyAsNormal) {
    const std::string psd = PsdCase("bad/unknown-blend-key.psd");
    EXPECT_EQ(RunTool({"flatten", psd, "-o", Path("a.png")}).status, 65);
    const RunResult r = RunTool({"flatten", psd, "-o", Path("a.png"), "--unknown-op=normal"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LoadPng(Path("a.png")).width, 20);
    // Drawn otherwise than the file means: one line says so.
    EXPECT_EQ(r.err, "layerblend flatten: warning: " + psd + ": unknown blend mode ignored on 1 layer: layer 'small' "
                     "(record 1) (flatten draws it as Normal)\n");
}

TEST_F(PsdTest, InfoListsLayersAndGroupsWithPhotoshopNames) {
    struct Want {
        const char* file;
        std::vector<std::string> parts;
        std::vector<std::string> options = {};
    };
    const Want wants[] = {
        {"rules/clipping.psd",
         {"record 14 (Invert)", "clipped masked", "Color         0.667             visible     clipped  9x9 at 0,0, "
          "outside 255", "0.784 fill 0.588", "group base", "8x9 at 9,3, outside 0"}},
        {"twins/solid-fills.psd", {"record 3 (solid fill)", "record 4 (solid fill)  20x14"}},
        {"bad/cmyk.psd", {"colour mode CMYK at 8 bits per channel (flatten refuses it", "small "}},
        {"twins/rgb16.psd", {"colour mode RGB at 16 bits per channel; stored picture 20x14 (RLE", "masked"}},
        // Not held to flatten's default limit: nothing is decoded.
        {"bad/layer-above-max-pixels.psd", {"small  record 1  20000x20000"}},
        {"stored/no-layers.psd", {"image 20x14, 0 layers", "no layers: flatten writes the stored picture"}},
        {"rules/group-masks.psd",
         {"\"path\": \"isolated/i2\"", "\"mode\": \"PassThrough\"", "\"outside\": 40", "\"opacity\": 0.7058824",
          "\"unsupported\": []"},
         {"--json"}},
        {"twins/pass-through.psd",
         {"image 20x14, 4 layers, 3 groups", "full ", "Pass Through  1.000    visible", "  f1 ", "Multiply",
          "    n1 ", "Exclusion", "hidden pass", "hidden"}},
        // Columns aligned by display width: the emoji takes two.
        {"twins/names.psd", {"\nname              src ", "\nÜnïcødé 🌿 layer  record 2  4x4"}},
        {"twins/edges.psd", {"empty ", "record 2  empty", "wide ", "320x3  -150  5"}},
        {"ignore/features.psd", {"record 6 (layer effects)", "record 2 (Levels adjustment layer)", "record 5 (vector mask)"}},
        {"twins/masks.psd", {"disabled, 4x4 at 12,0, outside 0", "empty, outside 128"}},
        {"bad/unknown-blend-key.psd", {"Dissolve ('diss') (unsupported)"}},
    };
    for (const Want& w : wants) {
        std::vector<std::string> args = {"info", PsdCase(w.file)};
        args.insert(args.end(), w.options.begin(), w.options.end());
        const RunResult r = RunTool(args);
        EXPECT_EQ(r.status, 0) << w.file << ": " << r.err;
        for (const std::string& part : w.parts) EXPECT_NE(r.out.find(part), std::string::npos) << part << " in\n" << r.out;
    }
}

// Seeded random damage to documents of each form: every run ends in
// success or an input error, never a crash, and a failed run writes nothing.
TEST_F(PsdTest, DamagedDocumentsNeverCrash) {
    const std::string sources[] = {"twins/groups.psd", "twins/masks-psb.psb", "twins/compression.psd",
                                   "ignore/features.psd"};
    uint32_t state = 2024;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int run = 0; run < 160; ++run) {
        std::vector<uint8_t> b = ReadBytes(PsdCase(sources[run % 4]));
        for (int k = 0; k < 1 + int(next() % 4); ++k) {
            // Lengths and counts are what a reader trusts: bias towards
            // making bytes large or small.
            const uint32_t v = next();
            b[(v >> 8) % b.size()] = v % 3 == 0 ? 0xFF : v % 3 == 1 ? 0 : uint8_t(v >> 24);
        }
        if (next() % 5 == 0) b.resize(26 + next() % (b.size() - 26));
        WriteBytes(Path("m.psd"), b);
        const RunResult r = RunTool({"flatten", Path("m.psd"), "-o", Path("out.png"), "--ignore-unsupported"});
        ASSERT_TRUE(r.status == 0 || r.status == 65) << "run " << run << ": status " << r.status << ": " << r.err;
        if (r.status == 0) {
            std::filesystem::remove(Path("out.png"));
        } else {
            EXPECT_FALSE(Exists(Path("out.png"))) << "run " << run;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

}  // namespace
}  // namespace layerblend::cli::test
