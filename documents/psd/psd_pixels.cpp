#include "psd/psd_pixels.h"

#include "core/failure.h"
#include "psd/psd_bytes.h"
#include "psd/psd_channels.h"

namespace layerblend::documents {
namespace {

std::vector<uint8_t> Plane(const PsdDocument& doc, const PsdRecord& rec, const PsdChannel& ch, const PsdRect& rect) {
    return DecodeChannel(doc.bytes.data() + ch.offset, size_t(ch.length), rect.Width(), rect.Height(),
                         doc.header.Wide(), doc.path, rec.Label() + ", channel " + std::to_string(ch.id));
}

// The user mask that applies: with a vector mask present, the user mask's
// values come after the vector mask's and its pixels in channel -3.
const PsdChannel* MaskChannel(const PsdRecord& rec, const PsdMask*& mask) {
    const PsdChannel* plain = nullptr;
    for (const PsdChannel& ch : rec.channels) {
        if (ch.id == -3 && rec.realMask.present) {
            mask = &rec.realMask;
            return &ch;
        }
        if (ch.id == -2) plain = &ch;
    }
    mask = &rec.mask;
    return plain;
}

}  // namespace

Image DecodePsdLayer(const PsdDocument& doc, const PsdRecord& rec, const Limits& limits) {
    const std::string where = doc.path + ": " + rec.Label();
    const PsdRect& rect = rec.rect;
    CheckPictureSize(where, rect.Width(), rect.Height(), limits);
    const PsdMask* mask = nullptr;
    const PsdChannel* maskChannel = MaskChannel(rec, mask);
    if (maskChannel && !mask->present) InputError(where, "user mask channel without its mask data");
    const bool masked = maskChannel && !mask->disabled;
    if (masked && !mask->rect.Empty()) CheckPictureSize(where + ": mask", mask->rect.Width(), mask->rect.Height(), limits);

    Image image(int32_t(rect.Width()), int32_t(rect.Height()));
    for (Pixel32& p : image.pixels) p.a = 255;
    uint8_t Pixel32::*const fields[4] = {&Pixel32::r, &Pixel32::g, &Pixel32::b, &Pixel32::a};
    bool seen[4] = {};
    for (const PsdChannel& ch : rec.channels) {
        if (ch.id < -1 || ch.id > 2) continue;
        const int slot = ch.id < 0 ? 3 : ch.id;
        if (seen[slot]) InputError(where, "channel " + std::to_string(ch.id) + " appears twice");
        seen[slot] = true;
        const std::vector<uint8_t> plane = Plane(doc, rec, ch, rect);
        for (size_t i = 0; i < plane.size(); ++i) image.pixels[i].*fields[slot] = plane[i];
    }
    if (!masked) return image;
    std::vector<uint8_t> plane = mask->rect.Empty() ? std::vector<uint8_t>() : Plane(doc, rec, *maskChannel, mask->rect);
    const PsdRect& m = mask->rect;
    for (int64_t y = 0; y < rect.Height(); ++y) {
        const int64_t my = rect.top + y - m.top;
        for (int64_t x = 0; x < rect.Width(); ++x) {
            const int64_t mx = rect.left + x - m.left;
            const bool inside = !m.Empty() && my >= 0 && my < m.Height() && mx >= 0 && mx < m.Width();
            const uint32_t value = inside ? plane[size_t(my) * size_t(m.Width()) + size_t(mx)] : mask->defaultColour;
            Pixel32& p = image.At(int32_t(x), int32_t(y));
            // a x m / 255 is never a half (255 is odd), so adding 127 rounds.
            p.a = uint8_t((uint32_t(p.a) * value + 127) / 255);
        }
    }
    return image;
}

const PsdRecord& PsdLayerPixels::Record(const StackNode& layer) const {
    if (layer.key < 0 || size_t(layer.key) >= doc_.records.size())
        InputError(doc_.path, "layer '" + Printable(layer.name) + "' is not one of the document's records");
    return doc_.records[size_t(layer.key)];
}

PictureSize PsdLayerPixels::Size(const StackNode& layer) {
    const PsdRect& r = Record(layer).rect;
    return {r.Width(), r.Height()};
}

Image PsdLayerPixels::Decode(const StackNode& layer, const Limits& limits) {
    return DecodePsdLayer(doc_, Record(layer), limits);
}

std::string PsdLayerPixels::Describe(const StackNode& layer) const { return doc_.path + ": " + Record(layer).Label(); }

}  // namespace layerblend::documents
