#include "psd/psd_pixels.h"

#include "core/failure.h"
#include "psd/psd_bytes.h"
#include "psd/psd_channels.h"

namespace layerblend::documents {
namespace {

ChannelForm FormOf(const PsdDocument& doc, const PsdRect& rect) {
    return {rect.Width(), rect.Height(), doc.header.depth, doc.header.Wide()};
}

std::vector<uint8_t> Bytes(const PsdDocument& doc, uint64_t offset, uint64_t length) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    doc.file->Read(offset, bytes.data(), bytes.size());
    return bytes;
}

std::vector<uint8_t> Plane(const PsdDocument& doc, const PsdRecord& rec, const PsdChannel& ch, const PsdRect& rect) {
    const std::vector<uint8_t> data = Bytes(doc, ch.offset, ch.length);
    return DecodeChannel(data.data(), data.size(), FormOf(doc, rect), doc.path,
                         rec.Label() + ", channel " + std::to_string(ch.id));
}

void RequireDrawable(const PsdDocument& doc, const std::string& where) {
    if (!doc.header.Drawable())
        InputError(where, doc.header.Describe() + " is not drawn (only RGB and Grayscale at 8 or 16 bits are)");
}

}  // namespace

Image DecodePsdLayer(const PsdDocument& doc, const PsdRecord& rec, const Limits& limits) {
    const std::string where = doc.path + ": " + rec.Label();
    RequireDrawable(doc, where);
    if (rec.kind == NodeKind::SolidFill && !HoldsPixels(rec)) {
        if (!rec.fillError.empty()) throw Error(ErrorKind::BadInput, where + ": " + rec.fillError);
        if (!rec.fillColour) InputError(where, "a solid fill that stores neither its colour nor its pixels");
        const int64_t w = rec.rect.Empty() ? doc.header.width : rec.rect.Width();
        const int64_t h = rec.rect.Empty() ? doc.header.height : rec.rect.Height();
        CheckPictureSize(where, w, h, limits);
        Image image{int32_t(w), int32_t(h)};
        for (Pixel32& p : image.pixels) p = *rec.fillColour;
        return image;
    }
    const PsdRect& rect = rec.rect;
    CheckPictureSize(where, rect.Width(), rect.Height(), limits);
    Image image(int32_t(rect.Width()), int32_t(rect.Height()));
    for (Pixel32& p : image.pixels) p.a = 255;
    // Greyscale: channel 0 is grey, and fills red, green and blue alike.
    const bool grey = doc.header.ColourChannels() == 1;
    bool seen[4] = {};
    for (const PsdChannel& ch : rec.channels) {
        if (ch.id < -1 || ch.id > (grey ? 0 : 2)) continue;
        const int slot = ch.id < 0 ? 3 : ch.id;
        if (seen[slot]) InputError(where, "channel " + std::to_string(ch.id) + " appears twice");
        seen[slot] = true;
        const std::vector<uint8_t> plane = Plane(doc, rec, ch, rect);
        if (slot == 3) {
            for (size_t i = 0; i < plane.size(); ++i) image.pixels[i].a = plane[i];
        } else if (grey) {
            for (size_t i = 0; i < plane.size(); ++i) image.pixels[i].r = image.pixels[i].g = image.pixels[i].b = plane[i];
        } else {
            uint8_t Pixel32::*const field = slot == 0 ? &Pixel32::r : slot == 1 ? &Pixel32::g : &Pixel32::b;
            for (size_t i = 0; i < plane.size(); ++i) image.pixels[i].*field = plane[i];
        }
    }
    return image;
}

MaskPlane DecodePsdMask(const PsdDocument& doc, const PsdRecord& rec, const Limits& limits) {
    const std::string where = doc.path + ": " + rec.Label();
    RequireDrawable(doc, where);
    const PsdChannel* channel = nullptr;
    const PsdMask* mask = UserMask(rec, channel);
    if (!mask) InputError(where, "has no mask");
    if (!mask->present) InputError(where, "user mask channel without its mask data");
    MaskPlane plane;
    plane.left = mask->rect.left;
    plane.top = mask->rect.top;
    plane.outside = mask->defaultColour;
    if (mask->rect.Empty()) return plane;
    CheckPictureSize(where + ": mask", mask->rect.Width(), mask->rect.Height(), limits);
    plane.width = mask->rect.Width();
    plane.height = mask->rect.Height();
    plane.values = Plane(doc, rec, *channel, mask->rect);
    return plane;
}

Image DecodeStoredPicture(const PsdDocument& doc, const Limits& limits) {
    const std::string where = doc.path + ": stored picture";
    if (!doc.stored.present) InputError(doc.path, "the document stores no picture of its own");
    RequireDrawable(doc, where);
    CheckPictureSize(where, doc.header.width, doc.header.height, limits);
    const int colours = doc.header.ColourChannels();
    const int wanted = colours + (doc.stored.hasAlpha ? 1 : 0);
    const std::vector<uint8_t> data = Bytes(doc, doc.stored.offset, doc.stored.length);
    const std::vector<std::vector<uint8_t>> planes =
        DecodeStoredPlanes(data.data(), data.size(),
                           {doc.header.width, doc.header.height, doc.header.depth, doc.header.Wide()},
                           doc.header.channels, wanted, doc.path);
    Image image(int32_t(doc.header.width), int32_t(doc.header.height));
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        Pixel32& p = image.pixels[i];
        p.r = planes[0][i];
        p.g = planes[colours == 1 ? 0 : 1][i];
        p.b = planes[colours == 1 ? 0 : 2][i];
        p.a = doc.stored.hasAlpha ? planes[size_t(colours)][i] : 255;
    }
    return image;
}

const PsdRecord& PsdLayerPixels::Record(const StackNode& layer) const {
    if (layer.key < 0 || size_t(layer.key) >= doc_.records.size())
        InputError(doc_.path, "layer '" + Printable(layer.name) + "' is not one of the document's records");
    return doc_.records[size_t(layer.key)];
}

PictureSize PsdLayerPixels::Size(const StackNode& layer) {
    const PsdRecord& rec = Record(layer);
    if (rec.kind == NodeKind::SolidFill && !HoldsPixels(rec) && rec.rect.Empty())
        return {doc_.header.width, doc_.header.height};
    if (rec.kind == NodeKind::Invert || rec.kind == NodeKind::Adjustment || rec.section != kPsdLayer) return {0, 0};
    return {rec.rect.Width(), rec.rect.Height()};
}

Image PsdLayerPixels::Decode(const StackNode& layer, const Limits& limits) {
    return DecodePsdLayer(doc_, Record(layer), limits);
}

MaskPlane PsdLayerPixels::Mask(const StackNode& node, const Limits& limits) {
    return DecodePsdMask(doc_, Record(node), limits);
}

std::string PsdLayerPixels::Describe(const StackNode& layer) const { return doc_.path + ": " + Record(layer).Label(); }

}  // namespace layerblend::documents
