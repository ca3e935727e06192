// The document library on arbitrary files, through its public header: a
// file is opened from memory (a Photoshop document when it starts with
// "8BPS", else an OpenRaster zip), its tree listed, every layer and mask
// decoded, the stored picture decoded, and the whole flattened and
// extracted. Every outcome is a picture of the stated size or one
// input error of one line; anything else (a crash, a sanitizer report,
// another exception, a picture of the wrong size) is a finding. The seeds
// are Photoshop documents, so most inputs exercise its reader.
#include <layerblend/documents.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace layerblend::documents;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_psd: %s\n", what.c_str());
    std::abort();
}

void ExpectInputError(const Error& e) {
    const std::string text = e.what();
    if (e.kind != ErrorKind::BadInput) Fail("error kind " + std::to_string(int(e.kind)) + " for: " + text);
    if (text.find('\n') != std::string::npos) Fail("a message of more than one line: " + text);
}

void DecodeLayers(const Document& doc, const Node& group, const Limits& limits) {
    for (const Node& node : group.children) {
        if (node.isGroup) {
            DecodeLayers(doc, node, limits);
            continue;
        }
        try {
            const Image image = doc.Pixels(node, limits);
            const bool none = node.kind == NodeKind::Invert || node.kind == NodeKind::Adjustment;
            if ((none ? image.width != 0 : image.width != node.width || image.height != node.height) ||
                image.pixels.size() != size_t(image.width) * size_t(image.height))
                Fail(node.source + ": a picture of the wrong size");
        } catch (const Error& e) {
            ExpectInputError(e);
        }
        if (!node.mask) continue;
        try {
            const std::vector<uint8_t> mask = doc.MaskValues(node, limits);
            if (mask.size() != size_t(node.mask->width * node.mask->height)) Fail(node.source + ": a mask of the wrong size");
        } catch (const Error& e) {
            ExpectInputError(e);
        }
    }
}

void Run(const uint8_t* data, size_t size) {
    // Small pictures keep each input quick; the limits are checked all the same.
    Limits limits;
    limits.maxPixels = 1 << 16;
    OpenOptions open;
    open.limits = limits;
    std::optional<Document> doc;
    try {
        doc = Document::FromBytes(std::vector<uint8_t>(data, data + size), "fuzz.psd", open);
    } catch (const Error& e) {
        return ExpectInputError(e);
    }
    Node tree;
    try {
        tree = doc->Tree();
    } catch (const Error& e) {
        return ExpectInputError(e);
    }
    DecodeLayers(*doc, tree, limits);
    try {
        const Image stored = doc->StoredPicture(limits);
        if (stored.width != doc->width() || stored.height != doc->height()) Fail("a stored picture of the wrong size");
    } catch (const Error& e) {
        ExpectInputError(e);
    }
    FlattenOptions flatten;
    flatten.limits = limits;
    flatten.threads = 1;
    flatten.ignoreUnsupported = true;
    flatten.unknownOpAsNormal = true;
    std::optional<Image> flat;
    try {
        flat = Flatten(*doc, flatten).image;
        if (flat->width != doc->width() || flat->height != doc->height()) Fail("a flattened picture of the wrong size");
    } catch (const Error& e) {
        ExpectInputError(e);
    }
    // The same flatten in three parts made apart: joined, the whole
    // picture's PNG when it flattened; a part refused when it did not.
    PngEncodeOptions encoding;
    encoding.chunkBytes = 4096;
    bool refused = false;
    std::vector<PngBand> parts;
    try {
        const std::vector<int64_t> edges = PngBandEdges(*doc, 3, encoding);
        for (size_t i = 0; i + 1 < edges.size(); ++i)
            parts.push_back(FlattenPngBand(*doc, edges[i], edges[i + 1], flatten, encoding));
    } catch (const Error& e) {
        ExpectInputError(e);
        refused = true;
    }
    if (flat && refused) Fail("a part refused a document that flattens");
    if (!flat && !refused) Fail("every part made of a document that does not flatten");
    if (flat && JoinPngBands(int32_t(doc->width()), int32_t(doc->height()), parts, encoding) != EncodePng(*flat, encoding))
        Fail("parts joined are not the whole picture's PNG");
    ExtractOptions extract;
    extract.limits = limits;
    extract.threads = 1;
    extract.groups = true;
    extract.ignoreUnsupported = true;
    extract.unknownOpAsNormal = true;
    try {
        Extract(*doc, tree, extract, [&](const Extracted& e) {
            // A group's picture is cut out of the image; a layer may lie past its edges.
            if (e.image.pixels.size() != size_t(e.image.width) * size_t(e.image.height) ||
                (e.node->isGroup && (e.x < 0 || e.y < 0 || e.x + e.image.width > doc->width() ||
                                     e.y + e.image.height > doc->height())))
                Fail(e.node->source + ": an extract of the wrong size or place");
        });
    } catch (const Error& e) {
        ExpectInputError(e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
