#include "png/chunked_deflate.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace layerblend::documents {
namespace {

constexpr size_t kMaxChunkBytes = size_t(1) << 30;

// The two-byte zlib header: deflate with a 32 KiB window, the level's class
// in FLEVEL (informative only), no preset dictionary, and FCHECK making the
// pair a multiple of 31.
void AppendZlibHeader(int level, std::vector<uint8_t>& out) {
    const unsigned cmf = 0x78;
    const unsigned flevel = level <= 1 ? 0 : level <= 5 ? 1 : level == 6 ? 2 : 3;
    unsigned flg = flevel << 6;
    flg += 31 - (cmf * 256 + flg) % 31;
    out.push_back(uint8_t(cmf));
    out.push_back(uint8_t(flg));
}

// How a level deflates filtered picture rows. From level 4 up (the levels
// that match lazily), in grainy rows a match of three to five bytes costs
// about as much as the literals it replaces and breaks the runs the Huffman
// codes thrive on, so Z_FILTERED leaves such matches as literals, and the
// largest hash table and symbol buffer (memory level 9, about 0.4 MiB a
// stream) give longer blocks whose codes fit the data better. The fast
// levels keep zlib's settings: there the larger table only slows them down.
//
// Level 6, the default, must not lose against zlib's own level 6 on any
// kind of artwork, and chooses per piece between two ways. On grainy
// artwork (photographs, paint) a brief search (chains of 8 instead of 128)
// that drops short matches is 2 to 4 times faster and 1 to 8 % smaller:
// most bytes end up literals, and the long search mostly finds short
// matches that cost more than the literals. On flat graphics, sprites and
// repeated textures, where distant repeats matter, it loses 7 to 70 %, and
// zlib's own search is fast there anyway. So the first 128 KiB of a piece
// go through both, ended as a block each; the brief search goes on only if
// it came out at least 2 % smaller there (else zlib's runs on the whole
// piece from its start), and when the brief search's piece still
// compresses to less than an eighth (content whose repeats the sample did
// not show), zlib's search runs on the whole piece again and the smaller
// is kept. Every choice depends only on the piece's bytes, so the file
// stays the same for any number of threads.
constexpr int kShortGoodLength = 4, kShortMaxLazy = 4, kShortNiceLength = 16, kShortMaxChain = 8;
constexpr size_t kSampleBytes = size_t(128) << 10;
constexpr double kShortSearchMargin = 0.02;
constexpr size_t kRetryBelowOneIn = 8;

// A zlib stream and an output buffer kept by a thread from one piece to
// the next: deflateReset makes the stream as deflateInit2 would, without
// allocating its half a MiB of tables again (and the kernel faulting their
// pages in) for every piece.
struct StreamSlot {
    z_stream s{};
    bool ready = false;
    int level = 0, memLevel = 0, strategy = 0;
    // Left uninitialised: only the pages deflate writes become resident
    // (its bound is far above what grainless pictures take).
    std::unique_ptr<uint8_t[]> out;
    size_t capacity = 0;
    ~StreamSlot() {
        if (ready) deflateEnd(&s);
    }
    // Room for `bytes`, keeping the first `used`.
    void Reserve(size_t bytes, size_t used) {
        if (bytes <= capacity) return;
        std::unique_ptr<uint8_t[]> grown(new uint8_t[bytes]);
        if (used) std::memcpy(grown.get(), out.get(), used);
        out = std::move(grown);
        capacity = bytes;
    }
};

// The three streams a piece may use at once: the brief search, zlib's own,
// and zlib's own again.
thread_local StreamSlot tSlots[3];
thread_local std::unique_ptr<uint8_t[]> tInput;
thread_local size_t tInputBytes = 0;

// One raw deflate stream into its slot's buffer.
class Deflater {
public:
    Deflater(int slot, int level, int memLevel, int strategy, bool shortSearch, const uint8_t* dictionary, size_t size)
        : slot_(tSlots[slot]), s_(slot_.s) {
        if (slot_.ready && (slot_.level != level || slot_.memLevel != memLevel || slot_.strategy != strategy)) {
            deflateEnd(&s_);
            slot_.ready = false;
        }
        if (slot_.ready) {
            if (deflateReset(&s_) != Z_OK) throw std::runtime_error("deflate: cannot restart a stream");
        } else {
            s_ = z_stream{};
            if (deflateInit2(&s_, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK)
                throw std::runtime_error("deflate: cannot start a stream (out of memory?)");
            slot_.ready = true;
            slot_.level = level;
            slot_.memLevel = memLevel;
            slot_.strategy = strategy;
        }
        if (shortSearch && deflateTune(&s_, kShortGoodLength, kShortMaxLazy, kShortNiceLength, kShortMaxChain) != Z_OK)
            throw std::runtime_error("deflate: cannot tune the search");
        if (size > 0 && deflateSetDictionary(&s_, dictionary, uInt(size)) != Z_OK)
            throw std::runtime_error("deflate: cannot set the dictionary");
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses `size` bytes and flushes: Z_BLOCK ends a block, Z_FULL_FLUSH
    // also the byte, Z_FINISH the stream.
    void Feed(const uint8_t* data, size_t size, int flush) {
        s_.next_in = const_cast<Bytef*>(data);
        s_.avail_in = uInt(size);
        // deflateBound covers the data; a flush adds at most a few bytes more.
        slot_.Reserve(used_ + deflateBound(&s_, uLong(size)) + 16, used_);
        for (;;) {
            s_.next_out = slot_.out.get() + used_;
            s_.avail_out = uInt(slot_.capacity - used_);
            const int r = deflate(&s_, flush);
            if (r == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
            used_ = slot_.capacity - s_.avail_out;
            // A flush is complete once it leaves room to spare; the stream
            // once it has ended. Otherwise it needs more room.
            if (flush == Z_FINISH ? r == Z_STREAM_END : s_.avail_in == 0 && s_.avail_out > 0) break;
            slot_.Reserve(slot_.capacity + slot_.capacity / 2 + 64, used_);
        }
    }
    // The output so far in bits, a partly written byte included.
    uint64_t Bits() {
        int bits = 0;
        deflatePending(&s_, nullptr, &bits);
        return uint64_t(used_) * 8 + uint64_t(bits);
    }
    size_t Bytes() const { return used_; }
    void AppendTo(std::vector<uint8_t>& out) const { out.insert(out.end(), slot_.out.get(), slot_.out.get() + used_); }

private:
    StreamSlot& slot_;
    z_stream& s_;
    size_t used_ = 0;
};

// `data` holds `dictionary` bytes of earlier input and then the piece.
// Appends the raw deflate form of the piece to `out`, ended by a full flush
// or, for the last piece, by the final block.
void DeflatePieceAtLevel(const uint8_t* data, size_t dictionary, size_t size, int level, bool last,
                         std::vector<uint8_t>& out) {
    const uint8_t* piece = data + dictionary;
    const int end = last ? Z_FINISH : Z_FULL_FLUSH;
    auto zlibsOwn = [&](int memLevel, int strategy, int slot = 1) {
        auto d = std::make_unique<Deflater>(slot, level, memLevel, strategy, false, data, dictionary);
        d->Feed(piece, size, end);
        return d;
    };
    if (level < 4) return zlibsOwn(8, Z_DEFAULT_STRATEGY)->AppendTo(out);
    if (level != 6 || size <= kSampleBytes) {
        const bool isDefault = level == 6;
        return zlibsOwn(isDefault ? 8 : 9, isDefault ? Z_DEFAULT_STRATEGY : Z_FILTERED)->AppendTo(out);
    }
    auto brief = std::make_unique<Deflater>(0, level, 9, Z_FILTERED, true, data, dictionary);
    auto full = std::make_unique<Deflater>(1, level, 8, Z_DEFAULT_STRATEGY, false, data, dictionary);
    brief->Feed(piece, kSampleBytes, Z_BLOCK);
    full->Feed(piece, kSampleBytes, Z_BLOCK);
    const bool briefWins = double(brief->Bits()) <= double(full->Bits()) * (1.0 - kShortSearchMargin);
    full.reset();
    // zlib's search starts again without the sample's block end, which on
    // flat content (a few KiB per piece) would cost more than the 1 % allowed.
    if (!briefWins) {
        brief.reset();
        return zlibsOwn(8, Z_DEFAULT_STRATEGY)->AppendTo(out);
    }
    brief->Feed(piece + kSampleBytes, size - kSampleBytes, end);
    if (brief->Bytes() * kRetryBelowOneIn < size) {
        const auto again = zlibsOwn(8, Z_DEFAULT_STRATEGY, 2);
        if (again->Bytes() < brief->Bytes()) return again->AppendTo(out);
    }
    brief->AppendTo(out);
}

}  // namespace

DeflateLayout MakeDeflateLayout(uint64_t total, size_t pieceBytes, int level) {
    if (level < 0 || level > 9) throw std::invalid_argument("deflate: level " + std::to_string(level) + " is not 0 to 9");
    if (pieceBytes < 1 || pieceBytes > kMaxChunkBytes) throw std::invalid_argument("deflate: piece size out of range");
    DeflateLayout layout;
    layout.total = total;
    layout.pieceBytes = pieceBytes;
    return layout;
}

DeflatedPiece DeflatePiece(const DeflateLayout& layout, size_t k, const uint8_t* input, int level) {
    const size_t dictionary = size_t(layout.Begin(k) - layout.InputBegin(k));
    const size_t size = size_t(layout.End(k) - layout.Begin(k));
    DeflatedPiece piece;
    piece.adler = uint32_t(adler32(adler32(0, nullptr, 0), input + dictionary, uInt(size)));
    if (k == 0) AppendZlibHeader(level, piece.bytes);
    DeflatePieceAtLevel(input, dictionary, size, level, k + 1 == layout.Count(), piece.bytes);
    return piece;
}

void AdlerOfPieces::Add(uint32_t adler, uint64_t size) {
    value_ = any_ ? uint32_t(adler32_combine(value_, adler, z_off_t(size))) : adler;
    any_ = true;
}

void ReleaseThreadDeflateState() {
    for (StreamSlot& slot : tSlots) {
        if (slot.ready) deflateEnd(&slot.s);
        slot.ready = false;
        slot.out.reset();
        slot.capacity = 0;
    }
    tInput.reset();
    tInputBytes = 0;
}

uint8_t* ThreadPieceInput(size_t bytes) {
    if (tInputBytes < bytes) {
        tInput.reset(new uint8_t[bytes]);
        tInputBytes = bytes;
    }
    return tInput.get();
}

void AppendZlibTrailer(uint32_t adler, std::vector<uint8_t>& out) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(adler >> shift));
}

}  // namespace layerblend::documents
