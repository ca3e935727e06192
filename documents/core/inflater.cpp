#include "core/inflater.h"

#include <zlib.h>

#include <algorithm>

#include "core/failure.h"

namespace layerblend::documents {

namespace {
constexpr size_t kInputBlockBytes = size_t(128) << 10;
// zlib's own state with its 32 KiB window.
constexpr int64_t kDecoderBytes = int64_t(48) << 10;
}  // namespace

struct Inflater::State {
    State(const ByteSource& source, uint64_t offset, uint64_t length) : input(source, offset, length, kInputBlockBytes) {}
    ~State() {
        if (started) inflateEnd(&z);
    }
    ByteRangeReader input;
    z_stream z{};
    bool started = false;
    bool inputDone = false;
    ByteRangeReader::Block pending;  // input not yet handed to zlib

    // Gives zlib more input when it has none left: false at the end.
    bool Refill() {
        if (pending.size == 0 && !inputDone) {
            pending = input.Next();
            if (pending.size == 0) inputDone = true;
        }
        if (pending.size == 0) return false;
        // zlib counts in 32-bit units; a range held in memory may be larger.
        const size_t n = std::min<size_t>(pending.size, size_t(1) << 30);
        z.next_in = const_cast<Bytef*>(pending.data);
        z.avail_in = uInt(n);
        pending.data += n;
        pending.size -= n;
        return true;
    }
};

Inflater::Inflater(const ByteSource& source, uint64_t offset, uint64_t length)
    : state_(std::make_unique<State>(source, offset, length)) {
    if (inflateInit(&state_->z) != Z_OK) throw Error(ErrorKind::Library, source.Name() + ": cannot start the ZIP decoder");
    state_->started = true;
}

Inflater::~Inflater() = default;

int64_t Inflater::HeldBytes() { return kDecoderBytes + int64_t(kInputBlockBytes); }

Inflater::Result Inflater::Inflate(uint8_t* dest, size_t size) {
    State& s = *state_;
    z_stream& z = s.z;
    Result result;
    z.next_out = dest;
    while (result.produced < size) {
        const bool more = z.avail_in > 0 || s.Refill();
        const size_t want = size - result.produced;
        z.avail_out = uInt(std::min<size_t>(want, size_t(1) << 30));
        const uInt before = z.avail_out;
        const uInt inBefore = z.avail_in;
        const int ret = inflate(&z, Z_NO_FLUSH);
        result.produced += before - z.avail_out;
        if (ret == Z_STREAM_END) {
            result.ended = true;
            return result;
        }
        if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
            result.error = z.msg ? z.msg : "zlib error";
            return result;
        }
        const bool progress = z.avail_out != before || z.avail_in != inBefore;
        if (!progress && !more) {
            result.inputEnded = true;
            return result;
        }
    }
    return result;
}

}  // namespace layerblend::documents
