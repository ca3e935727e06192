/*
 * Turns one stored Photoshop channel, raw, run-length packed or ZIP, into rows of 8-bit samples.
 * Open reads the two-byte compression code and picks a row source; the raw and RLE constructors
 * check the data's length against the layout, and Read then fetches, unpacks and narrows rows on
 * request. Raw and RLE rows can be read in any order, ZIP rows only from the top down, because the
 * inflater moves forward through its stream. A lone channel and one plane of several stacked in a
 * stream use the same classes and differ only in the layout's row numbers and exact flag.
 */
#include "psd/psd_channel_rows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/inflater.h"
#include "core/scratch.h"
#include "psd/psd_bytes.h"

namespace layerblend::documents {
namespace {

// How a channel's stream is laid out: `rows` rows of the form's width, of
// which this source gives [first, first + form.height).
struct Layout {
    // Its offset and length include the two-byte compression code, which is why the sources below
    // add or subtract 2.
    ChannelData data;
    ChannelForm form;
    int64_t rows = 0;      // in the stream (the stored picture's: every plane's)
    int64_t first = 0;     // the stream's row where this plane starts
    bool exact = true;     // the data must end with the stream's rows
    int64_t SampleBytes() const { return form.depth / 8; }
    int64_t StreamRowBytes() const { return form.width * SampleBytes(); }
    [[noreturn]] void Fail(const std::string& problem) const {
        InputError(data.file->Name(), data.part.empty() ? problem : data.part + ": " + problem);
    }
};

void To8Bits(const uint8_t* samples, int64_t count, uint8_t* out) {
    for (int64_t i = 0; i < count; ++i) out[i] = SampleTo8Bits(uint32_t(samples[2 * i]) << 8 | samples[2 * i + 1]);
}

// Prediction: each sample was stored as its difference from the one to
// its left in the row (16-bit samples big-endian, with carries).
void UndoPrediction(uint8_t* row, int64_t width, int depth) {
    // Runs left to right in place, since each sample needs its neighbour already restored: stored
    // 10, 5, 250 becomes 10, 15, 9, the last sum wrapping at 256. The first sample is stored as it
    // is, so every row must be undone on its own.
    if (depth == 8) {
        for (int64_t x = 1; x < width; ++x) row[x] = uint8_t(row[x] + row[x - 1]);
        return;
    }
    for (int64_t x = 1; x < width; ++x) {
        // The two bytes are added as one number so that a carry reaches the high byte: 0x00FF
        // followed by a difference of 0x0001 gives 0x0100.
        const uint32_t v = (uint32_t(row[2 * x]) << 8 | row[2 * x + 1]) + (uint32_t(row[2 * x - 2]) << 8 | row[2 * x - 1]);
        row[2 * x] = uint8_t(v >> 8);
        row[2 * x + 1] = uint8_t(v);
    }
}

class ChannelRows : public RowSource {
public:
    // The base class is initialised first and reads the form's sizes before the layout is moved
    // into l_.
    explicit ChannelRows(Layout layout) : RowSource(layout.form.width, layout.form.height, 1), l_(std::move(layout)) {}

protected:
    // The stream's row bytes [0, count x StreamRowBytes) of `raw` as 8-bit samples in `dest`.
    void Samples(const uint8_t* raw, int64_t count, uint8_t* dest) const {
        if (l_.form.depth == 8) {
            if (raw != dest) std::memcpy(dest, raw, size_t(count * width()));
        } else {
            To8Bits(raw, count * width(), dest);
        }
    }
    Layout l_;
};

class NoRows : public RowSource {
public:
    NoRows(int64_t width, int64_t height) : RowSource(width, height, 1) {}
    void Read(int64_t, int64_t count, uint8_t*, const ForkJoin&) override {
        // Also holds for a plane of zero width that has a height: asking it for rows is a mistake
        // in the calling code, not in the file, hence a logic_error.
        if (count > 0) throw std::logic_error("channel rows: a plane without pixels has no rows");
    }
    bool RandomAccess() const override { return true; }
};

class RawRows : public ChannelRows {
public:
    RawRows(Layout layout, uint64_t remaining) : ChannelRows(std::move(layout)) {
        const uint64_t all = uint64_t(l_.StreamRowBytes()) * uint64_t(l_.rows);
        // `remaining` excludes the compression code. A lone 10x4 channel of 16-bit samples must
        // hold exactly 80 bytes; a plane of a shared stream only needs the whole stream's rows to
        // be there, and bytes may follow them.
        if (l_.exact ? remaining != all : remaining < all)
            l_.Fail("raw channel holds " + std::to_string(remaining) + " bytes, not the " + std::to_string(all) + " of " +
                    std::to_string(l_.form.width) + "x" + std::to_string(l_.rows) +
                    (l_.form.depth == 16 ? " 16-bit samples" : ""));
    }
    void Read(int64_t first, int64_t count, uint8_t* dest, const ForkJoin&) override {
        const uint64_t rowBytes = uint64_t(l_.StreamRowBytes());
        // `first` counts within the plane, l_.first within the stream. For 8-bit planes 10 wide
        // and 4 high, row 2 of the second plane lies at offset + 2 + (4 + 2) x 10.
        const uint64_t at = l_.data.offset + 2 + uint64_t(l_.first + first) * rowBytes;
        if (l_.form.depth == 8) {
            l_.data.file->Read(at, dest, size_t(count) * size_t(rowBytes));
            return;
        }
        uint8_t* raw = ThreadScratch(ScratchSlot::Samples, size_t(count) * size_t(rowBytes));
        l_.data.file->Read(at, raw, size_t(count) * size_t(rowBytes));
        Samples(raw, count, dest);
    }
    bool RandomAccess() const override { return true; }
    int64_t ScratchBytes(int64_t rows) const override { return l_.form.depth == 8 ? 0 : rows * l_.StreamRowBytes(); }
};

class RleRows : public ChannelRows {
public:
    RleRows(Layout layout, ByteReader& r) : ChannelRows(std::move(layout)) {
        const int countBytes = l_.form.wide ? 4 : 2;
        // `r` stands just past the compression code. The count table is measured before the loop,
        // so a row count too large for the data fails with a message about the table.
        if (uint64_t(l_.rows) * uint64_t(countBytes) > r.Remaining())
            r.Fail("RLE row counts for " + std::to_string(l_.rows) + " rows run past the channel's data");
        // Only the counts of this plane's rows are kept, as offsets; the
        // others are only added up.
        offsets_.resize(size_t(l_.form.height) + 1);
        uint64_t total = 0;
        const int64_t end = l_.first + l_.form.height;
        ByteReader counts = r.Sub(uint64_t(l_.rows) * uint64_t(countBytes), r.Part());
        // Counts 3, 5, 4, 6 with this plane at rows 2 and 3 give base_ 8 and offsets 0, 4, 10. A
        // row's offset is taken before its own count is added, and the closing offset after the
        // plane's last row. The loop still runs through the later planes, since the total is
        // checked below.
        for (int64_t y = 0; y < l_.rows; ++y) {
            if (y == l_.first) base_ = total;
            if (y >= l_.first && y < end) offsets_[size_t(y - l_.first)] = total - base_;
            total += l_.form.wide ? counts.U32() : counts.U16();
            if (y == end - 1) offsets_.back() = total - base_;
        }
        // Sub has moved `r` past the table, so what remains, and the position kept as dataStart_,
        // is the packed row data alone.
        if (l_.exact ? total != r.Remaining() : total > r.Remaining())
            r.Fail("RLE row counts add up to " + std::to_string(total) + " bytes, but the channel holds " +
                   std::to_string(r.Remaining()));
        dataStart_ = r.Position();
    }

    void Read(int64_t first, int64_t count, uint8_t* dest, const ForkJoin&) override {
        // The extra closing offset makes first + count valid even when the request ends at the
        // plane's last row.
        const uint64_t begin = offsets_[size_t(first)], end = offsets_[size_t(first + count)];
        const int64_t rowBytes = l_.StreamRowBytes();
        // A memory source is unpacked in place; a file's rows are read at once.
        const uint8_t* packed = l_.data.file->Memory() ? l_.data.file->Memory() + dataStart_ + base_ + begin : nullptr;
        // The packed rows lie one after another, so a single read fetches them all.
        if (!packed) {
            uint8_t* buffer = ThreadScratch(ScratchSlot::Packed, size_t(end - begin));
            l_.data.file->Read(dataStart_ + base_ + begin, buffer, size_t(end - begin));
            packed = buffer;
        }
        // 16-bit rows are unpacked one at a time into the same scratch row and narrowed from
        // there; 8-bit rows unpack straight into `dest`.
        uint8_t* wide = l_.form.depth == 16 ? ThreadScratch(ScratchSlot::Samples, size_t(rowBytes)) : nullptr;
        for (int64_t k = 0; k < count; ++k) {
            // Made relative to `begin`, because `packed` points at the first requested row and not
            // at the plane's.
            const uint64_t from = offsets_[size_t(first + k)] - begin, to = offsets_[size_t(first + k + 1)] - begin;
            uint8_t* out = wide ? wide : dest + size_t(k * width());
            Unpack(packed + from, size_t(to - from), out, rowBytes, l_.first + first + k);
            if (wide) Samples(wide, 1, dest + size_t(k * width()));
        }
    }
    bool RandomAccess() const override { return true; }
    int64_t HeldBytes() const override { return int64_t(offsets_.capacity() * sizeof(uint64_t)); }
    int64_t ScratchBytes(int64_t rows) const override {
        // The packed rows: PackBits adds at most one byte in 128 (and a
        // hostile count table is bounded by the channel's length).
        return rows * (l_.StreamRowBytes() + l_.StreamRowBytes() / 64 + 2) + l_.StreamRowBytes();
    }

private:
    // One PackBits row of `size` bytes into exactly `width` bytes at `out`;
    // `y` is its row in the stream, for messages.
    void Unpack(const uint8_t* in, size_t size, uint8_t* out, int64_t width, int64_t y) const {
        const auto rowFail = [&](const std::string& problem) {
            InputError(l_.data.file->Name(), l_.data.part + ", RLE row " + std::to_string(y) + ": " + problem);
        };
        // A control byte of 0 or more copies that many plus one bytes; a negative one repeats the
        // next byte 1 - n times. The bytes 02 0A 0B 0C FD 07 give 10, 11, 12 and then four 7s,
        // which fills a row 7 bytes wide.
        int64_t done = 0;
        size_t i = 0;
        while (i < size) {
            const int8_t n = int8_t(in[i++]);
            if (n == -128) continue;  // no operation
            const int64_t run = n >= 0 ? n + 1 : 1 - n;
            // Tested before either kind of run is written, so a bad row fails without writing past
            // the end of `out`.
            if (done + run > width) rowFail("decodes past the row's " + std::to_string(width) + " bytes");
            if (n >= 0) {
                if (uint64_t(run) > size - i)
                    rowFail("literal run of " + std::to_string(run) + " bytes runs past the row's data");
                std::memcpy(out + done, in + i, size_t(run));
                i += size_t(run);
            } else {
                if (i >= size)
                    rowFail("needs 1 bytes at offset " + std::to_string(i) + ", but only 0 remain (truncated or corrupt)");
                std::memset(out + done, in[i++], size_t(run));
            }
            done += run;
        }
        // A row that comes out short is refused, as the rest of `out` would keep whatever it held
        // before. An empty packed row ends here too.
        if (done != width)
            l_.Fail("RLE row " + std::to_string(y) + " decodes to " + std::to_string(done) + " bytes, not " +
                    std::to_string(width));
    }

    std::vector<uint64_t> offsets_;  // of this plane's rows, from its first, and the end of its last
    uint64_t base_ = 0;              // where this plane's first row lies in the row data
    uint64_t dataStart_ = 0;         // where the row data starts in the file
};

class ZipRows : public ChannelRows {
public:
    // The length is at least 2 here, because Open has already read the compression code from
    // within it.
    ZipRows(Layout layout, bool predicted)
        : ChannelRows(std::move(layout)), predicted_(predicted),
          inflater_(*l_.data.file, l_.data.offset + 2, l_.data.length - 2) {}

    void Read(int64_t first, int64_t count, uint8_t* dest, const ForkJoin&) override {
        if (first != next_) throw std::logic_error("channel rows: a ZIP channel is read in order");
        // The planes in front are inflated at the first Read and not on opening, so opening a
        // source just to ask about it stays cheap.
        if (!skipped_) Skip();
        const int64_t rowBytes = l_.StreamRowBytes();
        // 8-bit rows are inflated into `dest` and have their prediction undone there, without a
        // scratch copy.
        uint8_t* raw = l_.form.depth == 16 ? ThreadScratch(ScratchSlot::Samples, size_t(count * rowBytes)) : dest;
        Inflate(raw, count * rowBytes);
        // Must come before the narrowing to 8 bits: the differences are between full 16-bit
        // samples.
        for (int64_t k = 0; k < count && predicted_; ++k) UndoPrediction(raw + size_t(k * rowBytes), width(), l_.form.depth);
        if (l_.form.depth == 16) Samples(raw, count, dest);
        next_ += count;
        // Runs once the plane's last row is out. In a shared stream other planes may follow, so
        // its end is not tested.
        if (next_ == height() && l_.exact) CheckEnd();
    }
    bool RandomAccess() const override { return false; }
    int64_t HeldBytes() const override { return Inflater::HeldBytes(); }
    int64_t ScratchBytes(int64_t rows) const override { return l_.form.depth == 8 ? 0 : rows * l_.StreamRowBytes(); }

private:
    // Counted from the start of the stream, planes in front included, to match produced_, which
    // counts the skipped bytes as well.
    int64_t Expected() const { return (l_.first + height()) * l_.StreamRowBytes(); }

    void Inflate(uint8_t* out, int64_t size) {
        if (size == 0) return;
        // The stream ended exactly at the close of an earlier request, yet more bytes are wanted.
        if (ended_) Fewer();
        const Inflater::Result r = inflater_.Inflate(out, size_t(size));
        produced_ += int64_t(r.produced);
        if (!r.error.empty()) l_.Fail("corrupt ZIP data (" + r.error + ")");
        ended_ = r.ended;
        // A short result has two causes, told apart in the message: the stream reached its proper
        // end too early, or its input ran out before any end marker.
        if (int64_t(r.produced) < size) {
            if (r.ended) Fewer();
            l_.Fail("ZIP data ends before the channel's " + std::to_string(Expected()) + " bytes");
        }
    }
    [[noreturn]] void Fewer() const {
        l_.Fail("ZIP data inflates to " + std::to_string(produced_) + " bytes, fewer than the " +
                std::to_string(Expected()) + " of the channel");
    }

    // A plane of the stored picture past the first: the planes before it
    // inflated and let go.
    void Skip() {
        skipped_ = true;
        const int64_t rowBytes = l_.StreamRowBytes();
        // At most 1 MiB is held, whatever the planes' size: 2.5 MiB in front of this plane takes
        // three passes. For the first plane the buffer is empty and the loop does not run.
        std::vector<uint8_t> scratch(size_t(std::min<int64_t>(l_.first * rowBytes, int64_t(1) << 20)));
        for (int64_t left = l_.first * rowBytes; left > 0;) {
            const int64_t n = std::min<int64_t>(left, int64_t(scratch.size()));
            Inflate(scratch.data(), n);
            left -= n;
        }
    }

    // The plane is full: the stream must end here.
    void CheckEnd() {
        if (ended_) return;
        uint8_t more = 0;
        // The inflater can deliver the last sample before it has met the end marker, so one more
        // byte is asked for. Only an end with no byte produced passes.
        const Inflater::Result r = inflater_.Inflate(&more, 1);
        if (r.ended && r.produced == 0) return;
        if (r.produced > 0) l_.Fail("ZIP data inflates to more than the channel's " + std::to_string(Expected()) + " bytes");
        l_.Fail(!r.error.empty() ? "corrupt ZIP data" : "ZIP data ends without its end marker");
    }

    const bool predicted_;
    Inflater inflater_;
    int64_t next_ = 0, produced_ = 0;
    bool ended_ = false, skipped_ = false;
};

std::unique_ptr<RowSource> Open(Layout layout) {
    ByteReader r(*layout.data.file, layout.data.part);
    r.Skip(layout.data.offset);
    // Bounds the channel by its stated length, so a length past the end of the file fails here,
    // before any source is made.
    ByteReader channel = r.Sub(layout.data.length, layout.data.part);
    if (layout.form.depth != 8 && layout.form.depth != 16)
        channel.Fail(std::to_string(layout.form.depth) + "-bit samples are not decoded");
    const int compression = channel.U16();
    // Comes after the code is read but before it is judged, so an empty plane is accepted with any
    // compression code.
    if (layout.form.width * layout.form.height == 0) return std::make_unique<NoRows>(layout.form.width, layout.form.height);
    switch (compression) {
        case 0: {
            const uint64_t remaining = channel.Remaining();
            return std::make_unique<RawRows>(std::move(layout), remaining);
        }
        case 1:
            // `channel` is handed over already past the compression code, where the row counts
            // begin.
            return std::make_unique<RleRows>(std::move(layout), channel);
        case 2:
        case 3:
            return std::make_unique<ZipRows>(std::move(layout), compression == 3);
        default:
            channel.Fail("unknown compression " + std::to_string(compression));
    }
}

}  // namespace

std::unique_ptr<RowSource> OpenChannelRows(const ChannelData& data, const ChannelForm& form) {
    return Open({data, form, form.height, 0, true});
}

std::unique_ptr<RowSource> OpenStoredPlaneRows(const ChannelData& data, const ChannelForm& form, int planes, int plane) {
    // The planes are stacked one after another: with 3 planes of 100 rows, plane 2 starts at row
    // 200 of 300. Each plane opened gets its own source, so in a ZIP stream plane 2 inflates
    // planes 0 and 1 again on its way.
    return Open({data, form, form.height * planes, form.height * plane, false});
}

}  // namespace layerblend::documents
