// ISA-L's streaming inflate, which the readers use, against zlib's on the
// same streams: every stream one accepts the other accepts with the same
// bytes, every damaged stream one refuses the other refuses, whether the
// input and output come at once or in small runs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/inflate_stream.h"
#include "core/inflater.h"

namespace layerblend::documents {
namespace {

using Bytes = std::vector<uint8_t>;

struct Verdict {
    bool ok = false;  // the whole stream, its end and its checksum
    Bytes out;
    std::string reason;  // zlib's words for what is wrong, if it says any
};

Verdict Zlib(const Bytes& in, size_t room) {
    z_stream z{};
    inflateInit(&z);
    Verdict v;
    v.out.resize(room);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = v.out.data();
    z.avail_out = uInt(room);
    int r = Z_OK;
    while (r == Z_OK && z.avail_out > 0 && z.avail_in > 0) r = inflate(&z, Z_NO_FLUSH);
    v.ok = r == Z_STREAM_END;
    if (r == Z_DATA_ERROR && z.msg) v.reason = z.msg;
    v.out.resize(room - z.avail_out);
    inflateEnd(&z);
    return v;
}

// In runs of at most `run` bytes each way.
Verdict Isal(const Bytes& in, size_t room, size_t run) {
    InflateStream s;
    Verdict v;
    v.out.resize(room);
    size_t at = 0, made = 0;
    for (;;) {
        const InflateStream::Step step = s.Run(in.data() + at, std::min(run, in.size() - at), v.out.data() + made,
                                               std::min(run, room - made));
        at += step.consumed;
        made += step.produced;
        if (!step.error.empty()) break;
        if (step.ended) {
            v.ok = true;
            break;
        }
        if (step.consumed == 0 && step.produced == 0) break;
    }
    v.out.resize(made);
    return v;
}

TEST(InflateStreamTest, AcceptsAndRefusesWhatZlibDoes) {
    std::mt19937 rng(7);
    int damagedRefused = 0;
    for (int t = 0; t < 3000; ++t) {
        Bytes data(1 + rng() % 6000);
        const int kind = t % 3;
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t((i / 37 % 5) * 40 + rng() % 3) : uint8_t("rows of a picture "[i % 18]);
        uLongf n = compressBound(uLong(data.size()));
        Bytes z(n);
        compress2(z.data(), &n, data.data(), uLong(data.size()), 1 + int(rng() % 9));
        z.resize(n);
        const bool damage = t % 2 == 1;
        if (damage) {
            switch (rng() % 4) {
                case 0: z[rng() % z.size()] ^= uint8_t(1u << (rng() % 8)); break;  // a bit flipped
                case 1: z.resize(rng() % z.size()); break;                          // cut short
                case 2: z[rng() % std::min<size_t>(z.size(), 4)] = uint8_t(rng()); break;  // the header
                default: z[z.size() - 1 - rng() % std::min<size_t>(z.size(), 4)] ^= 1; break;  // the checksum
            }
        }
        const Verdict want = Zlib(z, data.size() + 64);
        for (size_t run : {size_t(1) << 20, size_t(7), t % 10 == 0 ? size_t(1) : size_t(61)}) {
            const Verdict got = Isal(z, data.size() + 64, run);
            ASSERT_EQ(got.ok, want.ok) << "stream " << t << ", runs of " << run;
            if (want.ok) ASSERT_TRUE(got.out == want.out) << "stream " << t << ", runs of " << run;
        }
        if (!want.ok && damage) ++damagedRefused;
        if (!damage) EXPECT_TRUE(want.ok && want.out == data) << "stream " << t;
    }
    EXPECT_GT(damagedRefused, 1200);
}

// A refusal through the readers' Inflater carries zlib's words, the ones
// messages about damaged channels have always given.
TEST(InflaterTest, RefusalsCarryZlibsReason) {
    std::mt19937 rng(11);
    int worded = 0;
    for (int t = 0; t < 600; ++t) {
        Bytes data(1 + rng() % 20000);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i / 13 % 7) * 30 + rng() % (t % 2 ? 256 : 4));
        uLongf n = compressBound(uLong(data.size()));
        Bytes z(n);
        compress2(z.data(), &n, data.data(), uLong(data.size()), t % 3 == 0 ? 0 : 6);  // level 0: stored blocks
        z.resize(n);
        z[2 + rng() % (z.size() - 6)] ^= uint8_t(1u << (rng() % 8));
        const Verdict want = Zlib(z, data.size() + 64);
        if (want.reason.empty()) continue;
        const auto source = ByteSourceOf(z, "stream");
        Inflater inflater(*source, 0, z.size());
        Bytes out(data.size() + 64);
        const Inflater::Result got = inflater.Inflate(out.data(), out.size());
        ASSERT_EQ(got.error, want.reason) << "stream " << t;
        ++worded;
    }
    EXPECT_GT(worded, 100);
}

}  // namespace
}  // namespace layerblend::documents
