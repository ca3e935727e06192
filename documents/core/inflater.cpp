#include "core/inflater.h"

#include <zlib.h>

#include <vector>

#include "core/inflate_stream.h"

namespace layerblend::documents {

namespace {
constexpr size_t kInputBlockBytes = size_t(128) << 10;

// Why zlib refuses the stream: its words are the ones refusals of damaged
// channels have always carried (and the ones the JavaScript inflater
// speaks), and they say more than ISA-L's few error codes. Only ever run
// on a stream ISA-L has refused, so its cost does not matter; empty if zlib
// finds nothing wrong.
std::string ZlibReason(const ByteSource& source, uint64_t offset, uint64_t length) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    ByteRangeReader input(source, offset, length, kInputBlockBytes);
    std::vector<uint8_t> out(size_t(64) << 10);
    std::string reason;
    for (int r = Z_OK; r == Z_OK || r == Z_BUF_ERROR;) {
        if (z.avail_in == 0) {
            const ByteRangeReader::Block block = input.Next();
            if (block.size == 0) break;
            z.next_in = const_cast<Bytef*>(block.data);
            z.avail_in = uInt(block.size);
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_DATA_ERROR || r == Z_NEED_DICT) reason = z.msg ? z.msg : "";
        if (r == Z_NEED_DICT && reason.empty()) reason = "need dictionary";
    }
    inflateEnd(&z);
    return reason;
}
}  // namespace

struct Inflater::State {
    State(const ByteSource& source, uint64_t offset, uint64_t length)
        : source(source), offset(offset), length(length), input(source, offset, length, kInputBlockBytes) {}
    const ByteSource& source;
    uint64_t offset, length;
    ByteRangeReader input;
    InflateStream stream;
    ByteRangeReader::Block pending;  // input not yet taken
    bool inputDone = false;
};

Inflater::Inflater(const ByteSource& source, uint64_t offset, uint64_t length)
    : state_(std::make_unique<State>(source, offset, length)) {}

Inflater::~Inflater() = default;

int64_t Inflater::HeldBytes() { return InflateStream::HeldBytes() + int64_t(kInputBlockBytes); }

Inflater::Result Inflater::Inflate(uint8_t* dest, size_t size) {
    State& s = *state_;
    Result result;
    while (result.produced < size) {
        if (s.pending.size == 0 && !s.inputDone) {
            s.pending = s.input.Next();
            if (s.pending.size == 0) s.inputDone = true;
        }
        const InflateStream::Step step =
            s.stream.Run(s.pending.data, s.pending.size, dest + result.produced, size - result.produced);
        s.pending.data += step.consumed;
        s.pending.size -= step.consumed;
        result.produced += step.produced;
        if (!step.error.empty()) {
            result.error = ZlibReason(s.source, s.offset, s.length);
            if (result.error.empty()) result.error = step.error;
            return result;
        }
        if (step.ended) {
            result.ended = true;
            return result;
        }
        if (step.consumed == 0 && step.produced == 0 && s.inputDone) {
            result.inputEnded = true;
            return result;
        }
    }
    return result;
}

}  // namespace layerblend::documents
