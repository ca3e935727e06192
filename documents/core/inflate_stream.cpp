#include "core/inflate_stream.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace layerblend::documents {
namespace {

const char* Reason(int ret) {
    switch (ret) {
        case ISAL_INVALID_BLOCK: return "invalid block";
        case ISAL_INVALID_SYMBOL: return "invalid code";
        case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
        case ISAL_INVALID_WRAPPER: return "incorrect header";
        case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
        case ISAL_INCORRECT_CHECKSUM: return "incorrect data check";
        case ISAL_NEED_DICT: return "needs a preset dictionary";
        default: return "inflate error";
    }
}

// ISA-L counts in 32-bit units.
constexpr size_t kMaxRun = size_t(1) << 30;

}  // namespace

struct InflateStream::State {
    inflate_state s;
};

InflateStream::InflateStream() : state_(std::make_unique<State>()) {
    isal_inflate_init(&state_->s);
    state_->s.crc_flag = ISAL_ZLIB;
}

InflateStream::~InflateStream() = default;

int64_t InflateStream::HeldBytes() { return int64_t(sizeof(State)); }

InflateStream::Step InflateStream::Run(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
    inflate_state& s = state_->s;
    Step step;
    while (step.error.empty() && !step.ended) {
        const size_t inRun = std::min(inSize - step.consumed, kMaxRun), outRun = std::min(outSize - step.produced, kMaxRun);
        s.next_in = const_cast<uint8_t*>(in + step.consumed);
        s.avail_in = uint32_t(inRun);
        s.next_out = out + step.produced;
        s.avail_out = uint32_t(outRun);
        const int ret = isal_inflate(&s);
        // At the stream's end ISA-L hands back the whole bytes it had read
        // ahead, which may reach into input given before this run: what
        // follows the stream is of no use here, so none counts as unread.
        const size_t used = s.avail_in <= inRun ? inRun - s.avail_in : 0, made = outRun - s.avail_out;
        step.consumed += used;
        step.produced += made;
        if (ret == ISAL_NEED_DICT || ret < 0) step.error = Reason(ret);
        step.ended = s.block_state == ISAL_BLOCK_FINISH;
        // Done when a side is used up (beyond one run's worth) or nothing moves.
        if (step.consumed == inSize || step.produced == outSize || (used == 0 && made == 0)) break;
    }
    return step;
}

}  // namespace layerblend::documents
