// A document flattened in parts (the band API of png_bands.h) and the
// parts joined: byte for byte the file `layerblend flatten` writes, and the
// PNG EncodePng makes of the whole picture Flatten gives, whatever the cuts
// (at piece starts, or at any rows), the pieces' size and the order the
// parts come in.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <layerblend/documents/document.h>
#include <layerblend/documents/png.h>
#include <layerblend/documents/png_bands.h>

#include "tool_fixture.h"

namespace layerblend::cli::test {
namespace {

class PngBandsTest : public ToolTest {
protected:
    // The parts between `edges`, in a shuffled order.
    static std::vector<PngBand> Parts(const Document& doc, const std::vector<int64_t>& edges, const FlattenOptions& o,
                                      const PngEncodeOptions& e, std::mt19937& rng) {
        std::vector<PngBand> bands;
        for (size_t i = 0; i + 1 < edges.size(); ++i) bands.push_back(FlattenPngBand(doc, edges[i], edges[i + 1], o, e));
        std::shuffle(bands.begin(), bands.end(), rng);
        return bands;
    }
    // Cuts at `count` rows drawn at random.
    static std::vector<int64_t> RandomEdges(int64_t height, int count, std::mt19937& rng) {
        std::vector<int64_t> edges{0, height};
        for (int i = 0; i < count; ++i) edges.push_back(1 + int64_t(rng() % uint32_t(std::max<int64_t>(height - 1, 1))));
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        return edges;
    }
};

TEST_F(PngBandsTest, PartsJoinedAreTheToolsFileAndTheWholePicturesPng) {
    const std::vector<std::pair<std::string, bool>> documents = {
        {ExampleStack(), false},
        {LAYERBLEND_SOURCE_DIR "/examples/garden.psd", false},
        {PsdCase("twins/masks.psd"), false},
        {PsdCase("twins/compression.psd"), false},
        {PsdCase("twins/compression-psb.psb"), false},
        {PsdCase("twins/rgb16.psd"), false},
        {PsdCase("twins/grey.psd"), false},
        {PsdCase("twins/edges.psd"), false},
        {PsdCase("rules/clipping.psd"), false},
        {PsdCase("rules/group-masks.psd"), false},
        {PsdCase("rules/pass-through-opacity.psd"), false},
        {PsdCase("rules/invert.psd"), false},
        {PsdCase("stored/layers.psd"), true},
    };
    std::mt19937 rng(21);
    for (const auto& [path, merged] : documents) {
        const Document doc = Document::Open(path);
        FlattenOptions o;
        o.merged = merged;
        o.threads = 3;
        std::vector<std::string> args = {"flatten", path, "-o", Path("tool.png")};
        if (merged) args.push_back("--merged");
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.status, 0) << path << ": " << r.err;
        const std::vector<uint8_t> tool = ReadBytes(Path("tool.png"));
        const int32_t w = int32_t(doc.width()), h = int32_t(doc.height());
        for (int parts : {1, 2, 5})
            EXPECT_TRUE(JoinPngBands(w, h, Parts(doc, PngBandEdges(doc, parts), o, {}, rng)) == tool) << path;
        // Pieces smaller than a row, and a few rows: many per part, cut
        // anywhere, and parts that hold no piece's start.
        for (size_t chunk : {size_t(301), size_t(1500)}) {
            PngEncodeOptions e;
            e.chunkBytes = chunk;
            const std::vector<uint8_t> whole = EncodePng(Flatten(doc, o).image, e);
            FlattenToPng(doc, Path("streamed.png"), o, e);
            EXPECT_TRUE(ReadBytes(Path("streamed.png")) == whole) << path << ", pieces of " << chunk;
            for (int parts : {3, 8}) {
                EXPECT_TRUE(JoinPngBands(w, h, Parts(doc, PngBandEdges(doc, parts, e), o, e, rng), e) == whole)
                    << path << ", pieces of " << chunk << ", " << parts << " parts at piece starts";
                EXPECT_TRUE(JoinPngBands(w, h, Parts(doc, RandomEdges(h, parts, rng), o, e, rng), e) == whole)
                    << path << ", pieces of " << chunk << ", " << parts << " parts cut anywhere";
            }
        }
        WritePngBands(Path("joined.png"), w, h, Parts(doc, PngBandEdges(doc, 4), o, {}, rng));
        EXPECT_TRUE(ReadBytes(Path("joined.png")) == tool) << path;
    }
}

// Documents with a layer or mask decoded from its top (PNG layers, ZIP
// channels, one ZIP channel of a mask) against those read by rows alone
// (RLE and raw channels); a document whose layers cannot be opened says
// false and leaves the refusal to the parts.
TEST_F(PngBandsTest, StreamedLayersAreTheOnesReadFromTheirTop) {
    const std::vector<std::pair<std::string, bool>> documents = {
        {ExampleStack(), true},
        {PsdCase("twins/compression.psd"), true},
        {PsdCase("twins/masks.psd"), true},
        {PsdCase("twins/opacity-sweep.psd"), true},
        {PsdCase("twins/groups.psd"), false},
        {PsdCase("twins/groups-psb.psb"), false},
        {PsdCase("twins/hidden.psd"), false},
        {PsdCase("bad/rle-counts-disagree.psd"), false},
    };
    for (const auto& [path, streamed] : documents) EXPECT_EQ(HasStreamedLayers(Document::Open(path)), streamed) << path;
}

TEST_F(PngBandsTest, PartsThatDoNotMakeTheWholeStreamAreRefused) {
    const Document doc = Document::Open(ExampleStack());
    PngEncodeOptions e;
    e.chunkBytes = 4000;
    const std::vector<int64_t> edges = PngBandEdges(doc, 4, e);
    ASSERT_EQ(edges.size(), 5u);
    std::vector<PngBand> bands;
    for (size_t i = 0; i + 1 < edges.size(); ++i) bands.push_back(FlattenPngBand(doc, edges[i], edges[i + 1], {}, e));
    const int32_t w = int32_t(doc.width()), h = int32_t(doc.height());
    auto refusal = [&](const std::vector<PngBand>& parts, const PngEncodeOptions& options) {
        try {
            JoinPngBands(w, h, parts, options);
        } catch (const Error& err) {
            EXPECT_EQ(err.kind, ErrorKind::Argument);
            return std::string(err.what());
        }
        return std::string("no error");
    };
    std::vector<PngBand> missing = bands;
    missing.erase(missing.begin() + 1);
    EXPECT_NE(refusal(missing, e).find("are missing"), std::string::npos);
    std::vector<PngBand> twice = bands;
    twice.push_back(bands[2]);
    EXPECT_NE(refusal(twice, e).find("is given twice"), std::string::npos);
    EXPECT_NE(refusal(bands, {}).find("other options"), std::string::npos);
    EXPECT_THROW(FlattenPngBand(doc, 5, 5), Error);
    EXPECT_THROW(FlattenPngBand(doc, 0, h + 1), Error);
}

}  // namespace
}  // namespace layerblend::cli::test
