// The tool's Photoshop reader on arbitrary documents: the header, the layer
// records, the group structure in both of its forms and every layer's
// channels decoded. Every outcome is a document or one input error of one
// line; anything else (a crash, a sanitizer report, another exception, a
// picture of the wrong size) is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "failure.h"
#include "psd_groups.h"
#include "psd_pixels.h"

namespace {

using namespace layerblend::cli;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_psd: %s\n", what.c_str());
    std::abort();
}

void ExpectInputError(const Failure& f) {
    const std::string text = f.what();
    if (f.code != kExitBadInput) Fail("exit code " + std::to_string(f.code) + " for: " + text);
    if (text.find('\n') != std::string::npos) Fail("a message of more than one line: " + text);
}

void Run(const uint8_t* data, size_t size) {
    // Small pictures keep each input quick; the limits are checked all the same.
    Limits limits;
    limits.maxPixels = 1 << 16;
    PsdDocument doc;
    try {
        doc = ParsePsd("fuzz.psd", std::vector<uint8_t>(data, data + size));
    } catch (const Failure& f) {
        return ExpectInputError(f);
    }
    for (bool flatten : {true, false}) {
        PsdStackOptions options;
        options.forFlatten = flatten;
        options.ignoreUnsupported = true;
        options.unknownKeyAsNormal = true;
        try {
            PsdIgnored ignored;
            BuildPsdStack(doc, options, &ignored);
            IgnoredWarnings(doc, ignored);
        } catch (const Failure& f) {
            ExpectInputError(f);
        }
    }
    for (const PsdRecord& rec : doc.records) {
        try {
            const Image image = DecodePsdLayer(doc, rec, limits);
            if (image.width != rec.rect.Width() || image.height != rec.rect.Height() ||
                image.pixels.size() != size_t(image.width) * size_t(image.height))
                Fail(rec.Label() + ": a picture of the wrong size");
        } catch (const Failure& f) {
            ExpectInputError(f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Run(data, size);
    return 0;
}
