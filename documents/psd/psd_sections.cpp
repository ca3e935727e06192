// The file header and the sections of a Photoshop document: colour mode
// data, image resources, then the layer and mask information that holds
// the layer records. The merged picture at the end is not read: the tool
// composites the layers itself.
#include "psd/psd_bytes.h"
#include "psd/psd_document.h"
#include "psd/psd_records.h"

namespace layerblend::documents {
namespace {

const char* ModeName(int mode) {
    switch (mode) {
        case 0: return "Bitmap";
        case 1: return "Grayscale";
        case 2: return "Indexed";
        case 3: return "RGB";
        case 4: return "CMYK";
        case 7: return "Multichannel";
        case 8: return "Duotone";
        case 9: return "Lab";
        default: return nullptr;
    }
}

PsdHeader ReadHeader(ByteReader& r) {
    PsdHeader h;
    if (r.Remaining() < 26 || r.Key() != "8BPS") r.Fail("not a Photoshop document (no 8BPS signature)");
    h.version = r.U16();
    if (h.version != 1 && h.version != 2)
        r.Fail("Photoshop document version " + std::to_string(h.version) + " is not 1 (PSD) or 2 (PSB)");
    r.Skip(6);  // reserved
    h.channels = r.U16();
    h.height = r.U32();
    h.width = r.U32();
    h.depth = r.U16();
    h.mode = r.U16();
    const char* mode = ModeName(h.mode);
    const std::string what = std::string("colour mode ") + (mode ? mode : "number " + std::to_string(h.mode)) + " at " +
                             std::to_string(h.depth) + " bit" + (h.depth == 1 ? "" : "s") + " per channel";
    if (h.mode != 3 || h.depth != 8) r.Fail(what + " is not supported: only RGB at 8 bits per channel is read");
    if (h.channels < 3 || h.channels > kPsdMaxChannels)
        r.Fail("an RGB document with " + std::to_string(h.channels) + " channels (3 to " +
               std::to_string(kPsdMaxChannels) + " are possible)");
    const int64_t limit = h.MaxSide();
    if (h.width < 1 || h.height < 1 || h.width > limit || h.height > limit)
        r.Fail("image size " + std::to_string(h.width) + "x" + std::to_string(h.height) + " is outside the " +
               h.FormName() + " limits of 1 to " + std::to_string(limit));
    return h;
}

}  // namespace

std::string PsdRecord::Label() const {
    return std::string(section == kPsdLayer ? "layer" : "group") + " '" + Printable(name) + "' (record " +
           std::to_string(index + 1) + ")";
}

int64_t MaxPsdFileBytes(const Limits& limits) { return limits.maxPixels * 16 + (int64_t(64) << 20); }

PsdDocument ParsePsd(std::string path, std::vector<uint8_t> bytes) {
    PsdDocument doc;
    doc.path = std::move(path);
    doc.bytes = std::move(bytes);
    ByteReader file(doc.bytes.data(), doc.bytes.size(), doc.path);
    doc.header = ReadHeader(file);
    const bool wide = doc.header.Wide();
    file.Sub(file.U32(), "colour mode data");
    file.Sub(file.U32(), "image resources");
    ByteReader layersAndMasks = file.Sub(file.Length(wide), "layer and mask information");
    if (layersAndMasks.Remaining() > 0) {
        ByteReader info = layersAndMasks.Sub(layersAndMasks.Length(wide), "layer information");
        if (info.Remaining() > 0) doc.records = ReadLayerRecords(info, doc.header, doc.bytes.data());
    }
    if (doc.records.empty())
        file.Fail("the document holds no layers (only its merged picture, which is not read)");
    return doc;
}

}  // namespace layerblend::documents
