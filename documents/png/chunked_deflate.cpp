#include "png/chunked_deflate.h"

#include <zlib.h>

#include <cstddef>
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
// that match lazily), a match of three to five bytes costs about as much
// as the literals it replaces and breaks the runs the Huffman codes thrive
// on in grainy rows, so such matches are left as literals; the largest hash
// table and symbol buffer (memory level 9, about 0.4 MiB a stream) give
// longer blocks whose codes fit the data better. The fast levels keep
// zlib's settings: there the larger table only slows them down.
//
// Level 6 first searches much less than zlib's own tuning of it (chains of
// 8 instead of 128): on grainy artwork, where most bytes end up literals,
// the long search costs half the time and mostly finds short matches that
// are dropped or cost more than the literals, so the short search is
// faster and no larger. On flat graphics, where distant repeats matter,
// it loses 10 to 20 %; a piece that compresses to less than a quarter is
// therefore deflated again with zlib's own search and the smaller kept.
// Both depend only on the piece's bytes, so the file stays the same for
// any number of threads.
struct LevelSettings {
    int memLevel, strategy;
    bool shortSearchFirst;
};
constexpr int kShortGoodLength = 4, kShortMaxLazy = 4, kShortNiceLength = 16, kShortMaxChain = 8;
constexpr size_t kRetryBelowOneIn = 4;

LevelSettings SettingsFor(int level) {
    if (level < 4) return {8, Z_DEFAULT_STRATEGY, false};
    return {9, Z_FILTERED, level == 6};
}

struct DeflateEnd {
    z_stream* s;
    ~DeflateEnd() { deflateEnd(s); }
};

// `data` holds `dictionary` bytes of earlier input and then the piece.
// Appends the raw deflate form of the piece to `out`, ended by a full flush
// or, for the last piece, by the final block.
void DeflatePiece(const uint8_t* data, size_t dictionary, size_t size, int level, const LevelSettings& settings,
                  bool shortSearch, bool last, std::vector<uint8_t>& out) {
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, -15, settings.memLevel, settings.strategy) != Z_OK)
        throw std::runtime_error("deflate: cannot start a stream (out of memory?)");
    DeflateEnd end{&s};
    if (shortSearch && deflateTune(&s, kShortGoodLength, kShortMaxLazy, kShortNiceLength, kShortMaxChain) != Z_OK)
        throw std::runtime_error("deflate: cannot tune the search");
    if (dictionary > 0 && deflateSetDictionary(&s, data, uInt(dictionary)) != Z_OK)
        throw std::runtime_error("deflate: cannot set the dictionary");
    s.next_in = const_cast<Bytef*>(data + dictionary);
    s.avail_in = uInt(size);
    // deflateBound covers the piece; the flush adds at most a few bytes more.
    size_t used = out.size();
    out.resize(used + deflateBound(&s, uLong(size)) + 16);
    const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
    for (;;) {
        s.next_out = out.data() + used;
        s.avail_out = uInt(out.size() - used);
        const int r = deflate(&s, flush);
        if (r == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
        used = out.size() - s.avail_out;
        // A flush is complete once it leaves room to spare; the last piece
        // once the stream has ended. Otherwise it needs more room.
        if (last ? r == Z_STREAM_END : s.avail_out > 0) break;
        out.resize(out.size() + out.size() / 2 + 64);
    }
    out.resize(used);
}

// DeflatePiece with the level's settings, the short search first where the
// level has one and the full search again where that compresses well.
void DeflatePieceAtLevel(const uint8_t* data, size_t dictionary, size_t size, int level, bool last,
                         std::vector<uint8_t>& out) {
    const LevelSettings settings = SettingsFor(level);
    const size_t start = out.size();
    DeflatePiece(data, dictionary, size, level, settings, settings.shortSearchFirst, last, out);
    if (!settings.shortSearchFirst || (out.size() - start) * kRetryBelowOneIn >= size) return;
    std::vector<uint8_t> full(out.begin(), out.begin() + std::ptrdiff_t(start));
    DeflatePiece(data, dictionary, size, level, settings, false, last, full);
    if (full.size() < out.size()) out.swap(full);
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

void AppendZlibTrailer(uint32_t adler, std::vector<uint8_t>& out) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(adler >> shift));
}

}  // namespace layerblend::documents
