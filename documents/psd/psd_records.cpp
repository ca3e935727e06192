#include "psd/psd_records.h"

#include <algorithm>
#include <cstring>

#include "psd/psd_descriptor.h"

namespace layerblend::documents {
namespace {

struct NamedKey {
    const char* key;
    const char* name;
};

// Adjustment layers hold their adjustment instead of pixels. Invert needs
// nothing but the colours below it; the others need curves or tables.
const NamedKey kAdjustments[] = {
    {"levl", "Levels"},           {"curv", "Curves"},         {"brit", "Brightness/Contrast"},
    {"blnc", "Color Balance"},    {"hue ", "Hue/Saturation"}, {"hue2", "Hue/Saturation"},
    {"selc", "Selective Color"},  {"thrs", "Threshold"},      {"post", "Posterize"},
    {"mixr", "Channel Mixer"},    {"grdm", "Gradient Map"},   {"phfl", "Photo Filter"},
    {"expA", "Exposure"},         {"vibA", "Vibrance"},       {"clrL", "Color Lookup"},
    {"blwh", "Black & White"},
};
const char* const kEffectKeys[] = {"lrFX", "lfx2", "lmfx"};

bool OneOf(const std::string& key, const char* const* keys, size_t n) {
    return std::any_of(keys, keys + n, [&](const char* k) { return key == k; });
}

void AddFeature(PsdRecord& rec, const std::string& feature, const std::string& instead) {
    for (const Feature& f : rec.features)
        if (f.name == feature) return;
    rec.features.push_back({feature, instead});
}

PsdRect ReadRect(ByteReader& r, const PsdHeader& header, const char* what) {
    PsdRect rect;
    rect.top = r.I32();
    rect.left = r.I32();
    rect.bottom = r.I32();
    rect.right = r.I32();
    const std::string shown = std::string(what) + " (top " + std::to_string(rect.top) + ", left " +
                              std::to_string(rect.left) + ", bottom " + std::to_string(rect.bottom) + ", right " +
                              std::to_string(rect.right) + ")";
    for (int64_t v : {rect.top, rect.left, rect.bottom, rect.right})
        if (v < -kMaxCoordinate || v > kMaxCoordinate) r.Fail(shown + " lies outside the supported range of +-" +
                                                              std::to_string(kMaxCoordinate));
    if (rect.Width() < 0 || rect.Height() < 0) r.Fail(shown + " has a negative size");
    const int64_t limit = header.MaxSide();
    if (rect.Width() > limit || rect.Height() > limit)
        r.Fail(shown + " is larger than the " + header.FormName() + " limit of " + std::to_string(limit) +
               " pixels a side");
    return rect;
}

// Mask data: the user mask's rectangle, default colour and flags, its
// density and feather when the flags say so, and when a vector mask is
// present too, the user mask's own values after the vector mask's.
void ReadMask(ByteReader r, const PsdHeader& header, PsdRecord& rec) {
    if (r.Remaining() == 0) return;
    rec.mask.present = true;
    rec.mask.rect = ReadRect(r, header, "mask rectangle");
    rec.mask.defaultColour = r.U8();
    const uint8_t flags = r.U8();
    rec.mask.disabled = flags & 2;
    // Then the mask parameters, then padding (the 20-byte form) or the user
    // mask's own values (when a vector mask comes first).
    if (flags & 16) {
        const uint8_t params = r.U8();
        // User density below 255 or a user feather changes what the mask
        // does; the vector mask's are counted with the vector mask.
        if (params & 1 && r.U8() != 255) rec.mask.adjusted = true;
        if (params & 2) {
            uint8_t feather[8];
            for (uint8_t& b : feather) b = r.U8();
            if (std::any_of(std::begin(feather), std::end(feather), [](uint8_t b) { return b != 0; }))
                rec.mask.adjusted = true;
        }
        if (params & 4) r.Skip(1);
        if (params & 8) r.Skip(8);
    }
    if (r.Remaining() >= 18) {
        const uint8_t realFlags = r.U8();
        rec.realMask.present = true;
        rec.realMask.disabled = realFlags & 2;
        rec.realMask.defaultColour = r.U8();
        rec.realMask.rect = ReadRect(r, header, "user mask rectangle");
    }
}

// Blend-if ranges other than the full range (black 0-0, white 255-255,
// for the source and the destination) hide pixels by their values; an
// all-zero pair is what some programs write for none. The composite gray
// pair comes first, then one per channel.
bool DefaultBlendRanges(ByteReader r) {
    static const uint8_t kFull[8] = {0, 0, 255, 255, 0, 0, 255, 255};
    static const uint8_t kNone[8] = {};
    while (r.Remaining() >= 8) {
        const uint8_t* pair = r.Bytes(8);
        if (std::memcmp(pair, kFull, 8) != 0 && std::memcmp(pair, kNone, 8) != 0) return false;
    }
    return true;
}

// A Pascal string of Latin-1 bytes, as UTF-8.
std::string Latin1(const uint8_t* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) AppendUtf8(out, p[i]);
    return out;
}

// A `luni` name: a count of UTF-16 code units, big-endian, as UTF-8; an
// unpaired surrogate becomes U+FFFD.
std::string UnicodeName(ByteReader r) {
    const uint32_t count = r.U32();
    if (count > r.Remaining() / 2) r.Fail("Unicode name of " + std::to_string(count) + " characters runs past its block");
    std::string out = Utf16Text(r, count);
    // Some writers end the name with a NUL.
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

// The section divider: its type, and a blend key of its own for a group.
void ReadDivider(ByteReader r, PsdRecord& rec) {
    const uint32_t type = r.U32();
    if (type > 3) r.Fail("section divider type " + std::to_string(type) + " is not 0 to 3");
    rec.section = int(type);
    if (r.Remaining() >= 8) {
        if (r.Key() != "8BIM") r.Fail("section divider's blend key lacks its 8BIM signature");
        const std::string key = r.Key();
        if (rec.section == kPsdOpenFolder || rec.section == kPsdClosedFolder) rec.key = key;
    }
}

void ReadAdditional(ByteReader& r, const PsdHeader& header, PsdRecord& rec) {
    while (r.Remaining() > 0) {
        // A few writers leave padding shorter than a block header at the end.
        if (r.Remaining() < 12) {
            r.Skip(r.Remaining());
            break;
        }
        const std::string signature = r.Key();
        if (signature != "8BIM" && signature != "8B64")
            r.Fail("additional information block without its 8BIM signature");
        const std::string key = r.Key();
        const uint64_t length = r.Length(header.Wide() && PsdWideBlock(key));
        ByteReader block = r.Sub(length, "additional information '" + Printable(key) + "'");
        // Lengths are rounded up to an even count; the padding of the last
        // block may be missing.
        if (length % 2 && r.Remaining() > 0) r.Skip(1);
        if (key == "luni") {
            rec.name = UnicodeName(block);
        } else if (key == "lsct" || key == "lsdk") {
            ReadDivider(block, rec);
        } else if (key == "vmsk" || key == "vsms") {
            AddFeature(rec, "vector mask", "draws the layer without it");
        } else if (OneOf(key, kEffectKeys, std::size(kEffectKeys))) {
            AddFeature(rec, "layer effects", "draws the layer without them");
        } else if (key == "knko") {
            if (block.Remaining() > 0 && block.U8() != 0) AddFeature(rec, "knockout", "draws the layer without it");
        } else if (key == "iOpa") {
            if (block.Remaining() > 0) rec.fill = block.U8();
        } else if (key == "clbl") {
            if (block.Remaining() > 0) rec.clipAsGroup = block.U8() != 0;
        } else if (key == "nvrt") {
            rec.kind = NodeKind::Invert;
        } else if (key == "SoCo") {
            if (rec.kind == NodeKind::Layer) rec.kind = NodeKind::SolidFill;
            // A colour that cannot be read is an error only when the layer is
            // drawn; the rest of the document can still be listed.
            std::string why;
            try {
                rec.fillColour = ReadSolidColour(block, why);
            } catch (const Error& e) {
                const std::string text = e.what(), file = r.File() + ": ";
                rec.fillError = text.rfind(file, 0) == 0 ? text.substr(file.size()) : text;
            }
            if (!why.empty()) AddFeature(rec, "solid fill " + why, "draws the pixels the layer stores, if any");
        } else if (key == "GdFl" || key == "PtFl") {
            rec.kind = NodeKind::Adjustment;
            AddFeature(rec, key == "GdFl" ? "gradient fill" : "pattern fill", "leaves the layer out");
        } else {
            for (const NamedKey& k : kAdjustments)
                if (key == k.key) {
                    rec.kind = NodeKind::Adjustment;
                    AddFeature(rec, std::string(k.name) + " adjustment layer", "leaves the layer out");
                }
        }
    }
}

PsdRecord ReadRecord(ByteReader& r, const PsdHeader& header, int index) {
    PsdRecord rec;
    rec.index = index;
    rec.rect = ReadRect(r, header, "layer rectangle");
    const int count = r.U16();
    if (count > kPsdMaxChannels)
        r.Fail("a layer with " + std::to_string(count) + " channels (" + std::to_string(kPsdMaxChannels) +
               " are possible)");
    for (int c = 0; c < count; ++c) {
        PsdChannel ch;
        ch.id = r.I16();
        ch.length = r.Length(header.Wide());
        rec.channels.push_back(ch);
    }
    if (r.Key() != "8BIM") r.Fail("layer record " + std::to_string(index + 1) + " lacks its 8BIM signature");
    rec.key = r.Key();
    rec.opacity = r.U8();
    rec.clipping = r.U8();
    rec.flags = r.U8();
    r.Skip(1);
    ByteReader extra = r.Sub(r.U32(), "extra data of layer record " + std::to_string(index + 1));
    ReadMask(extra.Sub(extra.U32(), "layer mask data"), header, rec);
    if (!DefaultBlendRanges(extra.Sub(extra.U32(), "blending ranges")))
        AddFeature(rec, "blend-if ranges", "draws the layer without them");
    const uint8_t nameLength = extra.U8();
    rec.name = Latin1(extra.Bytes(nameLength), nameLength);
    extra.Skip(std::min<size_t>((4 - (1 + nameLength) % 4) % 4, extra.Remaining()));  // padded to four bytes
    ReadAdditional(extra, header, rec);
    if (rec.mask.adjusted) AddFeature(rec, "mask density or feather", "applies the mask without them");
    return rec;
}

}  // namespace

bool HoldsPixels(const PsdRecord& rec) {
    if (rec.rect.Empty()) return false;
    for (const PsdChannel& ch : rec.channels)
        if (ch.id >= 0 && ch.length > 2) return true;
    return false;
}

const PsdMask* UserMask(const PsdRecord& rec, const PsdChannel*& channel) {
    channel = nullptr;
    for (const PsdChannel& ch : rec.channels) {
        if (ch.id == -3 && rec.realMask.present) {
            channel = &ch;
            return &rec.realMask;
        }
        if (ch.id == -2) channel = &ch;
    }
    return channel ? &rec.mask : nullptr;
}

bool PsdWideBlock(const std::string& key) {
    static const char* const kWide[] = {"LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn",
                                        "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};
    return OneOf(key, kWide, std::size(kWide));
}

std::vector<PsdRecord> ReadLayerRecords(ByteReader& info, const PsdHeader& header, bool& negative) {
    // A negative count says that the first alpha channel of the merged
    // picture holds its transparency; the layers are the same.
    const int16_t stated = info.I16();
    negative = stated < 0;
    const int count = stated < 0 ? -int(stated) : int(stated);
    std::vector<PsdRecord> records;
    for (int i = 0; i < count; ++i) {
        if (info.Remaining() == 0)
            info.Fail("the layer count states " + std::to_string(count) + " records, but it holds " + std::to_string(i));
        try {
            records.push_back(ReadRecord(info, header, i));
        } catch (const Error& f) {
            // Past the first record, the likeliest cause is a wrong count.
            if (i == 0) throw;
            throw Error(f.kind, std::string(f.what()) + " (in record " + std::to_string(i + 1) + " of the " +
                                      std::to_string(count) + " the layer count states)");
        }
    }
    // The channel data follows, record by record, channel by channel.
    for (PsdRecord& rec : records) {
        for (PsdChannel& ch : rec.channels) {
            if (ch.length < 2) info.Fail(rec.Label() + ": channel " + std::to_string(ch.id) + " of " +
                                         std::to_string(ch.length) + " bytes lacks its compression field");
            if (ch.length > info.Remaining())
                info.Fail(rec.Label() + ": channel " + std::to_string(ch.id) + " of " + std::to_string(ch.length) +
                          " bytes runs past the layer information (" + std::to_string(info.Remaining()) +
                          " bytes remain; the layer count or a channel length is wrong)");
            ch.offset = info.Position();
            info.Skip(ch.length);
        }
    }
    // Only padding may follow: more means records or channels went unread.
    if (info.Remaining() > 3)
        info.Fail(std::to_string(info.Remaining()) + " bytes follow the last layer's channel data (the layer count or "
                  "a channel length is wrong)");
    return records;
}

}  // namespace layerblend::documents
