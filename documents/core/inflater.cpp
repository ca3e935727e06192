#include "core/inflater.h"

#include "core/inflate_stream.h"

namespace layerblend::documents {

namespace {
constexpr size_t kInputBlockBytes = size_t(128) << 10;
}  // namespace

struct Inflater::State {
    State(const ByteSource& source, uint64_t offset, uint64_t length) : input(source, offset, length, kInputBlockBytes) {}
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
            result.error = step.error;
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
