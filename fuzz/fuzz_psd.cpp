// The document library on arbitrary files, through its public header: a
// file is opened from memory (a Photoshop document when it starts with
// "8BPS", else an OpenRaster zip), its tree listed, every layer decoded and
// the whole flattened. Every outcome is a picture of the stated size or one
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
            if (image.width != node.width || image.height != node.height ||
                image.pixels.size() != size_t(image.width) * size_t(image.height))
                Fail(node.source + ": a picture of the wrong size");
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
    try {
        DecodeLayers(*doc, doc->Tree(), limits);
    } catch (const Error& e) {
        ExpectInputError(e);
    }
    FlattenOptions flatten;
    flatten.limits = limits;
    flatten.threads = 1;
    flatten.ignoreUnsupported = true;
    flatten.unknownOpAsNormal = true;
    try {
        const Flattened flat = Flatten(*doc, flatten);
        if (flat.image.width != doc->width() || flat.image.height != doc->height())
            Fail("a flattened picture of the wrong size");
    } catch (const Error& e) {
        ExpectInputError(e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
