#include "png/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "png/chunked_deflate.h"
#include "png/png_filter.h"

namespace layerblend::documents {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A chunk may hold up to 2^31 - 1 bytes; IDAT chunks are cut well below.
constexpr size_t kMaxIdatBytes = size_t(1) << 30;

void PutBigEndian32(uint32_t v, uint8_t* out) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (24 - 8 * i));
}

// Length, type, data and the CRC-32 of type and data, to the sink.
void WriteChunk(const PngSink& sink, const char type[4], const uint8_t* data, size_t size) {
    uint8_t head[8];
    PutBigEndian32(uint32_t(size), head);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(crc32(0, nullptr, 0), head + 4, 4);
    if (size) crc = crc32_z(crc, data, size);
    uint8_t tail[4];
    PutBigEndian32(uint32_t(crc), tail);
    sink(head, 8);
    if (size) sink(data, size);
    sink(tail, 4);
}

// Rows of the picture as they arrived: a band, held until no piece left to
// deflate needs it.
struct RowBlock {
    int64_t first = 0;
    int32_t count = 0;
    const Pixel32* pixels = nullptr;
    std::vector<Pixel32> owned;  // the copy, when the caller's rows were copied
};
using Blocks = std::vector<std::shared_ptr<const RowBlock>>;

struct Job {
    size_t piece = 0;
    Blocks blocks;  // every block holding a row the piece reads
};

}  // namespace

struct PngBandWriter::State {
    int32_t width = 0, height = 0;
    size_t pixelBytes = 0, rowBytes = 0;
    DeflateLayout layout;
    int level = 6;
    PngSink sink;
    std::function<void(int64_t)> progress;

    std::deque<std::shared_ptr<const RowBlock>> blocks;  // rows still needed, in order
    int64_t rowsAdded = 0;
    size_t nextPiece = 0;   // the first piece not yet handed out
    size_t nextOutput = 0;  // the first piece not yet written
    size_t maxPending = 1;  // pieces handed out and not yet written
    AdlerOfPieces adler;
    bool finished = false;

    // Shared with the workers, under `lock`.
    std::mutex lock;
    std::condition_variable work, done;
    std::deque<Job> queue;
    std::vector<std::optional<DeflatedPiece>> results;  // by piece, until written
    std::exception_ptr failure;
    size_t failedPiece = SIZE_MAX;
    bool stopping = false;
    std::vector<std::thread> workers;

    int64_t RowOf(uint64_t offset) const { return int64_t(offset / rowBytes); }

    // The first row any piece from `k` on reads: the row above the one that
    // holds the start of its dictionary (for the filters).
    int64_t FirstRowNeeded(size_t k) const {
        if (k >= layout.Count()) return height;
        return std::max<int64_t>(0, RowOf(layout.InputBegin(k)) - 1);
    }

    // The filtered bytes [InputBegin(k), End(k)) of piece k, deflated.
    DeflatedPiece Run(const Job& job) const {
        const size_t k = job.piece;
        const uint64_t begin = layout.InputBegin(k), end = layout.End(k);
        std::vector<uint8_t> input(size_t(end - begin));
        size_t block = 0;
        auto rowAt = [&](int64_t y) {
            while (job.blocks[block]->first + job.blocks[block]->count <= y) ++block;
            const RowBlock& b = *job.blocks[block];
            return reinterpret_cast<const uint8_t*>(b.pixels + size_t(y - b.first) * size_t(width));
        };
        // A piece's ends usually fall inside rows: those rows are filtered
        // into a scratch row and the part needed copied.
        std::vector<uint8_t> scratch;
        const uint8_t* above = nullptr;
        for (int64_t y = RowOf(begin); uint64_t(y) * rowBytes < end; ++y) {
            if (!above && y > 0) above = rowAt(y - 1);
            const uint8_t* row = rowAt(y);
            const uint64_t rowStart = uint64_t(y) * rowBytes;
            if (rowStart >= begin && rowStart + rowBytes <= end) {
                FilterRow(row, above, pixelBytes, input.data() + (rowStart - begin));
            } else {
                scratch.resize(rowBytes);
                FilterRow(row, above, pixelBytes, scratch.data());
                const uint64_t from = std::max(begin, rowStart), to = std::min(end, rowStart + rowBytes);
                std::memcpy(input.data() + (from - begin), scratch.data() + (from - rowStart), size_t(to - from));
            }
            above = row;
        }
        return DeflatePiece(layout, k, input.data(), level);
    }

    void Store(size_t k, DeflatedPiece piece) {
        const std::lock_guard<std::mutex> hold(lock);
        results[k] = std::move(piece);
        done.notify_all();
    }

    void StoreFailure(size_t k, std::exception_ptr e) {
        const std::lock_guard<std::mutex> hold(lock);
        // The lowest piece's failure, whichever thread met it first.
        if (k < failedPiece) {
            failure = e;
            failedPiece = k;
        }
        done.notify_all();
    }

    void RunAndStore(const Job& job) {
        try {
            Store(job.piece, Run(job));
        } catch (...) {
            StoreFailure(job.piece, std::current_exception());
        }
    }

    void WorkerLoop() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            work.wait(hold, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            Job job = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            RunAndStore(job);
            hold.lock();
        }
    }

    void RethrowFailure() {
        const std::lock_guard<std::mutex> hold(lock);
        if (failure) std::rethrow_exception(failure);
    }

    // Writes every finished piece that is next in the file.
    void WriteReady() {
        for (;;) {
            std::optional<DeflatedPiece> piece;
            {
                const std::lock_guard<std::mutex> hold(lock);
                if (nextOutput >= results.size() || !results[nextOutput]) return;
                piece = std::move(results[nextOutput]);
                results[nextOutput].reset();
            }
            const size_t k = nextOutput++;
            adler.Add(piece->adler, layout.End(k) - layout.Begin(k));
            std::vector<uint8_t>& bytes = piece->bytes;
            if (k + 1 == layout.Count()) AppendZlibTrailer(adler.value(), bytes);
            for (size_t at = 0; at < bytes.size(); at += kMaxIdatBytes)
                WriteChunk(sink, "IDAT", bytes.data() + at, std::min(kMaxIdatBytes, bytes.size() - at));
            if (progress) progress(int64_t(layout.End(k) / rowBytes));
        }
    }

    // Runs a queued piece on the calling thread, or waits for one to finish;
    // false when there is nothing left to wait for.
    bool HelpOrWait() {
        std::unique_lock<std::mutex> hold(lock);
        if (failure) std::rethrow_exception(failure);
        if (!queue.empty()) {
            Job job = std::move(queue.front());
            queue.pop_front();
            hold.unlock();
            RunAndStore(job);
            return true;
        }
        if (nextOutput >= nextPiece) return false;
        if (results[nextOutput]) return true;
        done.wait(hold);
        return true;
    }

    // Hands out every piece whose rows have all arrived.
    void Dispatch() {
        while (nextPiece < layout.Count() && layout.End(nextPiece) <= uint64_t(rowsAdded) * rowBytes) {
            while (nextPiece - nextOutput >= maxPending) {
                WriteReady();
                if (nextPiece - nextOutput < maxPending) break;
                HelpOrWait();
            }
            const size_t k = nextPiece++;
            Job job{k, {}};
            const int64_t first = FirstRowNeeded(k), last = RowOf(layout.End(k) - 1);
            for (const auto& b : blocks)
                if (b->first <= last && b->first + b->count > first) job.blocks.push_back(b);
            if (workers.empty()) {
                RunAndStore(job);
                RethrowFailure();
            } else {
                const std::lock_guard<std::mutex> hold(lock);
                queue.push_back(std::move(job));
                work.notify_one();
            }
        }
        // Rows that no piece left to hand out reads are let go (pieces in
        // flight keep theirs).
        const int64_t needed = FirstRowNeeded(nextPiece);
        while (!blocks.empty() && blocks.front()->first + blocks.front()->count <= needed) blocks.pop_front();
        WriteReady();
        RethrowFailure();
    }

    void Add(std::shared_ptr<RowBlock> block) {
        if (finished) throw std::logic_error("PNG writer: rows added after Finish");
        if (block->count < 0 || block->count > height - rowsAdded)
            throw std::invalid_argument("PNG writer: " + std::to_string(block->count) + " rows past the picture's " +
                                        std::to_string(height));
        if (block->count == 0) return;
        block->first = rowsAdded;
        rowsAdded += block->count;
        blocks.push_back(std::move(block));
        Dispatch();
    }

    void Stop() {
        {
            const std::lock_guard<std::mutex> hold(lock);
            stopping = true;
            work.notify_all();
        }
        for (std::thread& t : workers) t.join();
        workers.clear();
    }
};

void CheckPngPicture(const Image& image) {
    if (image.width < 1 || image.height < 1 || image.pixels.size() != size_t(image.width) * size_t(image.height))
        throw Error(ErrorKind::Output, "PNG encoder: cannot store a picture of " + std::to_string(image.width) + " x " +
                                           std::to_string(image.height) + " pixels");
}

PngBandWriter::PngBandWriter(int32_t width, int32_t height, const PngEncodeOptions& options, PngSink sink)
    : state_(std::make_unique<State>()) {
    if (width < 1 || height < 1)
        throw Error(ErrorKind::Output, "PNG encoder: cannot store a picture of " + std::to_string(width) + " x " +
                                           std::to_string(height) + " pixels");
    State& s = *state_;
    s.width = width;
    s.height = height;
    s.pixelBytes = size_t(width) * sizeof(Pixel32);
    s.rowBytes = 1 + s.pixelBytes;  // the filter type, then the row
    s.layout = MakeDeflateLayout(uint64_t(s.rowBytes) * uint64_t(height), options.chunkBytes, options.level);
    s.level = options.level;
    s.sink = std::move(sink);
    s.progress = options.progress;
    s.results.resize(s.layout.Count());
    const int threads = std::max(1, options.threads);
    // Enough pieces in hand to keep every thread busy while the next is written.
    s.maxPending = size_t(threads) * 2;

    s.sink(kSignature, sizeof kSignature);
    uint8_t ihdr[13];
    PutBigEndian32(uint32_t(width), ihdr);
    PutBigEndian32(uint32_t(height), ihdr + 4);
    // Bit depth 8, colour type 6 (RGBA), deflate, adaptive filtering, no interlace.
    const uint8_t rest[5] = {8, 6, 0, 0, 0};
    std::memcpy(ihdr + 8, rest, 5);
    WriteChunk(s.sink, "IHDR", ihdr, sizeof ihdr);
    // The calling thread deflates too while it waits, so threads - 1 workers.
    for (int i = 1; i < threads; ++i) s.workers.emplace_back([&s] { s.WorkerLoop(); });
}

PngBandWriter::~PngBandWriter() { state_->Stop(); }

void PngBandWriter::AddRows(const Pixel32* rows, int32_t count) {
    auto block = std::make_shared<RowBlock>();
    block->count = count;
    if (count > 0) block->owned.assign(rows, rows + size_t(count) * size_t(state_->width));
    block->pixels = block->owned.data();
    state_->Add(std::move(block));
}

void PngBandWriter::AddRowsInPlace(const Pixel32* rows, int32_t count) {
    auto block = std::make_shared<RowBlock>();
    block->count = count;
    block->pixels = rows;
    state_->Add(std::move(block));
}

void PngBandWriter::Finish() {
    State& s = *state_;
    if (s.finished) return;
    if (s.rowsAdded != s.height)
        throw std::logic_error("PNG writer: finished after " + std::to_string(s.rowsAdded) + " of " +
                               std::to_string(s.height) + " rows");
    while (s.nextOutput < s.layout.Count()) {
        s.WriteReady();
        if (s.nextOutput < s.layout.Count()) s.HelpOrWait();
    }
    s.RethrowFailure();
    WriteChunk(s.sink, "IEND", nullptr, 0);
    s.finished = true;
    s.Stop();
}

int32_t PngBandWriter::rowsAdded() const { return int32_t(state_->rowsAdded); }

}  // namespace layerblend::documents
