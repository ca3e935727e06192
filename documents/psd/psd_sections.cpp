// The file header and the sections of a Photoshop document: colour mode
// data, image resources, the layer and mask information that holds the
// layer records, and the picture the writing program stored at the end.
#include "core/size_limits.h"
#include "psd/psd_bytes.h"
#include "psd/psd_document.h"
#include "psd/psd_records.h"

namespace layerblend::documents {
namespace {

const char* ModeNameOf(int mode) {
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
    if (h.depth != 1 && h.depth != 8 && h.depth != 16 && h.depth != 32)
        r.Fail(h.Describe() + " is not a Photoshop depth (1, 8, 16 or 32 bits)");
    if (h.channels < 1 || h.channels > kPsdMaxChannels)
        r.Fail("a document with " + std::to_string(h.channels) + " channels (1 to " + std::to_string(kPsdMaxChannels) +
               " are possible)");
    if (h.Drawable() && h.channels < h.ColourChannels())
        r.Fail("an " + h.ModeName() + " document with " + std::to_string(h.channels) + " channel" +
               (h.channels == 1 ? "" : "s"));
    const int64_t limit = h.MaxSide();
    if (h.width < 1 || h.height < 1 || h.width > limit || h.height > limit)
        r.Fail("image size " + std::to_string(h.width) + "x" + std::to_string(h.height) + " is outside the " +
               h.FormName() + " limits of 1 to " + std::to_string(limit));
    return h;
}

// The blocks after the global layer mask: in a 16- or 32-bit document the
// layer records are kept in one of them ('Lr16', 'Lr32') instead of in
// the layer information.
std::vector<PsdRecord> ReadGlobalBlocks(ByteReader& r, const PsdHeader& header, bool& negative) {
    std::vector<PsdRecord> records;
    while (r.Remaining() >= 12) {
        const std::string signature = r.Key();
        if (signature != "8BIM" && signature != "8B64") r.Fail("additional information block without its 8BIM signature");
        const std::string key = r.Key();
        const bool layers = key == "Lr16" || key == "Lr32" || key == "Layr";
        const uint64_t length = r.Length(header.Wide() && PsdWideBlock(key));
        ByteReader block = r.Sub(length, "additional information '" + Printable(key) + "'");
        // Some writers pad these to a multiple of four: zero bytes, which
        // no signature starts with.
        for (uint64_t pad = (4 - length % 4) % 4; pad > 0 && r.Remaining() > 0 && r.Peek() == 0; --pad) r.Skip(1);
        if (layers && records.empty() && block.Remaining() > 0) records = ReadLayerRecords(block, header, negative);
    }
    return records;
}

// Where the stored picture lies and whether it has a transparency: the
// first channel past the colours holds it when the layer count is stated
// negative (a document without a background layer).
PsdStoredPicture FindStoredPicture(ByteReader& r, const PsdHeader& header, bool alphaFromCount) {
    PsdStoredPicture stored;
    if (r.Remaining() < 2) return stored;
    stored.present = true;
    stored.offset = r.Position();
    stored.length = r.Remaining();
    stored.compression = r.U16();
    stored.hasAlpha = alphaFromCount && header.channels > header.ColourChannels();
    return stored;
}

}  // namespace

std::string PsdHeader::ModeName() const {
    const char* name = ModeNameOf(mode);
    return name ? name : "colour mode " + std::to_string(mode);
}

std::string PsdHeader::Describe() const {
    const char* name = ModeNameOf(mode);
    return std::string("colour mode ") + (name ? name : "number " + std::to_string(mode)) + " at " +
           std::to_string(depth) + " bit" + (depth == 1 ? "" : "s") + " per channel";
}

std::string PsdRecord::Label() const {
    return std::string(section == kPsdLayer ? "layer" : "group") + " '" + Printable(name) + "' (record " +
           std::to_string(index + 1) + ")";
}

int64_t MaxPsdFileBytes(const Limits& limits) { return BytesFor(limits.maxPixels, 16, int64_t(64) << 20); }

PsdDocument ParsePsd(std::shared_ptr<const ByteSource> source) {
    PsdDocument doc;
    doc.path = source->Name();
    doc.file = std::move(source);
    ByteReader file(*doc.file);
    doc.header = ReadHeader(file);
    const bool wide = doc.header.Wide();
    file.Sub(file.U32(), "colour mode data");
    file.Sub(file.U32(), "image resources");
    ByteReader layersAndMasks = file.Sub(file.Length(wide), "layer and mask information");
    bool negativeCount = false;
    if (layersAndMasks.Remaining() > 0) {
        ByteReader info = layersAndMasks.Sub(layersAndMasks.Length(wide), "layer information");
        if (info.Remaining() > 0) doc.records = ReadLayerRecords(info, doc.header, negativeCount);
        if (layersAndMasks.Remaining() >= 4) {
            layersAndMasks.Sub(layersAndMasks.U32(), "global layer mask");
            std::vector<PsdRecord> more = ReadGlobalBlocks(layersAndMasks, doc.header, negativeCount);
            if (doc.records.empty()) doc.records = std::move(more);
        }
    }
    doc.stored = FindStoredPicture(file, doc.header, negativeCount);
    if (doc.records.empty() && !doc.stored.present)
        file.Fail("the document holds neither layers nor a stored picture");
    return doc;
}

}  // namespace layerblend::documents
