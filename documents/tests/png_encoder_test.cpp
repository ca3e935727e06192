// The tool's PNG writer: every file decodes, with libspng and with an
// independent Python reader, to exactly the pixels given, for odd shapes,
// pieces smaller than a row and pictures smaller than one piece, at every
// level the tool offers; the bytes do not depend on the thread count; the
// adaptive filter uses all five filters; progress arrives on the caller.
#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "artwork.h"
#include "core/failure.h"
#include "png/png_codec.h"
#include "png/png_filter.h"
#include "png/png_writer.h"
#include <layerblend/documents/png.h>

namespace layerblend::documents {
namespace {

enum class Content { Noise, Smooth, Flat, RowKinds };

struct PictureCase {
    const char* name;
    int32_t width, height;
    Content content;
    size_t chunkBytes;  // 0: the default
    int level;
};

void PrintTo(const PictureCase& p, std::ostream* os) {
    *os << p.name << " (" << p.width << " x " << p.height << ", level " << p.level << ")";
}

uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

int PaethOf(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Seeded pictures. RowKinds cycles through rows that each filter stores
// best: small signed values (None), a constant step along the row (Sub), a
// copy of the row above (Up), the mean of left and above (Average) and
// mostly the Paeth prediction itself (Paeth). Each lies below a row of
// random pixels repeated in short runs, so that the other filters do
// poorly; the runs give Paeth a choice between left and above (below a row
// of plain noise, a Paeth row would settle into a copy of it, which Up
// stores as well).
Image MakePicture(int32_t w, int32_t h, Content content, uint32_t seed) {
    std::mt19937 rng(seed);
    Image image(w, h);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(image.pixels.data());
    const size_t stride = size_t(w) * 4;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bytes + size_t(y) * stride;
        const uint8_t* above = y > 0 ? row - stride : nullptr;
        auto up = [&](size_t i) { return above ? int(above[i]) : 0; };
        auto left = [&](size_t i) { return i >= 4 ? int(row[i - 4]) : 0; };
        auto upLeft = [&](size_t i) { return above && i >= 4 ? int(above[i - 4]) : 0; };
        const int kind = content == Content::RowKinds ? (y % 2 == 0 ? 5 : (y / 2) % 5) : -1;
        for (size_t i = 0; i < stride; ++i) {
            const int x = int(i / 4), c = int(i % 4);
            switch (content) {
            case Content::Noise: row[i] = uint8_t(rng()); break;
            case Content::Smooth:
                row[i] = c == 3 ? Clamp(200 + x / 8 - y / 16)
                                : Clamp(((x * (c + 1) + y * (3 - c)) >> 2) + int(rng() % 5) - 2);
                break;
            case Content::Flat: row[i] = c == 3 ? 255 : uint8_t(40 * c + 7); break;
            case Content::RowKinds:
                switch (kind) {
                case 0: row[i] = uint8_t(int(rng() % 5) - 2); break;
                case 1: row[i] = uint8_t(x * 3 + c); break;
                case 2: row[i] = uint8_t(up(i)); break;
                case 3: row[i] = uint8_t((left(i) + up(i)) >> 1); break;
                case 4: row[i] = x % 5 == 0 ? uint8_t(rng()) : uint8_t(PaethOf(left(i), up(i), upLeft(i))); break;
                default:
                    if (c == 0 && (x == 0 || rng() % 3 == 0)) {
                        for (int k = 0; k < 4; ++k) row[i + size_t(k)] = uint8_t(rng());
                    } else if (c == 0) {
                        for (int k = 0; k < 4; ++k) row[i + size_t(k)] = row[i + size_t(k) - 4];
                    }
                    break;
                }
                break;
            }
        }
    }
    return image;
}

bool SamePixels(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.pixels.data(), b.pixels.data(), a.pixels.size() * sizeof(Pixel32)) == 0;
}

PngEncodeOptions Options(const PictureCase& p, int threads) {
    PngEncodeOptions o;
    o.level = p.level;
    o.threads = threads;
    if (p.chunkBytes) o.chunkBytes = p.chunkBytes;
    return o;
}

// A row is 1 + 4 * width filtered bytes; the default piece is 2 MiB.
const PictureCase kPictures[] = {
    {"OnePixel", 1, 1, Content::Noise, 0, 6},
    {"OnePixelOneBytePieces", 1, 1, Content::Noise, 1, 6},
    {"OneColumn", 1, 57, Content::Smooth, 0, 6},
    {"OneColumnPiecesShorterThanARow", 1, 57, Content::Smooth, 3, 1},
    {"OneRow", 61, 1, Content::Noise, 0, 9},
    {"OneRowPiecesInsideIt", 61, 1, Content::Noise, 100, 6},
    {"OneBytePieces", 5, 4, Content::RowKinds, 1, 6},
    {"OddRowKindsPieceShorterThanARow", 37, 29, Content::RowKinds, 64, 6},
    {"OddRowKindsFast", 37, 29, Content::RowKinds, 149, 1},  // a piece is exactly one row
    {"OddRowKindsSmall", 37, 29, Content::RowKinds, 150, 9},
    {"SmoothPiecesAcrossRows", 255, 255, Content::Smooth, 4099, 6},
    {"NoiseSmallPieces", 97, 33, Content::Noise, 1000, 6},
    {"FlatFast", 123, 45, Content::Flat, 0, 1},
    {"SmoothSmallerThanAPiece", 300, 200, Content::Smooth, 0, 6},
    {"SmoothSmallerThanAPieceSmall", 300, 200, Content::Smooth, 0, 9},
    {"SmoothTwoDefaultPieces", 800, 700, Content::Smooth, 0, 6},
};

class PngEncoderTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PngEncoderTest, DecodesToThePixelsWhateverTheThreads) {
    const PictureCase& p = GetParam();
    const Image image = MakePicture(p.width, p.height, p.content, 17);
    const std::vector<uint8_t> one = EncodePng(image, Options(p, 1));
    const Image decoded = DecodePng(one, p.name, Limits{});
    EXPECT_TRUE(SamePixels(decoded, image)) << p.name << ": libspng decodes other pixels";
    for (int threads : {2, 5, 16})
        EXPECT_TRUE(EncodePng(image, Options(p, threads)) == one) << p.name << ": " << threads << " threads differ from 1";
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngEncoderTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// The band writer gives EncodePng's bytes whatever the band heights, the
// threads and whether rows are copied or borrowed; bands of one row and
// pieces smaller than a row are the edges.
TEST(PngBandWriterTest, EveryBandHeightGivesTheWholePictureFile) {
    const PictureCase cases[] = {
        {"OneColumnPiecesShorterThanARow", 1, 57, Content::Smooth, 3, 1},
        {"OddRowKindsPieceShorterThanARow", 37, 29, Content::RowKinds, 64, 6},
        {"SmoothPiecesAcrossRows", 255, 255, Content::Smooth, 4099, 6},
        {"SmoothManyPieces", 600, 120, Content::Smooth, 20000, 6},
    };
    for (const PictureCase& p : cases) {
        const Image image = MakePicture(p.width, p.height, p.content, 29);
        const std::vector<uint8_t> want = EncodePng(image, Options(p, 1));
        for (int32_t band : {1, 2, 7, 64, p.height})
            for (int threads : {1, 3, 8})
                for (bool copy : {true, false}) {
                    std::vector<uint8_t> got;
                    PngBandWriter writer(image.width, image.height, Options(p, threads),
                                         [&](const uint8_t* d, size_t n) { got.insert(got.end(), d, d + n); });
                    for (int32_t y = 0; y < image.height; y += band) {
                        const Pixel32* rows = &image.pixels[size_t(y) * size_t(image.width)];
                        const int32_t n = std::min(band, image.height - y);
                        copy ? writer.AddRows(rows, n) : writer.AddRowsInPlace(rows, n);
                    }
                    writer.Finish();
                    EXPECT_TRUE(got == want) << p.name << " in bands of " << band << ", " << threads << " threads"
                                             << (copy ? ", copied" : ", in place");
                }
    }
}

// A sink that fails (a full disk) stops the writer: the failure comes out
// of the call that wrote, and the workers stop with the writer.
TEST(PngBandWriterTest, ASinkFailureLeavesTheCallAndRowsBeyondThePictureAreRefused) {
    const Image image = MakePicture(300, 200, Content::Noise, 3);
    PngEncodeOptions o;
    o.threads = 4;
    o.chunkBytes = 10000;
    size_t written = 0;
    PngBandWriter writer(image.width, image.height, o, [&](const uint8_t*, size_t n) {
        written += n;
        if (written > 50000) throw Error(ErrorKind::Output, "out.png: cannot write (No space left on device)");
    });
    EXPECT_THROW(
        {
            for (int32_t y = 0; y < image.height; y += 10) writer.AddRows(&image.pixels[size_t(y) * 300], 10);
            writer.Finish();
        },
        Error);
    PngBandWriter small(4, 4, {}, [](const uint8_t*, size_t) {});
    EXPECT_THROW(small.AddRows(image.pixels.data(), 5), std::invalid_argument);
    small.AddRows(image.pixels.data(), 3);
    EXPECT_THROW(small.Finish(), std::logic_error);
}

// WritePng streams the file as it is deflated: the same bytes as EncodePng.
TEST(PngBandWriterTest, WritePngWritesEncodePngsBytes) {
    const Image image = MakePicture(800, 700, Content::Smooth, 13);
    PngEncodeOptions o;
    o.threads = 3;
    const std::string dir = std::filesystem::temp_directory_path() / ("png_write_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    WritePng(dir + "/out.png", image, o);
    std::ifstream f(dir + "/out.png", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(file == EncodePng(image, o));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "a temporary file was left";
    std::filesystem::remove_all(dir);
}

// The inflated image data of a PNG (the IDAT chunks joined), read by
// walking the chunks without checking them: the decoders check the file.
std::vector<uint8_t> InflatedData(const std::vector<uint8_t>& png, size_t expected) {
    std::vector<uint8_t> stream;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            stream.insert(stream.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
        at += 12 + length;
    }
    std::vector<uint8_t> data(expected);
    uLongf size = uLongf(expected);
    EXPECT_EQ(uncompress(data.data(), &size, stream.data(), uLong(stream.size())), Z_OK);
    EXPECT_EQ(size, expected);
    return data;
}

// In a RowKinds picture, every odd row is made for one filter and must be
// stored with it: the choice really is the cheapest, not just any filter
// that decodes.
TEST(PngFilterChoiceTest, EachRowGetsTheFilterItWasMadeFor) {
    const int32_t w = 37, h = 40;
    const Image image = MakePicture(w, h, Content::RowKinds, 3);
    const size_t rowBytes = 1 + 4 * size_t(w);
    const std::vector<uint8_t> data = InflatedData(EncodePng(image), rowBytes * h);
    const char* names[] = {"None", "Sub", "Up", "Average", "Paeth"};
    for (int32_t y = 1; y < h; y += 2) {
        const int want = (y / 2) % 5;
        EXPECT_EQ(int(data[size_t(y) * rowBytes]), want) << "row " << y << " is made for " << names[want];
    }
}

// Pieces are primed with the data before them, so cutting the stream
// small costs little against one piece (without the priming, 32 KiB
// pieces of this picture cost several per cent). Level 9 deflates every
// piece the same way whatever its size (the default level chooses per
// piece, which would be measured here too).
TEST(PngPiecesTest, CuttingTheStreamCostsLittle) {
    const Image image = MakePicture(512, 512, Content::Smooth, 9);
    PngEncodeOptions whole, cut;
    whole.level = cut.level = 9;
    whole.chunkBytes = size_t(1) << 30;
    cut.chunkBytes = size_t(32) << 10;
    cut.threads = 4;
    const double one = double(EncodePng(image, whole).size()), pieces = double(EncodePng(image, cut).size());
    EXPECT_LT(pieces, one * 1.01) << "one piece " << one << " bytes, 32 KiB pieces " << pieces;
}

// The default level chooses per piece between a brief search and zlib's
// own; on no kind of artwork may it come out more than 1 % larger than
// zlib's level 6 with the default strategy over the same filtered rows:
// not on grainy photographs and paint (where the brief search wins), nor
// on flat graphics, repeated textures, sprites or text (where it loses
// badly and zlib's search must be kept), nor on noise. Pieces of 256 KiB
// give each picture several choices.
TEST(PngLevelsTest, TheDefaultLevelIsWithinOnePercentOfZlibsOnEveryKind) {
    std::vector<std::pair<std::string, Image>> pictures;
    for (const bench::ArtworkInfo& kind : bench::kArtworkKinds)
        pictures.emplace_back(kind.name, bench::MakeArtwork(kind.kind, 640, 480, 11));
    std::mt19937 rng(11);
    std::vector<uint64_t> glyphs(20);  // 5 x 7 bitmaps, 40 % ink
    for (uint64_t& g : glyphs)
        for (int bit = 0; bit < 35; ++bit) g |= uint64_t(rng() % 10 < 4) << bit;
    Image page(512, 256);
    for (Pixel32& p : page.pixels) p = Pixel32{255, 255, 255, 255};
    for (int32_t line = 0; line < page.height / 10; ++line)
        for (int32_t k = 0; k < page.width / 6; ++k) {
            const uint64_t g = glyphs[rng() % glyphs.size()];
            for (int bit = 0; bit < 35; ++bit)
                if (g >> bit & 1) page.At(k * 6 + bit % 5, line * 10 + bit / 5) = Pixel32{20, 20, 60, 255};
        }
    pictures.emplace_back("text", std::move(page));
    for (const auto& [name, image] : pictures) {
        PngEncodeOptions o;
        o.chunkBytes = size_t(256) << 10;
        const std::vector<uint8_t> file = EncodePng(image, o);
        const std::vector<uint8_t> rows = InflatedData(file, (1 + 4 * size_t(image.width)) * size_t(image.height));
        std::vector<uint8_t> plain(compressBound(uLong(rows.size())));
        uLongf plainSize = uLongf(plain.size());
        ASSERT_EQ(compress2(plain.data(), &plainSize, rows.data(), uLong(rows.size()), 6), Z_OK);
        // The file's framing (signature, IHDR, IEND, IDAT headers) is 8 + 25 + 12 + 12 per IDAT.
        const double framing = 8 + 25 + 12 + 12.0 * double((rows.size() + o.chunkBytes - 1) / o.chunkBytes);
        EXPECT_LT(double(file.size()) - framing, double(plainSize) * 1.01)
            << name << ": file " << file.size() << " bytes, zlib's level 6 " << plainSize;
    }
}

// A scratch directory, removed with everything in it.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        std::string t = (std::filesystem::temp_directory_path() / "png_encoder_XXXXXX").string();
        if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp failed");
        path = t;
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(size));
    if (!f) throw std::runtime_error("cannot write " + path);
}

TEST(PngEncoderPythonTest, AnIndependentReaderSeesThePixelsAndEveryFilter) {
    ScratchDir dir;
    for (const PictureCase& p : kPictures) {
        // Pure Python undoes the filters slowly: leave the large pictures
        // to libspng.
        if (size_t(p.width) * size_t(p.height) > 100000) continue;
        const Image image = MakePicture(p.width, p.height, p.content, 23);
        const std::vector<uint8_t> png = EncodePng(image, Options(p, 3));
        WriteFile(dir.path + "/" + p.name + ".png", png.data(), png.size());
        WriteFile(dir.path + "/" + p.name + ".rgba", image.pixels.data(), image.pixels.size() * sizeof(Pixel32));
    }
    const std::string command = std::string(LAYERBLEND_PYTHON) + " " + LAYERBLEND_PNG_READER + " " + dir.path + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("filters: 0 1 2 3 4\n"), std::string::npos) << out;
}

TEST(PngEncoderProgressTest, CountsRowsOnTheCallingThreadUpToTheHeight) {
    const Image image = MakePicture(64, 300, Content::Smooth, 5);
    for (int threads : {1, 4}) {
        std::vector<int64_t> seen;
        bool elsewhere = false;
        const std::thread::id caller = std::this_thread::get_id();
        PngEncodeOptions o;
        o.threads = threads;
        o.chunkBytes = 1000;
        o.progress = [&](int64_t rows) {
            elsewhere |= std::this_thread::get_id() != caller;
            seen.push_back(rows);
        };
        EncodePng(image, o);
        EXPECT_FALSE(elsewhere) << threads << " threads";
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 300);
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]) << "call " << i;
        if (threads == 1) EXPECT_GT(seen.size(), size_t(10)) << "progress only at the end";
    }
}

TEST(PngEncoderRefusalTest, PicturesWithoutPixelsAndUnknownLevels) {
    Image none;
    Image wrongSize(3, 3);
    wrongSize.pixels.pop_back();
    for (const Image* image : {&none, &wrongSize}) {
        try {
            EncodePng(*image);
            ADD_FAILURE() << image->width << " x " << image->height << " encoded";
        } catch (const Error& f) {
            EXPECT_EQ(f.kind, ErrorKind::Output) << f.what();
        }
    }
    for (int level : {-1, 10}) {
        PngEncodeOptions o;
        o.level = level;
        EXPECT_THROW(EncodePng(Image(2, 2), o), std::invalid_argument) << "level " << level;
    }
}

}  // namespace
}  // namespace layerblend::documents

namespace layerblend::documents {
namespace {

// The vector path of the filter choice against the plain one: rows of
// every length from one pixel up (across the vectors' edges), with and
// without a row above, of content that makes each filter win and of
// content full of ties (flat rows, where None, Sub and Up cost the same).
TEST(PngFilterTest, TheVectorPathChoosesAndWritesAsThePlainOne) {
    if (!FilterRowIsVectorised()) GTEST_SKIP() << "no vector path on this processor";
    std::mt19937 rng(11);
    std::set<int> chosen;
    for (int t = 0; t < 4000; ++t) {
        const size_t pixels = t < 200 ? size_t(1 + t % 100) : size_t(1 + rng() % 700);
        const size_t bytes = pixels * 4;
        std::vector<uint8_t> row(bytes), above(bytes);
        const int kind = t % 6;
        for (size_t i = 0; i < bytes; ++i) {
            const uint8_t noise = uint8_t(rng());
            switch (kind) {
                case 0: row[i] = noise, above[i] = uint8_t(rng()); break;                     // noise
                case 1: row[i] = uint8_t(i * 3), above[i] = uint8_t(i * 3 + 1); break;        // ramps: Up
                case 2: row[i] = uint8_t(i / 4 * 5), above[i] = noise; break;                  // a ramp along: Sub
                case 3: above[i] = uint8_t(i / 4 * 7), row[i] = uint8_t(above[i] + i / 4 * 7 + (noise & 3)); break;
                case 4: row[i] = above[i] = uint8_t(noise & 1 ? 255 : 0); break;               // edges: Paeth
                default: row[i] = above[i] = 77; break;                                         // flat: ties
            }
        }
        for (bool withAbove : {true, false}) {
            std::vector<uint8_t> want(bytes + 1), got(bytes + 1);
            const PngFilter w = FilterRowPlain(row.data(), withAbove ? above.data() : nullptr, bytes, want.data());
            const PngFilter g = FilterRow(row.data(), withAbove ? above.data() : nullptr, bytes, got.data());
            ASSERT_EQ(int(g), int(w)) << "row " << t << " of " << pixels << " pixels" << (withAbove ? "" : ", the top");
            ASSERT_TRUE(got == want) << "row " << t << " of " << pixels << " pixels" << (withAbove ? "" : ", the top");
            chosen.insert(int(w));
        }
    }
    EXPECT_EQ(chosen.size(), 5u) << "every filter won somewhere";
}

}  // namespace
}  // namespace layerblend::documents
