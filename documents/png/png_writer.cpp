/*
 * Turns rows of pixels into a PNG stream by cutting the filtered bytes into pieces that deflate
 * independently and are written back in order. Rows enter through PngBandWriter, which wraps them
 * in a block and passes it to PngPieceEncoder; once a piece's rows are in, a job filters and
 * deflates it on a pool thread. Finished pieces wait in a result table until their turn, then go
 * through the emit callback to PngFramer, which adds chunk headers and checksums. Jobs share the
 * encoder's State under one mutex, and failures are stored there until the calling thread rethrows
 * them. The framer needs Start, then the pieces in ascending order, then End.
 */
#include "png/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/task_pool.h"
#include "png/png_filter.h"

namespace layerblend::documents {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A chunk may hold up to 2^31 - 1 bytes; IDAT chunks are cut well below.
constexpr size_t kMaxIdatBytes = size_t(1) << 30;
// PNG's own limit on a side.
constexpr int64_t kMaxPngSide = (int64_t(1) << 31) - 1;

// Shifts by 24, 16, 8 and 0, so 0x00000102 becomes the bytes 0, 0, 1, 2 whatever the machine's own
// byte order.
void PutBigEndian32(uint32_t v, uint8_t* out) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (24 - 8 * i));
}

// Length, type, data and the CRC-32 of type and data, to the sink.
void WriteChunk(const PngSink& sink, const char type[4], const uint8_t* data, size_t size) {
    uint8_t head[8];
    PutBigEndian32(uint32_t(size), head);
    std::memcpy(head + 4, type, 4);
    // The CRC starts at the type, so the length in the first four bytes of `head` is left out of
    // it, as PNG requires.
    uLong crc = crc32(crc32(0, nullptr, 0), head + 4, 4);
    // The test matters for the empty end chunk: zlib answers a null buffer with its initial value,
    // which would throw away the CRC of the type.
    if (size) crc = crc32_z(crc, data, size);
    uint8_t tail[4];
    PutBigEndian32(uint32_t(crc), tail);
    sink(head, 8);
    if (size) sink(data, size);
    sink(tail, 4);
}

using Blocks = std::vector<std::shared_ptr<const PngRowBlock>>;

// The shared pointers keep the rows alive while the job waits or runs, even after AddRows has
// dropped the same blocks from its own queue.
struct Job {
    size_t piece = 0;
    Blocks blocks;  // every block holding a row the piece reads
};

}  // namespace

PngStreamLayout MakePngStreamLayout(int32_t width, int32_t height, const PngEncodeOptions& options) {
    if (width < 1 || height < 1 || width > kMaxPngSide || height > kMaxPngSide)
        throw Error(ErrorKind::Output, "PNG encoder: cannot store a picture of " + std::to_string(width) + " x " +
                                           std::to_string(height) + " pixels");
    PngStreamLayout layout;
    layout.width = width;
    layout.height = height;
    layout.level = options.level;
    // The stream's length is computed in 64 bits, since it can pass 4 GiB. With four-byte pixels,
    // a 100 x 50 picture has rows of 401 bytes and a stream of 20050.
    layout.deflate = MakeDeflateLayout(layout.RowBytes() * uint64_t(height), options.chunkBytes, options.level);
    return layout;
}

// Held by the encoder and by each submitted job, so a job can still finish after the encoder is
// gone. `lock` guards the blocks, results and failure; the atomics are also read without it by
// Pending, Finished and Failed.
struct PngPieceEncoder::State {
    PngStreamLayout layout;
    size_t first = 0, last = 0;
    Submit submit;
    Emit emit;

    std::mutex lock;
    std::deque<std::shared_ptr<const PngRowBlock>> blocks;  // rows still needed, in order
    int64_t rowsEnd = 0;                    // one past the last row added
    std::atomic<size_t> nextPiece{0};       // the first piece not yet handed out
    std::atomic<size_t> nextEmit{0};        // the first piece not yet emitted
    std::vector<std::optional<DeflatedPiece>> results;  // by piece - first, until emitted
    // True while some thread is inside the emit loop; this is what keeps `emit` to one call at a
    // time although the lock is released around it.
    bool emitting = false;
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    // Starts above any real piece number, so the first failure is stored whichever piece it comes
    // from.
    size_t failedPiece = SIZE_MAX;

    // The filtered bytes [InputBegin(k), End(k)) of piece k, deflated.
    DeflatedPiece Run(const Job& job) const {
        const DeflateLayout& d = layout.deflate;
        const size_t k = job.piece;
        const uint64_t rowBytes = layout.RowBytes(), pixelBytes = rowBytes - 1;
        // The input starts at InputBegin, ahead of the piece's own first byte, because the
        // dictionary has to be filtered again here: jobs share no filtered bytes.
        const uint64_t begin = d.InputBegin(k), end = d.End(k);
        uint8_t* input = ThreadPieceInput(size_t(end - begin));
        size_t block = 0;
        // The block cursor moves forward only, so rows must be asked for in ascending order, and
        // the job's blocks must cover them all: there is no check for running off the end.
        auto rowAt = [&](int64_t y) {
            while (job.blocks[block]->first + job.blocks[block]->count <= y) ++block;
            const PngRowBlock& b = *job.blocks[block];
            return reinterpret_cast<const uint8_t*>(b.pixels + size_t(y - b.first) * size_t(layout.width));
        };
        // A piece's ends usually fall inside rows: those rows are filtered
        // into a scratch row and the part needed copied.
        std::vector<uint8_t> scratch;
        const uint8_t* above = nullptr;
        for (int64_t y = layout.RowOf(begin); uint64_t(y) * rowBytes < end; ++y) {
            // Looked up for the first row only, and before `row`: were the cursor already in the
            // next block, row y - 1 would lie before that block's pixels. Row 0 has nothing above
            // it and passes null.
            if (!above && y > 0) above = rowAt(y - 1);
            const uint8_t* row = rowAt(y);
            const uint64_t rowStart = uint64_t(y) * rowBytes;
            if (rowStart >= begin && rowStart + rowBytes <= end) {
                FilterRow(row, above, size_t(pixelBytes), input + (rowStart - begin));
            } else {
                scratch.resize(size_t(rowBytes));
                FilterRow(row, above, size_t(pixelBytes), scratch.data());
                // With 401-byte rows and `begin` at 1000, the first row is row 2, covering 802 to
                // 1203. Its bytes from 198 on, 203 of them, go to the start of `input`, and row 3
                // follows at 203.
                const uint64_t from = std::max(begin, rowStart), to = std::min(end, rowStart + rowBytes);
                std::memcpy(input + (from - begin), scratch.data() + (from - rowStart), size_t(to - from));
            }
            above = row;
        }
        return DeflatePiece(d, k, input, layout.level);
    }

    void Fail(size_t k, std::exception_ptr e) {
        // The mutex is not recursive, so callers must have released it before coming here.
        const std::lock_guard<std::mutex> hold(lock);
        // The lowest piece's failure, whichever thread met it first.
        if (k < failedPiece) {
            failure = e;
            failedPiece = k;
        }
        // Set after the exception is stored and under the same lock, so a thread that sees the
        // flag and calls RethrowFailure finds something to rethrow.
        failed = true;
    }

    // Emits every finished piece that is next, on this thread, unless
    // another thread is at it (it then takes this one too).
    void EmitReady() {
        std::unique_lock<std::mutex> hold(lock);
        // Leaving is fine because the caller has already stored its result under the lock, and the
        // emitting thread looks at the table again under that lock before it clears `emitting`.
        if (emitting) return;
        emitting = true;
        for (;;) {
            const size_t k = nextEmit;
            // Stops at the first gap. If pieces finish in the order 2, 0, 1, then 2 waits, 0 goes
            // out alone, and the arrival of 1 releases both 1 and 2.
            if (k >= last || !results[k - first] || failure) break;
            DeflatedPiece piece = std::move(*results[k - first]);
            results[k - first].reset();
            // Writing can be slow, so the lock is dropped to let other workers store results and
            // the caller add rows meanwhile.
            hold.unlock();
            try {
                emit(k, std::move(piece));
            } catch (...) {
                hold.lock();
                emitting = false;
                hold.unlock();
                Fail(k, std::current_exception());
                return;
            }
            hold.lock();
            // Advanced after `emit` has returned, so Finished cannot report success while the last
            // piece is still being written.
            nextEmit = k + 1;
        }
        emitting = false;
    }

    static void RunJob(const std::shared_ptr<State>& self, const Job& job) {
        // After a failure, jobs still queued end here without deflating anything.
        if (self->failed) return;
        try {
            DeflatedPiece piece = self->Run(job);
            // Held to the end of the try block only; EmitReady takes the same lock itself.
            const std::lock_guard<std::mutex> hold(self->lock);
            self->results[job.piece - self->first] = std::move(piece);
        } catch (...) {
            self->Fail(job.piece, std::current_exception());
            return;
        }
        self->EmitReady();
    }
};

PngPieceEncoder::PngPieceEncoder(const PngStreamLayout& layout, size_t first, size_t last, Submit submit, Emit emit)
    : state_(std::make_shared<State>()) {
    State& s = *state_;
    // An empty range is allowed: `nextEmit` then equals `last` from the start, and Finished is
    // true at once.
    if (first > last || last > layout.Pieces()) throw std::invalid_argument("PNG encoder: pieces out of range");
    s.layout = layout;
    s.first = first;
    s.last = last;
    s.submit = std::move(submit);
    s.emit = std::move(emit);
    s.results.resize(last - first);
    s.nextPiece = first;
    s.nextEmit = first;
    // FirstRow reads the layout and the range, so this must come after they are set. A range that
    // starts mid-picture counts its rows from there, not from 0.
    s.rowsEnd = FirstRow();
}

PngPieceEncoder::~PngPieceEncoder() = default;

int64_t PngPieceEncoder::FirstRow() const {
    const State& s = *state_;
    return s.first == s.last ? 0 : s.layout.FirstRowNeeded(s.first);
}

int64_t PngPieceEncoder::EndRow() const {
    const State& s = *state_;
    // The empty range is answered first because `last - 1` would wrap around when `last` is 0.
    // With both ends at 0, AddRows then refuses any row.
    return s.first == s.last ? 0 : s.layout.EndRowNeeded(s.last - 1);
}

int64_t PngPieceEncoder::rowsAdded() const {
    const std::lock_guard<std::mutex> hold(state_->lock);
    return state_->rowsEnd - FirstRow();
}

void PngPieceEncoder::AddRows(std::shared_ptr<PngRowBlock> block) {
    State& s = *state_;
    // Held through the calls to `submit` below, so `submit` must queue the job rather than run it
    // on the spot: the job takes this lock too.
    const std::lock_guard<std::mutex> hold(s.lock);
    if (block->count < 0 || block->count > EndRow() - s.rowsEnd)
        throw std::invalid_argument("PNG writer: " + std::to_string(block->count) + " rows past the picture's " +
                                    std::to_string(s.layout.height));
    if (block->count == 0) return;
    block->first = s.rowsEnd;
    s.rowsEnd += block->count;
    s.blocks.push_back(std::move(block));
    // Hands out every piece whose rows have all arrived.
    while (s.nextPiece < s.last && s.layout.EndRowNeeded(s.nextPiece) <= s.rowsEnd) {
        const size_t k = s.nextPiece++;
        // One tall block may complete several pieces, and a short one none. A piece reading rows 2
        // to 5 from blocks of three rows takes the blocks starting at 0 and 3, but not the one at
        // 6.
        Job job{k, {}};
        const int64_t from = s.layout.FirstRowNeeded(k), to = s.layout.EndRowNeeded(k);
        for (const auto& b : s.blocks)
            if (b->first < to && b->first + b->count > from) job.blocks.push_back(b);
        s.submit(to - 1, [self = state_, job = std::move(job)] { State::RunJob(self, job); });
    }
    // Rows that no piece left to hand out reads are let go (pieces in
    // flight keep theirs).
    const int64_t needed = s.nextPiece < s.last ? s.layout.FirstRowNeeded(s.nextPiece) : s.rowsEnd;
    while (!s.blocks.empty() && s.blocks.front()->first + s.blocks.front()->count <= needed) s.blocks.pop_front();
}

size_t PngPieceEncoder::Pending() const { return state_->nextPiece - state_->nextEmit; }

// A failure counts as finished, so that a wait on this ends; callers tell the two apart with
// RethrowFailure.
bool PngPieceEncoder::Finished() const { return state_->failed || state_->nextEmit == state_->last; }

bool PngPieceEncoder::Failed() const { return state_->failed; }

// Does nothing when no piece failed. The exception stays stored, so later calls throw it again.
void PngPieceEncoder::RethrowFailure() const {
    const std::lock_guard<std::mutex> hold(state_->lock);
    if (state_->failure) std::rethrow_exception(state_->failure);
}

PngFramer::PngFramer(const PngStreamLayout& layout, PngSink sink) : layout_(layout), sink_(std::move(sink)) {}

void PngFramer::Start() {
    sink_(kSignature, sizeof kSignature);
    uint8_t ihdr[13];
    PutBigEndian32(uint32_t(layout_.width), ihdr);
    PutBigEndian32(uint32_t(layout_.height), ihdr + 4);
    // Bit depth 8, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    const uint8_t rest[5] = {8, 6, 0, 0, 0};
    std::memcpy(ihdr + 8, rest, 5);
    WriteChunk(sink_, "IHDR", ihdr, sizeof ihdr);
}

void PngFramer::Piece(size_t k, const std::vector<uint8_t>& bytes, uint32_t adler) {
    if (k != next_) throw std::logic_error("PNG framer: piece " + std::to_string(k) + " out of order");
    ++next_;
    const DeflateLayout& d = layout_.deflate;
    // Combining Adler-32 values needs the uncompressed length each one covers. It is counted from
    // Begin, not InputBegin, because the dictionary's bytes were already counted with earlier
    // pieces.
    adler_.Add(adler, d.End(k) - d.Begin(k));
    const bool lastPiece = k + 1 == layout_.Pieces();
    std::vector<uint8_t> trailer;
    if (lastPiece) AppendZlibTrailer(adler_.value(), trailer);
    // The trailer joins the last piece's last chunk.
    const size_t total = bytes.size() + trailer.size();
    for (size_t at = 0; at < total; at += kMaxIdatBytes) {
        const size_t n = std::min(kMaxIdatBytes, total - at);
        if (at + n <= bytes.size()) {
            WriteChunk(sink_, "IDAT", bytes.data() + at, n);
        } else {
            std::vector<uint8_t> tail(bytes.begin() + std::ptrdiff_t(at), bytes.end());
            tail.insert(tail.end(), trailer.begin(), trailer.end());
            WriteChunk(sink_, "IDAT", tail.data(), tail.size());
        }
    }
}

void PngFramer::End() {
    if (next_ != layout_.Pieces()) throw std::logic_error("PNG framer: ended before its last piece");
    WriteChunk(sink_, "IEND", nullptr, 0);
}

struct PngBandWriter::State {
    PngStreamLayout layout;
    std::function<void(int64_t)> progress;
    size_t maxPending = 1;  // pieces handed out and not yet written
    PngFramer framer;
    bool finished = false;
    std::unique_ptr<TaskPool> pool;
    std::unique_ptr<PngPieceEncoder> encoder;

    State(const PngStreamLayout& l, const PngEncodeOptions& options, PngSink sink)
        : layout(l), progress(options.progress), framer(l, std::move(sink)) {}

    void Add(std::shared_ptr<PngRowBlock> block) {
        if (finished) throw std::logic_error("PNG writer: rows added after Finish");
        encoder->AddRows(std::move(block));
        // Enough pieces in hand to keep every thread busy; beyond that the
        // caller deflates too, until there are fewer.
        RunUntil([&] { return encoder->Pending() < maxPending || encoder->Finished(); });
    }

    // Runs pieces until `done`, telling the progress as pieces are written.
    void RunUntil(const std::function<bool()>& done) {
        for (;;) {
            // Also stops when more rows have been written, so that progress is told during a long
            // wait; Report then makes the two counts equal and the wait can resume.
            pool->RunUntil([&] { return done() || (progress && rowsWritten != reported); });
            // Comes before the `done` test because a failure makes Finished true, and returning
            // then would hide it.
            encoder->RethrowFailure();
            Report();
            if (done()) return;
        }
    }

    // Progress is told on the calling thread, as rows are written.
    std::atomic<int64_t> reported{-1};
    // Set by whichever thread emits a piece and read by the calling thread. As `reported` starts
    // at -1, the first report is of 0 rows.
    std::atomic<int64_t> rowsWritten{0};
    void Report() {
        // Read once, so the number told and the number remembered agree even if a worker moves the
        // count in between.
        const int64_t rows = rowsWritten;
        if (progress && rows != reported) progress(rows);
        reported = rows;
    }
};

void CheckPngPicture(const Image& image) {
    if (image.width < 1 || image.height < 1 || image.pixels.size() != size_t(image.width) * size_t(image.height))
        throw Error(ErrorKind::Output, "PNG encoder: cannot store a picture of " + std::to_string(image.width) + " x " +
                                           std::to_string(image.height) + " pixels");
}

PngBandWriter::PngBandWriter(int32_t width, int32_t height, const PngEncodeOptions& options, PngSink sink) {
    // An unacceptable size or option throws here, before anything has reached the sink.
    state_ = std::make_unique<State>(MakePngStreamLayout(width, height, options), options, std::move(sink));
    State& s = *state_;
    const int threads = std::max(1, options.threads);
    s.maxPending = size_t(threads) * 2;
    s.pool = std::make_unique<TaskPool>(threads);
    // Must precede the encoder's first job, since pieces go to the same sink from the workers.
    s.framer.Start();
    s.encoder = std::make_unique<PngPieceEncoder>(
        s.layout, 0, s.layout.Pieces(),
        [&s](int64_t, std::function<void()> job) { s.pool->Submit(0, std::move(job)); },
        [&s](size_t k, DeflatedPiece&& piece) {
            s.framer.Piece(k, piece.bytes, piece.adler);
            // Counts whole rows: with 401-byte rows, a piece ending at byte 1000 gives 2, and the
            // split third row counts with a later piece.
            s.rowsWritten = int64_t(s.layout.deflate.End(k) / s.layout.RowBytes());
        });
}

// The pool goes first: it waits for running pieces, which use the rest.
PngBandWriter::~PngBandWriter() {
    state_->pool.reset();
    ReleaseThreadDeflateState();
}

void PngBandWriter::AddRows(const Pixel32* rows, int32_t count) {
    auto block = std::make_shared<PngRowBlock>();
    block->count = count;
    if (count > 0) block->owned.assign(rows, rows + size_t(count) * size_t(state_->layout.width));
    // Taken after the copy, which may allocate. A negative count copies nothing and is refused by
    // the encoder.
    block->pixels = block->owned.data();
    state_->Add(std::move(block));
}

void PngBandWriter::AddRowsInPlace(const Pixel32* rows, int32_t count) {
    auto block = std::make_shared<PngRowBlock>();
    block->count = count;
    block->pixels = rows;
    state_->Add(std::move(block));
}

void PngBandWriter::Finish() {
    State& s = *state_;
    if (s.finished) return;
    // Checked before waiting: with rows missing, the last pieces would not have been handed out
    // and the wait could not end.
    if (s.encoder->rowsAdded() != s.layout.height)
        throw std::logic_error("PNG writer: finished after " + std::to_string(s.encoder->rowsAdded()) + " of " +
                               std::to_string(s.layout.height) + " rows");
    s.RunUntil([&] { return s.encoder->Finished(); });
    s.framer.End();
    // Set after the end chunk is written, so a failure on the way leaves the writer unfinished.
    // From here Add throws before it can touch the pool released below.
    s.finished = true;
    s.pool.reset();
}

int32_t PngBandWriter::rowsAdded() const { return int32_t(state_->encoder->rowsAdded()); }

}  // namespace layerblend::documents
