// Flattens the example scene, stored once as an OpenRaster stack and once
// as a Photoshop document, through the document library's header alone.
#include <layerblend/documents.h>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace layerblend::documents;
    const char* out = argc > 1 ? argv[1] : ".";
    try {
        for (const char* name : {"garden.ora", "garden.psd"}) {
            const Document doc = Document::Open(std::string(LAYERBLEND_EXAMPLES) + "/" + name);
            const Flattened flat = Flatten(doc);
            WritePng(std::string(out) + "/" + name + ".png", flat.image);
            std::printf("%s: %lld x %lld\n", name, (long long)doc.width(), (long long)doc.height());
        }
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
