// Measures the deflate and inflate libraries Debian has (zlib, ISA-L's
// igzip, libdeflate) on the data a PNG writer and reader handle: the rows
// of a picture after the PNG writer's adaptive filter. Pictures are the
// seeded artwork of artwork.h and, when given, the layers of OpenRaster
// stacks and the stacks flattened. Each compressor runs on one thread;
// piecewise variants cut the data as the PNG writer does (2 MiB pieces,
// each primed with the 32 KiB before it and ended with a full flush), so
// their speed scales with the threads. Sizes are against zlib's level 6
// with the default strategy in one stream; every stream is inflated back
// and checked. Rounds are interleaved and the medians printed.
//
//   deflate_libraries_bench [--size N] [--rounds N] [--kinds a,b] [--no-artwork] [--only TEXT] [--save DIR] [STACK.ora ...]
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "artwork.h"
#include "png/chunked_deflate.h"
#include "png/png_filter.h"
#include "png/png_rows.h"
#include <layerblend/documents.h>

namespace layerblend::bench {
namespace {

using Bytes = std::vector<uint8_t>;
using documents::Image;

constexpr size_t kPieceBytes = size_t(2) << 20;
// 32768 bytes is the farthest back a deflate match can reach, so a longer dictionary would gain
// nothing.
constexpr size_t kWindow = size_t(1) << 15;

// The picture as the PNG writer deflates it: each row behind its filter byte.
Bytes FilteredRows(const Image& image) {
    // A row of 4096 pixels takes 16384 bytes and its filter byte, 16385 in all. The filter looks
    // at the unfiltered row above, so it reads the image and not `out`; the first row has none and
    // passes null.
    const size_t pixelBytes = size_t(image.width) * 4, rowBytes = pixelBytes + 1;
    Bytes out(rowBytes * size_t(image.height));
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(image.pixels.data());
    for (int32_t y = 0; y < image.height; ++y)
        documents::FilterRow(pixels + size_t(y) * pixelBytes, y ? pixels + size_t(y - 1) * pixelBytes : nullptr,
                             pixelBytes, out.data() + size_t(y) * rowBytes);
    return out;
}

// ---- compressors: raw deflate of `size` bytes at data + dictionary, the
// `dictionary` bytes before them as history; `last` ends the stream.
using PieceCompressor = std::function<void(const uint8_t* data, size_t dictionary, size_t size, bool last, Bytes& out)>;

// A chain of 0 keeps the search settings of the level; otherwise good, lazy, nice and chain
// replace them. The settings are captured by value, so the returned function can outlive this
// call.
PieceCompressor Zlib(int level, int memLevel, int strategy, int chain = 0, int good = 4, int lazy = 4, int nice = 16) {
    return [=](const uint8_t* data, size_t dictionary, size_t size, bool last, Bytes& out) {
        z_stream s{};
        // The negative window size asks for raw deflate with a 32 KiB window and no header or
        // checksum. ZlibStream writes those once for all the pieces.
        if (deflateInit2(&s, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK) throw std::runtime_error("zlib init");
        if (chain) deflateTune(&s, good, lazy, nice, chain);
        // The dictionary must be set before the first deflate call. It lets matches reach into the
        // previous piece without its bytes being compressed again.
        if (dictionary) deflateSetDictionary(&s, data, uInt(dictionary));
        s.next_in = const_cast<Bytef*>(data + dictionary);
        s.avail_in = uInt(size);
        const size_t used = out.size();
        // Appends behind what `out` already holds. The room is the worst case plus a margin for
        // the flush marker, so that one deflate call is enough; the unused end is cut off below.
        out.resize(used + deflateBound(&s, uLong(size)) + 64);
        s.next_out = out.data() + used;
        s.avail_out = uInt(out.size() - used);
        // A full flush ends the piece on a byte boundary without marking the end of the stream, so
        // the next piece can simply be appended. Only the last piece is finished.
        const int r = deflate(&s, last ? Z_FINISH : Z_FULL_FLUSH);
        if (last ? r != Z_STREAM_END : r != Z_OK) throw std::runtime_error("zlib deflate");
        out.resize(out.size() - s.avail_out);
        deflateEnd(&s);
    };
}

// The writer before the choice by sample: the brief search with Z_FILTERED
// everywhere, and the full Z_FILTERED search again on pieces below a quarter.
PieceCompressor WriterBefore() {
    return [](const uint8_t* data, size_t dictionary, size_t size, bool last, Bytes& out) {
        Bytes brief, full;
        // Both searches go to buffers of their own, because Zlib appends to its output and only
        // one of the two results may reach `out`.
        Zlib(6, 9, Z_FILTERED, 8)(data, dictionary, size, last, brief);
        // For a piece of 2 MiB the limit is 524288 bytes. Such well-compressing pieces pay for two
        // searches, and the smaller result is kept.
        if (brief.size() * 4 < size) {
            Zlib(6, 9, Z_FILTERED)(data, dictionary, size, last, full);
            if (full.size() < brief.size()) brief.swap(full);
        }
        out.insert(out.end(), brief.begin(), brief.end());
    };
}

// `level` indexes the table below without a check, so it must be 0 to 3. Each level needs a work
// buffer of its own size.
PieceCompressor Isal(int level) {
    static const uint32_t kLevelBuf[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                         ISAL_DEF_LVL3_DEFAULT};
    return [=](const uint8_t* data, size_t dictionary, size_t size, bool last, Bytes& out) {
        // The stream struct carries large internal buffers, so it lives on the heap rather than
        // the stack.
        auto stream = std::make_unique<isal_zstream>();
        isal_deflate_init(stream.get());
        // Must live until isal_deflate has returned, as the stream only holds a pointer to it.
        Bytes levelBuf(kLevelBuf[level]);
        stream->level = uint32_t(level);
        stream->level_buf = levelBuf.data();
        stream->level_buf_size = uint32_t(levelBuf.size());
        if (dictionary && isal_deflate_set_dict(stream.get(), const_cast<uint8_t*>(data), uint32_t(dictionary)) != COMP_OK)
            throw std::runtime_error("isal dict");
        stream->next_in = const_cast<uint8_t*>(data + dictionary);
        stream->avail_in = uint32_t(size);
        stream->end_of_stream = last;
        stream->flush = last ? NO_FLUSH : FULL_FLUSH;
        const size_t used = out.size();
        // An allowance for data that does not compress: the input, an eighth more and 1 KiB. Were
        // it too small, input would be left over and the check below would throw.
        out.resize(used + size + size / 8 + 1024);
        stream->next_out = out.data() + used;
        stream->avail_out = uint32_t(out.size() - used);
        if (isal_deflate(stream.get()) != COMP_OK || stream->avail_in != 0) throw std::runtime_error("isal deflate");
        // All input can be consumed while the end of the stream is still waiting to be written, so
        // the final state is checked as well.
        if (last && stream->internal_state.state != ZSTATE_END) throw std::runtime_error("isal: stream not ended");
        out.resize(out.size() - stream->avail_out);
    };
}

// The zlib stream (header, deflate, Adler-32) of `data` cut into pieces of
// `piece` bytes, or one piece for 0.
Bytes ZlibStream(const Bytes& data, size_t piece, const PieceCompressor& compress) {
    // The same two header bytes serve every compressor and level: an inflater does not need the
    // level hint in them to decode.
    Bytes out = {0x78, 0x9c};
    const size_t step = piece ? piece : std::max<size_t>(data.size(), 1);
    // 5 MiB in pieces of 2 MiB gives pieces at 0, 2 and 4 MiB, the third of 1 MiB and marked last.
    // The first has no dictionary, the others 32 KiB. Empty data still gets one empty last piece,
    // since a stream needs its final block.
    for (size_t at = 0; at < data.size() || at == 0; at += step) {
        const size_t size = std::min(step, data.size() - at), dictionary = std::min(kWindow, at);
        compress(data.data() + at - dictionary, dictionary, size, at + size >= data.size(), out);
        if (data.empty()) break;
    }
    // The checksum covers the uncompressed bytes of the whole stream, not those of each piece, and
    // is stored with the highest byte first.
    const uLong check = adler32(adler32(0, nullptr, 0), data.data(), uInt(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(check >> shift));
    return out;
}

// libdeflate writes the zlib header and checksum itself. Allocating the compressor is part of the
// measured time, as the setup of the other libraries is.
Bytes LibdeflateStream(const Bytes& data, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// The IDAT data of a PNG: the zlib stream.
Bytes IdatStream(const Bytes& png) {
    Bytes stream;
    // Starts behind the 8-byte signature. A chunk has 12 bytes beside its data: length, type and
    // CRC. An IHDR of 13 bytes at 8 thus leads to the next chunk at 33.
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
        // The zlib stream may be split over several IDAT chunks at arbitrary places, so their data
        // is joined in file order.
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            stream.insert(stream.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
        at += 12 + length;
    }
    return stream;
}

// ---- decompressors: the zlib stream back to `size` bytes.
Bytes ZlibInflate(const Bytes& stream, size_t size) {
    Bytes out(size);
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<Bytef*>(stream.data());
    s.avail_in = uInt(stream.size());
    s.next_out = out.data();
    s.avail_out = uInt(size);
    // The whole output fits in one call, so anything but the end of the stream is an error.
    // Reaching the end also means that zlib has found the Adler-32 correct. A stream that holds
    // more than `size` bytes throws.
    if (inflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("zlib inflate");
    inflateEnd(&s);
    return out;
}

// In slices of 64 KiB of output, as a row-by-row reader asks for them.
Bytes IsalInflate(const Bytes& stream, size_t size) {
    Bytes out(size);
    auto state = std::make_unique<inflate_state>();
    isal_inflate_init(state.get());
    // Makes the library expect the zlib wrapper around the data instead of raw deflate.
    state->crc_flag = ISAL_ZLIB;
    state->next_in = const_cast<uint8_t*>(stream.data());
    state->avail_in = uint32_t(stream.size());
    for (size_t at = 0; at < size;) {
        const size_t n = std::min<size_t>(size - at, 64 << 10);
        state->next_out = out.data() + at;
        state->avail_out = uint32_t(n);
        if (isal_inflate(state.get()) != ISAL_DECOMP_OK) throw std::runtime_error("isal inflate");
        // Advances by what was written, which may be less than the slice. The next round then asks
        // again from there.
        at += n - state->avail_out;
        // An untouched slice means the input has run out early; without this test the loop would
        // not end.
        if (state->avail_out == n && at < size) throw std::runtime_error("isal inflate: no progress");
    }
    return out;
}

// zlib in the same slices, the way a streaming reader would call it.
Bytes ZlibInflateSlices(const Bytes& stream, size_t size) {
    Bytes out(size);
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<Bytef*>(stream.data());
    s.avail_in = uInt(stream.size());
    for (size_t at = 0; at < size;) {
        // The filtered rows of a 4096 x 4096 picture take 1024 full slices and a last one of 4096
        // bytes.
        const size_t n = std::min<size_t>(size - at, 64 << 10);
        s.next_out = out.data() + at;
        s.avail_out = uInt(n);
        const int r = inflate(&s, Z_NO_FLUSH);
        if (r != Z_OK && r != Z_STREAM_END) throw std::runtime_error("zlib inflate");
        at += n - s.avail_out;
    }
    inflateEnd(&s);
    return out;
}

Bytes LibdeflateInflate(const Bytes& stream, size_t size) {
    Bytes out(size);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t actual = 0;
    // Passing `actual` makes the library accept a stream that is shorter than the buffer, so the
    // length has to be compared here.
    if (libdeflate_zlib_decompress(d, stream.data(), stream.size(), out.data(), size, &actual) != LIBDEFLATE_SUCCESS ||
        actual != size)
        throw std::runtime_error("libdeflate inflate");
    libdeflate_free_decompressor(d);
    return out;
}

// Most deflaters read `filtered`, while EncodePng filters `image` itself. `filtered` starts empty
// and main fills it before any timing.
struct Picture {
    std::string name;
    Image image;
    Bytes filtered;
};

// One time for each round. `bytes` is set in the first round and only for deflaters; for decoders
// it stays 0.
struct Result {
    std::vector<double> seconds;
    size_t bytes = 0;
};

// Takes a copy because it sorts, which leaves the times in round order for the caller. An even
// count gives the upper of the two middle values: with 4 rounds the third smallest.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double Time(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `run` returns a complete zlib stream, so that main can check every variant in the same way,
// whatever library made it.
struct Deflater {
    std::string name;
    std::function<Bytes(const Picture&)> run;
};

struct Inflater {
    std::string name;
    std::function<Bytes(const Bytes&, size_t)> run;
};

// Builds the table of variants. The order is that of the printed rows, and main relies on the
// first entry being the reference.
std::vector<Deflater> Deflaters() {
    std::vector<Deflater> d;
    // Wraps a piece compressor into a whole stream over the filtered rows. The compressor is held
    // by value, as the table outlives this function.
    auto pieces = [](std::string name, PieceCompressor c, size_t piece) {
        return Deflater{std::move(name), [c, piece](const Picture& p) { return ZlibStream(p.filtered, piece, c); }};
    };
    // The reference first: every size is against it.
    d.push_back(pieces("zlib 6 default, one stream", Zlib(6, 8, Z_DEFAULT_STRATEGY), 0));
    d.push_back(pieces("writer before (brief search)", WriterBefore(), kPieceBytes));
    // Runs the shared piece code of the PNG writer one piece after another. The input pointer
    // starts at InputBegin, whereas the checksum counts the bytes from Begin to End. Pieces and
    // checksums must be joined in the order of k.
    d.push_back({"writer now", [](const Picture& p) {
                     const documents::DeflateLayout layout =
                         documents::MakeDeflateLayout(p.filtered.size(), kPieceBytes, 6);
                     Bytes out;
                     documents::AdlerOfPieces adler;
                     for (size_t k = 0; k < layout.Count(); ++k) {
                         const documents::DeflatedPiece piece =
                             documents::DeflatePiece(layout, k, p.filtered.data() + layout.InputBegin(k), 6);
                         out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
                         adler.Add(piece.adler, layout.End(k) - layout.Begin(k));
                     }
                     documents::AppendZlibTrailer(adler.value(), out);
                     return out;
                 }});
    // The writer whole: the adaptive filter, then the pieces.
    d.push_back({"EncodePng (filter and deflate)", [](const Picture& p) {
                     documents::PngEncodeOptions o;
                     return IdatStream(documents::EncodePng(p.image, o));
                 }});
    d.push_back(pieces("zlib 6 default, pieces", Zlib(6, 8, Z_DEFAULT_STRATEGY), kPieceBytes));
    d.push_back(pieces("zlib 6 filtered mem9, pieces", Zlib(6, 9, Z_FILTERED), kPieceBytes));
    d.push_back(pieces("zlib 6 brief search, pieces", Zlib(6, 9, Z_FILTERED, 8), kPieceBytes));
    d.push_back(pieces("zlib 5 default, pieces", Zlib(5, 8, Z_DEFAULT_STRATEGY), kPieceBytes));
    d.push_back(pieces("zlib 1 default, pieces", Zlib(1, 8, Z_DEFAULT_STRATEGY), kPieceBytes));
    d.push_back(pieces("zlib 9 default, pieces", Zlib(9, 8, Z_DEFAULT_STRATEGY), kPieceBytes));
    for (int level : {1, 2, 3})
        d.push_back(pieces("isa-l " + std::to_string(level) + ", pieces", Isal(level), kPieceBytes));
    // The level is captured by value because the loop variable is gone when the function runs.
    for (int level : {1, 6, 9})
        d.push_back({"libdeflate " + std::to_string(level) + ", one buffer",
                     [level](const Picture& p) { return LibdeflateStream(p.filtered, level); }});
    return d;
}

// The first entry is the one the speed column of the decoders is measured against.
std::vector<Inflater> Inflaters() {
    return {{"zlib, whole", ZlibInflate},
            {"zlib, 64 KiB slices", ZlibInflateSlices},
            {"isa-l, 64 KiB slices", IsalInflate},
            {"libdeflate, whole", LibdeflateInflate}};
}

// libspng decoding a whole PNG file, for comparison with inflate alone.
void SpngDecode(const Bytes& png, size_t size) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    Bytes out(size);
    if (spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, 0)) throw std::runtime_error("spng decode");
    spng_ctx_free(ctx);
}

// The same, row by row in bands of 64 rows, as a streaming flatten reads a layer.
void RowDecode(const Bytes& png) {
    documents::PngRowDecoder rows(png.data(), png.size(), "bench");
    std::vector<Pixel32> band(size_t(rows.width()) * 64);
    while (rows.rowsDone() < rows.height()) rows.ReadRows(band.data(), std::min(64, rows.height() - rows.rowsDone()));
}

// "a,b" gives "a" and "b". Empty parts are kept: an empty string gives one empty part, and "a,"
// gives "a" and an empty one.
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    for (size_t at = 0; at <= s.size();) {
        const size_t comma = std::min(s.find(',', at), s.size());
        out.push_back(s.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

}  // namespace
}  // namespace layerblend::bench

// Gathers the pictures, filters them once, then times every variant in rounds and prints the
// medians. A failed check throws and ends the run before any table is printed.
int main(int argc, char** argv) {
    using namespace layerblend::bench;
    using namespace layerblend::documents;
    int32_t size = 4096;
    int rounds = 3;
    bool artwork = true;
    std::vector<std::string> kinds, stacks;
    std::string save;  // a folder to write the pictures to, to look at them
    std::string only;  // deflaters whose name holds this, beside the reference
    // An option that lacks its value, being the last argument, is not recognised as one and is
    // taken for the path of a stack, as is any unknown word.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) size = std::atoi(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (a == "--kinds" && i + 1 < argc) kinds = Split(argv[++i]);
        else if (a == "--no-artwork") artwork = false;
        else if (a == "--only" && i + 1 < argc) only = argv[++i];
        else if (a == "--save" && i + 1 < argc) save = argv[++i];
        else stacks.push_back(a);
    }
    std::vector<Picture> pictures;
    if (artwork)
        for (const ArtworkInfo& k : kArtworkKinds)
            if (kinds.empty() || std::find(kinds.begin(), kinds.end(), k.name) != kinds.end())
                pictures.push_back({k.name, MakeArtwork(k.kind, size, size, 2026), {}});
    for (const std::string& path : stacks) {
        const Document doc = Document::Open(path);
        // For a path without a slash the search gives npos, and adding 1 wraps it to 0, so the
        // whole path is the name.
        std::string base = path.substr(path.find_last_of('/') + 1);
        FlattenOptions fo;
        // The same limits serve the flattening and the reading of single layers below.
        fo.limits.maxPixels = kLibraryMaxPixels;
        pictures.push_back({base + " flattened", Flatten(doc, fo).image, {}});
        // Only the top level is walked. Groups are passed over, so layers inside them count only
        // through the flattened picture; layers without area are left out too.
        for (const Node& n : doc.Tree().children)
            if (!n.isGroup && n.width * n.height > 0)
                pictures.push_back({base + ":" + n.source, doc.Pixels(n, fo.limits), {}});
    }
    // Done once and outside the timing, so every variant compresses exactly the same bytes.
    for (Picture& p : pictures) p.filtered = FilteredRows(p.image);
    // A colon marks the name of a single layer, so what is written is the artwork and the
    // flattened stacks.
    if (!save.empty())
        for (const Picture& p : pictures)
            if (p.name.find(':') == std::string::npos) WritePng(save + "/" + p.name + ".png", p.image);

    std::vector<Deflater> deflaters = Deflaters();
    // Starts at the second entry: the reference has to stay first whatever the text is, because
    // the sizes, the speeds and the stream for the inflaters come from it.
    if (!only.empty())
        deflaters.erase(std::remove_if(deflaters.begin() + 1, deflaters.end(),
                                       [&](const Deflater& d) { return d.name.find(only) == std::string::npos; }),
                        deflaters.end());
    const std::vector<Inflater> inflaters = Inflaters();
    // results[picture][variant]
    std::vector<std::vector<Result>> deflated(pictures.size(), std::vector<Result>(deflaters.size()));
    // The two extra columns are the libspng decoders, which take a whole PNG rather than a zlib
    // stream and so have no entry in the table.
    std::vector<std::vector<Result>> inflated(pictures.size(), std::vector<Result>(inflaters.size() + 2));
    std::vector<Bytes> reference(pictures.size()), referencePng(pictures.size());
    // Rounds are the outer loop, so a slow spell of the machine falls on one sample of many
    // variants instead of on all samples of one.
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < pictures.size(); ++i) {
            const Picture& p = pictures[i];
            for (size_t v = 0; v < deflaters.size(); ++v) {
                Bytes stream;
                deflated[i][v].seconds.push_back(Time([&] { stream = deflaters[v].run(p); }));
                // Size and correctness are taken from the first round only. The check runs outside
                // the timed call, and with zlib for every library, so a compressor is not judged
                // by its own inflater.
                if (round == 0) {
                    deflated[i][v].bytes = stream.size();
                    if (ZlibInflate(stream, p.filtered.size()) != p.filtered)
                        throw std::runtime_error(deflaters[v].name + ": inflates to other bytes on " + p.name);
                    // Kept for the inflaters below, which all read this one stream. It must
                    // therefore be made before they run in the first round.
                    if (v == 0) reference[i] = stream;
                }
            }
            // Made once and untimed; both PNG decoders read it in every round.
            if (round == 0) {
                PngEncodeOptions o;
                referencePng[i] = EncodePng(p.image, o);
            }
            for (size_t v = 0; v < inflaters.size(); ++v) {
                Bytes out;
                inflated[i][v].seconds.push_back(Time([&] { out = inflaters[v].run(reference[i], p.filtered.size()); }));
                if (round == 0 && out != p.filtered) throw std::runtime_error(inflaters[v].name + ": wrong bytes");
            }
            // The output is unfiltered pixels, 4 bytes each, without the filter byte of each row.
            inflated[i][inflaters.size()].seconds.push_back(
                Time([&] { SpngDecode(referencePng[i], p.image.pixels.size() * 4); }));
            inflated[i][inflaters.size() + 1].seconds.push_back(Time([&] { RowDecode(referencePng[i]); }));
        }

    std::printf("deflate, one thread; filtered rows (MB) and median of %d rounds; size against the first row\n", rounds);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const Picture& p = pictures[i];
        // Millions of bytes, not MiB. Every speed below, those of the PNG decoders included, is
        // counted in these filtered bytes.
        const double mb = double(p.filtered.size()) / 1e6;
        std::printf("\n%s: %d x %d, %.1f MB filtered, zlib 6 gives %.1f %%\n", p.name.c_str(), p.image.width,
                    p.image.height, mb, 100.0 * double(reference[i].size()) / double(p.filtered.size()));
        std::printf("  %-32s %10s %8s %8s %9s\n", "deflate", "bytes", "size", "MB/s", "speed");
        const double ref = Median(deflated[i][0].seconds);
        for (size_t v = 0; v < deflaters.size(); ++v) {
            const double s = Median(deflated[i][v].seconds);
            // Size is the change against the reference: 90 bytes where it has 100 prints -10.00%.
            // Speed is the reference's time over this one: 0.5 s against 2 s prints 4.00x.
            std::printf("  %-32s %10zu %+7.2f%% %8.1f %8.2fx\n", deflaters[v].name.c_str(), deflated[i][v].bytes,
                        100.0 * (double(deflated[i][v].bytes) / double(deflated[i][0].bytes) - 1), mb / s, ref / s);
        }
        // The decoders have a reference of their own, zlib inflating the whole stream in one call.
        const double iref = Median(inflated[i][0].seconds);
        for (size_t v = 0; v < inflaters.size() + 2; ++v) {
            const double s = Median(inflated[i][v].seconds);
            // With four inflaters, index 4 is the whole decode and index 5 the decode by rows, in
            // the order they were timed.
            const std::string name = v < inflaters.size()    ? "inflate " + inflaters[v].name
                                     : v == inflaters.size() ? "libspng decode, whole"
                                                             : "libspng decode, rows";
            std::printf("  %-32s %10s %8s %8.1f %8.2fx\n", name.c_str(), "", "", mb / s, iref / s);
        }
    }
    return 0;
}
