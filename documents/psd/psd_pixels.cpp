/*
 * Opens the pixels of a document's layers, masks and stored picture as row sources. A stack node
 * leads by its key to a record, whose channels are opened as separate planes; PlanarRows joins
 * these into four-byte pixels as rows are asked for, and ColourRows stands in for a solid fill
 * without pixels. Opening checks colour mode, sizes and channels, while sample rows are decoded on
 * reading. The sources point into the document's file, so the document must outlive them.
 */
#include "psd/psd_pixels.h"

#include <cstring>
#include <vector>

#include "core/failure.h"
#include "core/size_limits.h"
#include "core/scratch.h"
#include "psd/psd_bytes.h"
#include "psd/psd_channel_rows.h"

namespace layerblend::documents {
namespace {

// Rows per parallel part. It bounds each part's planar buffer: 4 planes x 8 rows x 1000 samples is
// 32000 bytes for a plane 1000 wide.
constexpr int64_t kChunkRows = 8;

// Pixels from up to four planes of 8-bit samples (red, green, blue,
// transparency); a missing colour is 0, a missing transparency 255, and a
// greyscale picture's one colour plane fills red, green and blue alike.
class PlanarRows : public RowSource {
public:
    // Takes the planes out of the caller's array, leaving it empty. A null entry is a missing
    // plane, and one plane that must be read in order makes the whole picture so.
    PlanarRows(int64_t width, int64_t height, std::unique_ptr<RowSource> planes[4], bool grey)
        : RowSource(width, height, 4), grey_(grey) {
        for (int c = 0; c < 4; ++c) planes_[c] = std::move(planes[c]);
        random_ = true;
        for (const auto& p : planes_)
            if (p && !p->RandomAccess()) random_ = false;
    }

    void Read(int64_t first, int64_t count, uint8_t* dest, const ForkJoin& fork) override {
        if (random_) {
            // A few rows at a time, each part on any thread: every plane's
            // rows into a small buffer of the thread's, then interleaved.
            const size_t parts = size_t((count + kChunkRows - 1) / kChunkRows);
            // 20 rows make (20 + 7) / 8 = 3 parts of 8, 8 and 4 rows. Each part writes its own
            // stretch of `dest`, so the threads do not overlap.
            fork(parts, [&](size_t i) {
                const int64_t y = int64_t(i) * kChunkRows, n = std::min(kChunkRows, count - y);
                uint8_t* planar = ThreadScratch(ScratchSlot::Planes, size_t(4 * n * width()));
                // The part already runs as a forked task, so its planes are read with InOrder and
                // not forked again.
                ReadPlanes(first + y, n, planar, InOrder);
                Interleave(planar, size_t(n * width()), 0, size_t(n * width()), dest + size_t(y * RowBytes()));
            });
            return;
        }
        // One stream per plane, each read on its own thread, then
        // interleaved in parts. (A stream is read by one band at a time, so
        // its planes' buffer is kept from one band to the next.)
        const size_t bytes = size_t(4 * count * width());
        // The buffer grows and is not shrunk. Its recorded size changes after the allocation, so a
        // failed allocation leaves both members as they were.
        if (planarBytes_ < bytes) {
            planar_.reset(new uint8_t[bytes]);
            planarBytes_ = bytes;
        }
        uint8_t* planar = planar_.get();
        // Must finish for the whole band before the interleaving starts, as each part below needs
        // rows of all the planes.
        ReadPlanes(first, count, planar, fork);
        const size_t parts = size_t((count + kChunkRows - 1) / kChunkRows);
        fork(parts, [&](size_t i) {
            const int64_t y = int64_t(i) * kChunkRows, n = std::min(kChunkRows, count - y);
            // Here the planes lie a whole band apart, so the stride is count x width and `from`
            // picks the part's first row; the random path has a stride of its own few rows and
            // starts at 0.
            Interleave(planar, size_t(count * width()), size_t(y * width()), size_t(n * width()),
                       dest + size_t(y * RowBytes()));
        });
    }
    bool RandomAccess() const override { return random_; }
    // Sums what the planes hold; the band buffer `planar_` is counted in ScratchBytes instead.
    int64_t HeldBytes() const override {
        int64_t n = 0;
        for (const auto& p : planes_)
            if (p) n += p->HeldBytes();
        return n;
    }
    int64_t ScratchBytes(int64_t rows) const override {
        // With random access a part holds at most kChunkRows rows, otherwise the whole band is
        // held. For 100 rows of 1000 samples that is 32000 bytes against 400000, plus what the
        // planes need.
        const int64_t read = random_ ? std::min(rows, kChunkRows) : rows;
        int64_t n = 4 * read * width();
        for (const auto& p : planes_)
            if (p) n += p->ScratchBytes(read);
        return n;
    }

private:
    // Plane c's rows [first, first + n) at planar + c x n x width.
    void ReadPlanes(int64_t first, int64_t n, uint8_t* planar, const ForkJoin& fork) {
        fork(4, [&](size_t c) {
            // A missing plane's part of the buffer is left unwritten, with whatever it held
            // before; Interleave must not read it.
            if (planes_[c]) planes_[c]->Read(first, n, planar + c * size_t(n * width()), InOrder);
        });
    }

    // `planar` holds the planes one after another, `stride` samples each;
    // samples [from, from + count) of each become pixels at `dest`.
    void Interleave(const uint8_t* planar, size_t stride, size_t from, size_t count, uint8_t* dest) const {
        // Null marks a missing plane, so its unwritten samples are not touched. For grey, green
        // and blue point at the red samples and no second copy is made.
        const uint8_t* r = planes_[0] ? planar + from : nullptr;
        const uint8_t* g = grey_ ? r : planes_[1] ? planar + stride + from : nullptr;
        const uint8_t* b = grey_ ? r : planes_[2] ? planar + 2 * stride + from : nullptr;
        const uint8_t* a = planes_[3] ? planar + 3 * stride + from : nullptr;
        // Red goes in the lowest byte, which on a little-endian machine puts red, green, blue and
        // transparency in that order in memory.
        uint32_t* out = reinterpret_cast<uint32_t*>(dest);
        // The usual case gets a loop without tests per sample; the loop below gives the same
        // pixels but fills in for missing planes. With no plane present it writes 0xFF000000,
        // opaque black.
        if (r && g && b && a) {
            for (size_t i = 0; i < count; ++i)
                out[i] = uint32_t(r[i]) | uint32_t(g[i]) << 8 | uint32_t(b[i]) << 16 | uint32_t(a[i]) << 24;
            return;
        }
        for (size_t i = 0; i < count; ++i)
            out[i] = uint32_t(r ? r[i] : 0) | uint32_t(g ? g[i] : 0) << 8 | uint32_t(b ? b[i] : 0) << 16 |
                     uint32_t(a ? a[i] : 255) << 24;
    }

    std::unique_ptr<RowSource> planes_[4];
    bool grey_ = false, random_ = true;
    std::unique_ptr<uint8_t[]> planar_;  // read in order: the planes of a band
    size_t planarBytes_ = 0;
};

// A solid fill without pixels of its own: its colour everywhere.
class ColourRows : public RowSource {
public:
    ColourRows(int64_t width, int64_t height, Pixel32 colour) : RowSource(width, height, 4), colour_(colour) {}
    // The first row's number is ignored because the rows are all alike, which is also why any rows
    // can be read in any order.
    void Read(int64_t, int64_t count, uint8_t* dest, const ForkJoin&) override {
        Pixel32* out = reinterpret_cast<Pixel32*>(dest);
        for (int64_t i = 0; i < count * width(); ++i) out[i] = colour_;
    }
    bool RandomAccess() const override { return true; }

private:
    Pixel32 colour_;
};

// The rectangle is the caller's choice because a mask has its own, which can differ from its
// layer's.
ChannelForm FormOf(const PsdDocument& doc, const PsdRect& rect) {
    return {rect.Width(), rect.Height(), doc.header.depth, doc.header.Wide()};
}

// Hands out a plain pointer to the file; `doc` keeps the ownership.
ChannelData DataOf(const PsdDocument& doc, const PsdRecord& rec, const PsdChannel& ch) {
    return {doc.file.get(), ch.offset, ch.length, rec.Label() + ", channel " + std::to_string(ch.id)};
}

void RequireDrawable(const PsdDocument& doc, const std::string& where) {
    if (!doc.header.Drawable())
        InputError(where, doc.header.Describe() + " is not drawn (only RGB and Grayscale at 8 or 16 bits are)");
}

// Returns a reference into the record and sets `channel` through UserMask, so both last as long as
// the document.
const PsdMask& MaskOf(const PsdDocument& doc, const PsdRecord& rec, const PsdChannel*& channel) {
    const std::string where = doc.path + ": " + rec.Label();
    RequireDrawable(doc, where);
    const PsdMask* mask = UserMask(rec, channel);
    if (!mask) InputError(where, "has no mask");
    if (!mask->present) InputError(where, "user mask channel without its mask data");
    return *mask;
}

}  // namespace

std::unique_ptr<RowSource> OpenStoredPictureRows(const PsdDocument& doc, const Limits& limits) {
    const std::string where = doc.path + ": stored picture";
    if (!doc.stored.present) InputError(doc.path, "the document stores no picture of its own");
    RequireDrawable(doc, where);
    CheckStreamedSize(where, doc.header.width, doc.header.height, limits);
    const int colours = doc.header.ColourChannels();
    const ChannelData data{doc.file.get(), doc.stored.offset, doc.stored.length, "stored picture"};
    const ChannelForm form{doc.header.width, doc.header.height, doc.header.depth, doc.header.Wide()};
    std::unique_ptr<RowSource> planes[4];
    // The document's full channel count is passed, not just the colours, since the RLE row counts
    // of all planes come before the first plane's data.
    for (int c = 0; c < colours; ++c) planes[c] = OpenStoredPlaneRows(data, form, doc.header.channels, c);
    // The transparency plane follows the colours: plane 3 for RGB, plane 1 for grey. It goes in
    // slot 3 either way.
    if (doc.stored.hasAlpha) planes[3] = OpenStoredPlaneRows(data, form, doc.header.channels, colours);
    return std::make_unique<PlanarRows>(doc.header.width, doc.header.height, planes, colours == 1);
}

// The node's key must be a record index, as BuildPsdStack sets it; the range is checked before it
// is used.
const PsdRecord& PsdLayerPixels::Record(const StackNode& layer) const {
    if (layer.key < 0 || size_t(layer.key) >= doc_.records.size())
        InputError(doc_.path, "layer '" + Printable(layer.name) + "' is not one of the document's records");
    return doc_.records[size_t(layer.key)];
}

PictureSize PsdLayerPixels::Size(const StackNode& layer) {
    const PsdRecord& rec = Record(layer);
    // Must agree with OpenRows, which gives the same fill the image's size.
    if (rec.kind == NodeKind::SolidFill && !HoldsPixels(rec) && rec.rect.Empty())
        return {doc_.header.width, doc_.header.height};
    if (rec.kind == NodeKind::Invert || rec.kind == NodeKind::Adjustment || rec.section != kPsdLayer) return {0, 0};
    return {rec.rect.Width(), rec.rect.Height()};
}

std::unique_ptr<RowSource> PsdLayerPixels::OpenRows(const StackNode& layer, const Limits& limits) {
    const PsdRecord& rec = Record(layer);
    const std::string where = doc_.path + ": " + rec.Label();
    RequireDrawable(doc_, where);
    if (rec.kind == NodeKind::SolidFill && !HoldsPixels(rec)) {
        // Tested before the missing colour, so that a known reason is reported in place of the
        // general message.
        if (!rec.fillError.empty()) throw Error(ErrorKind::BadInput, where + ": " + rec.fillError);
        if (!rec.fillColour) InputError(where, "a solid fill that stores neither its colour nor its pixels");
        const int64_t w = rec.rect.Empty() ? doc_.header.width : rec.rect.Width();
        const int64_t h = rec.rect.Empty() ? doc_.header.height : rec.rect.Height();
        CheckStreamedSize(where, w, h, limits);
        return std::make_unique<ColourRows>(w, h, *rec.fillColour);
    }
    const PsdRect& rect = rec.rect;
    CheckStreamedSize(where, rect.Width(), rect.Height(), limits);
    // Greyscale: channel 0 is grey, and fills red, green and blue alike.
    const bool grey = doc_.header.ColourChannels() == 1;
    std::unique_ptr<RowSource> planes[4];
    for (const PsdChannel& ch : rec.channels) {
        // Skips masks (-2, -3) and extra channels; for grey, ids 1 and 2 are skipped as well.
        if (ch.id < -1 || ch.id > (grey ? 0 : 2)) continue;
        const int slot = ch.id < 0 ? 3 : ch.id;
        // A second channel with the same id would otherwise replace the first one's plane.
        if (planes[slot]) InputError(where, "channel " + std::to_string(ch.id) + " appears twice");
        planes[slot] = OpenChannelRows(DataOf(doc_, rec, ch), FormOf(doc_, rect));
    }
    return std::make_unique<PlanarRows>(rect.Width(), rect.Height(), planes, grey);
}

MaskPlane PsdLayerPixels::MaskShape(const StackNode& node, const Limits& limits) {
    const PsdRecord& rec = Record(node);
    const PsdChannel* channel = nullptr;
    const PsdMask& mask = MaskOf(doc_, rec, channel);
    MaskPlane plane;
    plane.left = mask.rect.left;
    plane.top = mask.rect.top;
    plane.outside = mask.defaultColour;
    // An empty mask keeps its default size and has just its outside value, so there is no size to
    // check.
    if (mask.rect.Empty()) return plane;
    CheckStreamedSize(Describe(node) + ": mask", mask.rect.Width(), mask.rect.Height(), limits);
    plane.width = mask.rect.Width();
    plane.height = mask.rect.Height();
    return plane;
}

std::unique_ptr<RowSource> PsdLayerPixels::OpenMaskRows(const StackNode& node, const Limits& limits) {
    const PsdRecord& rec = Record(node);
    const PsdChannel* channel = nullptr;
    const PsdMask& mask = MaskOf(doc_, rec, channel);
    (void)limits;
    // The rows have the mask's own size, not the layer's. The limits are applied to that size in
    // MaskShape, not here.
    return OpenChannelRows(DataOf(doc_, rec, *channel), FormOf(doc_, mask.rect));
}

std::string PsdLayerPixels::Describe(const StackNode& layer) const { return doc_.path + ": " + Record(layer).Label(); }

}  // namespace layerblend::documents
