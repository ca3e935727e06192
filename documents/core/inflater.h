// A zlib stream inflated in order, a run of output at a time, its
// compressed bytes pulled from a range of a file as it needs them: a
// Photoshop ZIP channel decoded band by band without holding it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/byte_source.h"

namespace layerblend::documents {

class Inflater {
public:
    // The stream is the source's bytes [offset, offset + length).
    Inflater(const ByteSource& source, uint64_t offset, uint64_t length);
    ~Inflater();
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    struct Result {
        size_t produced = 0;
        bool ended = false;       // the stream's end marker was reached
        bool inputEnded = false;  // the input ran out before it
        std::string error;        // corrupt data: the decoder's reason, else empty
    };
    // Inflates into `dest` until `size` bytes are out, the stream ends, the
    // input ends or the data turns out corrupt.
    Result Inflate(uint8_t* dest, size_t size);
    // What it holds: the decoder's state and the input block.
    static int64_t HeldBytes();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace layerblend::documents
