// The plain records every part of the document library shares: a decoded
// picture, the limits that keep hostile input from costing a huge
// allocation, the one error type, and the times a run reports.
#pragma once

#include <layerblend/layerblend.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace layerblend::documents {

// Straight RGBA pixels, rows from the top of the picture down (the order of
// PNG files).
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Pixel32> pixels;  // width * height, row 0 is the top row

    Image() = default;
    Image(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h), Pixel32{0, 0, 0, 0}) {}
    Pixel32& At(int32_t x, int32_t y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    const Pixel32& At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// 8192 x 8192 pixels, 256 MiB decoded.
constexpr int64_t kDefaultMaxPixels = int64_t(8192) * 8192;
// The library sizes a canvas with 32-bit products, and FlipVertically
// copies width * height * 4 bytes counted in a signed 32-bit integer: every
// picture stays within (2^31 - 1) / 4 pixels, which any of the library's
// calls can take.
constexpr int64_t kLibraryMaxPixels = (int64_t(1) << 29) - 1;
// Coordinates beyond this could make differences between layer and canvas
// coordinates overflow 32 bits.
constexpr int64_t kMaxCoordinate = int64_t(1) << 30;
// A flatten reads its layers and writes its picture a run of rows at a
// time, so a picture it draws is bounded by its sides alone.
constexpr int64_t kMaxStreamedPixels = kMaxCoordinate * kMaxCoordinate;
// Files that are not pictures (stack.xml) are read whole; nothing sensible
// is larger than this.
constexpr int64_t kMaxTextBytes = int64_t(16) << 20;
constexpr int kMaxNesting = 64;
constexpr int64_t kMaxLayers = 100000;

struct Limits {
    int64_t maxPixels = kDefaultMaxPixels;  // per picture: a layer, a group, the image
    // The most a flatten's plan may hold in memory at once, in bytes; 0:
    // half the machine's physical memory. A flatten holds a few bands of
    // rows, not the picture, so this bounds the rows of the bands and how
    // many are in flight.
    int64_t maxMemory = 0;
    // A compressed picture larger than this cannot be a sensible PNG of an
    // allowed size (raw RGBA16 with filter bytes, plus room for chunks).
    int64_t MaxFileBytes() const;
};

// Refuses a picture of w x h pixels that may not be held, naming it by
// `where` ("layer.png", "image size"): an empty one, one beyond the blend
// library's 32-bit canvas, or one above limits.maxPixels.
void CheckPictureSize(const std::string& where, int64_t w, int64_t h, const Limits& limits);

// What kind of problem an Error is, so that a caller can tell them apart
// (the command line gives each an exit status of its own).
enum class ErrorKind {
    Argument,  // the call itself is wrong (an option out of range, an unknown name)
    BadInput,  // an input exists but is corrupt, hostile, unsupported or too large
    NoInput,   // an input cannot be opened at all
    Library,   // the blend library refused or failed a call
    Output,    // an output file cannot be written
};

// Every failure of the document library: one line that names the file (and
// the entry or layer inside it) and the problem.
struct Error : std::runtime_error {
    Error(ErrorKind kind, const std::string& line) : std::runtime_error(line), kind(kind) {}
    ErrorKind kind;
};

// An Error of kind Library that the blend library raised itself, through
// its host: the exception's type name and message exactly as the library
// gave them ("System.ArgumentNullException", "destination"), for hosts
// that raise it again as an exception of their own.
struct LibraryError : Error {
    LibraryError(const std::string& line, std::string type, std::string message)
        : Error(ErrorKind::Library, line), type(std::move(type)), message(std::move(message)) {}
    std::string type;
    std::string message;
};

// Seconds per phase of a run. A flatten reads, composites and encodes its
// bands all at once on its threads: `flatten` is its wall-clock time and
// decode, composite and encode the time its threads spent on each.
// Elsewhere each is the wall-clock time its phase took.
struct RunTimes {
    double read = 0;       // the stack's description and every layer's header
    double decode = 0;     // reading and decoding layer pixels (with mask and opacity)
    double composite = 0;
    double encode = 0;     // the PNG, and writing the file
    double flatten = 0;
    int threads = 1;
    int64_t memoryNeed = 0;  // bytes a flatten's plan needs at most, besides the program itself
};

// Adds the time from construction to destruction to a total (a field of
// RunTimes).
class Stopwatch {
public:
    explicit Stopwatch(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~Stopwatch() { total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }
    Stopwatch(const Stopwatch&) = delete;
    Stopwatch& operator=(const Stopwatch&) = delete;

private:
    double& total_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace layerblend::documents
