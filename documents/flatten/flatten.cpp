#include "flatten/flatten.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>

#include "core/failure.h"
#include "core/image.h"
#include "core/scratch.h"
#include "core/task_pool.h"
#include "flatten/band_compose.h"
#include "flatten/band_schedule.h"
#include "flatten/layer_rules.h"
#include "host/host_library.h"
#include "png/chunked_deflate.h"

namespace layerblend::documents {
namespace {

// What the library's calls hold while a band is composited: the canvas of
// one call (a piece of the band) and the parts of layers it copies.
constexpr int64_t kComposeBytes = int64_t(2) << 20;
// Rows discarded (above or below the image, or before a band of the band
// API) are read this many at a time at most.
constexpr int64_t kDiscardBytes = int64_t(1) << 20;

// Work of a band is ranked by the band, and within it by its stage.
enum Stage : int64_t { kReadInOrder, kRead, kCompose, kSink, kStages };

int64_t CountVisible(const StackNode& group) {
    int64_t n = 0;
    for (const StackNode& node : group.children)
        if (node.visible) n += node.isGroup ? CountVisible(node) : node.kind == NodeKind::Invert ? 0 : 1;
    return n;
}

// Adds the time from construction to destruction to a total, in nanoseconds.
class ThreadTime {
public:
    explicit ThreadTime(std::atomic<int64_t>& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~ThreadTime() {
        total_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
    }
    ThreadTime(const ThreadTime&) = delete;
    ThreadTime& operator=(const ThreadTime&) = delete;

private:
    std::atomic<int64_t>& total_;
    std::chrono::steady_clock::time_point start_;
};

// One of a unit's readers: its rows are those of the image from `top` on.
struct Reader {
    std::unique_ptr<RowSource> rows;
    int64_t top = 0;
    int64_t next = 0;  // read in order: the next row
};

struct Unit {
    PlanUnit plan;
    std::optional<Reader> pixels;  // a layer's
    std::optional<Reader> mask;
    bool inOrder = false;      // a reader reads in order
    int64_t firstBand = 0, lastBand = -1;
    int64_t nextBand = 0;      // read in order: the band it reads next
};

struct BandWork {
    int64_t top = 0, bottom = 0;
    int pending = 0;  // units still reading
    BandInputs inputs;
    std::optional<Image> composed;
};

// The pictures of layers' rows, handed from one band to the next: bands
// in flight hold about the same pictures, so their buffers are taken again
// rather than allocated (and their pages faulted in) for every band, and
// memory stays at what the bands in flight hold, whatever thread freed what.
class PicturePool {
public:
    Image Take(int32_t width, int32_t height) {
        const size_t n = size_t(width) * size_t(height);
        Image image;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            // The smallest buffer that holds it.
            size_t best = free_.size();
            for (size_t i = 0; i < free_.size(); ++i)
                if (free_[i].capacity() >= n && (best == free_.size() || free_[i].capacity() < free_[best].capacity()))
                    best = i;
            if (best < free_.size()) {
                image.pixels = std::move(free_[best]);
                free_[best] = std::move(free_.back());
                free_.pop_back();
            }
        }
        image.width = width;
        image.height = height;
        image.pixels.resize(n);
        return image;
    }
    void Give(std::optional<Image>& image) {
        if (!image) return;
        const std::lock_guard<std::mutex> hold(lock_);
        free_.push_back(std::move(image->pixels));
        image.reset();
    }

private:
    std::mutex lock_;
    std::vector<std::vector<Pixel32>> free_;
};

struct Failure {
    int64_t band = std::numeric_limits<int64_t>::max();
    int64_t order = std::numeric_limits<int64_t>::max();
    std::exception_ptr error;
};

class Flattener {
public:
    Flattener(const Stack& stack, LayerPixels& layers, const FlattenStackOptions& options, RunTimes& times, BandSink& sink)
        : stack_(stack), layers_(layers), options_(options), limits_(options.limits),
          threads_(std::max(options.threads, 1)), times_(times), sink_(sink) {}

    void Run() {
        options_.sizeCheck(stack_.where + ": image size", stack_.width, stack_.height, limits_);
        {
            Stopwatch t(times_.read);
            plan_ = PlanFlatten(stack_, layers_, limits_, options_.sizeCheck, threads_);
        }
        // The library is loaded before the threads need it.
        Library(limits_);
        TaskPool pool(threads_);
        pool_ = &pool;
        const auto start = std::chrono::steady_clock::now();
        Open();
        Geometry();
        sink_.Start([this](int64_t row, std::function<void()> job) { SubmitSinkJob(row, std::move(job)); },
                    [this] {
                        const std::lock_guard<std::mutex> hold(lock_);
                        AdmitLocked();
                    });
        {
            const std::lock_guard<std::mutex> hold(lock_);
            AdmitLocked();
        }
        pool.RunUntil([&] {
            return outstanding_ == 0 && (failed_ || sinkFailed_ || (allDelivered_ && sink_.Finished()));
        });
        pool_ = nullptr;
        ReleaseThreadScratch();
        ReleaseThreadDeflateState();
        times_.flatten += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        times_.decode += double(readNs_) * 1e-9;
        times_.composite += double(composeNs_) * 1e-9;
        times_.encode += double(sinkNs_) * 1e-9;
        if (failure_.error) std::rethrow_exception(failure_.error);
        sink_.RethrowFailure();
    }

private:
    // Every unit's readers opened, on the threads; the failure of the
    // lowest in stack order is the one reported.
    void Open() {
        units_.resize(plan_.units.size());
        ThreadTime t(readNs_);
        pool_->ForkJoin(units_.size(), [&](size_t i) {
            Unit& u = units_[i];
            u.plan = plan_.units[i];
            const PlanPart& part = *u.plan.part;
            const StackNode& node = *part.node;
            if (u.plan.pixels) {
                if (!part.HasPixels()) return;
                Reader r{layers_.OpenRows(node, limits_), part.y, 0};
                if (r.rows->width() != part.size.width || r.rows->height() != part.size.height)
                    InputError(layers_.Describe(node), "decoded size " + std::to_string(r.rows->width()) + "x" +
                                                           std::to_string(r.rows->height()) + " differs from the stated " +
                                                           std::to_string(part.size.width) + "x" +
                                                           std::to_string(part.size.height));
                u.pixels = std::move(r);
            }
            if (part.mask && part.mask->width * part.mask->height != 0)
                u.mask = Reader{layers_.OpenMaskRows(node, limits_), part.mask->top, 0};
            u.inOrder = (u.pixels && !u.pixels->rows->RandomAccess()) || (u.mask && !u.mask->rows->RandomAccess());
        });
    }

    // What a band costs, from the plan and the readers.
    BandCosts Costs() const {
        BandCosts c;
        const int64_t pixel = int64_t(sizeof(Pixel32));
        c.height = end_ - first_;
        c.rowWithSink = stack_.width * pixel;
        c.rowInProduction = stack_.width * pixel;
        int64_t scratch = 0, widest = 0;
        for (const Unit& u : units_) {
            const PlanPart& part = *u.plan.part;
            if (u.plan.pixels) c.rowInProduction += part.shown.Width() * pixel;
            if (part.mask) c.rowInProduction += part.mask->width;
            for (const Reader* r : {u.pixels ? &*u.pixels : nullptr, u.mask ? &*u.mask : nullptr}) {
                if (!r) continue;
                c.fixed += r->rows->HeldBytes();
                widest = std::max(widest, r->rows->RowBytes());
                // A stream's planes for a whole band; any other's few rows on each thread.
                if (r->rows->RandomAccess())
                    scratch = std::max(scratch, r->rows->ScratchBytes(8) + std::min(kDiscardBytes, 64 * r->rows->RowBytes()));
                else
                    c.rowInProduction += r->rows->ScratchBytes(1);
            }
        }
        AddCanvases(plan_.image, c.rowInProduction);
        c.perBand = kComposeBytes;
        // Rows read and let go, or cut to what shows, pass through a buffer
        // of each thread's.
        const int64_t discard = std::min(kDiscardBytes, widest * 64);
        c.fixed += int64_t(threads_) * (scratch + discard) + sink_.HeldBytes(threads_);
        c.sinkRows = sink_.RowsHeld();
        return c;
    }

    // Every group's canvas (twice: a pass-through group's copy, a clipping
    // group's base).
    static void AddCanvases(const PlanPart& part, int64_t& bytes) {
        for (const PlanPart& member : part.children) {
            if (member.IsLayer() || member.kind == PartKind::Invert) continue;
            bytes += 2 * member.shown.Width() * int64_t(sizeof(Pixel32));
            AddCanvases(member, bytes);
        }
    }

    void Geometry() {
        first_ = sink_.FirstRow();
        end_ = sink_.EndRow();
        const int64_t maxMemory = limits_.maxMemory > 0 ? limits_.maxMemory : DefaultMaxMemory();
        const BandSchedule schedule =
            ChooseBands(Costs(), stack_.width * int64_t(sizeof(Pixel32)), threads_, options_.bandRows, maxMemory);
        times_.memoryNeed = schedule.need;
        if (schedule.need > maxMemory)
            InputError(stack_.where, "flattening needs " + MiB(schedule.need) + " at once (" +
                                         std::to_string(schedule.bandRows) + (schedule.bandRows == 1 ? " row" : " rows") +
                                         " a band), above the limit of " + MiB(maxMemory) +
                                         " (raise it with --max-memory, or flatten on fewer threads)");
        bandRows_ = schedule.bandRows;
        inProduction_ = schedule.inProduction;
        withSink_ = schedule.withSink;
        bandCount_ = end_ > first_ ? (end_ - first_ + bandRows_ - 1) / bandRows_ : 0;
        for (Unit& u : units_) {
            u.firstBand = bandCount_;
            u.lastBand = -1;
            for (const Reader* r : {u.pixels ? &*u.pixels : nullptr, u.mask ? &*u.mask : nullptr}) {
                if (!r || bandCount_ == 0) continue;
                const int64_t b0 = std::max<int64_t>(0, BandOf(r->top));
                const int64_t b1 = std::min(bandCount_ - 1, BandOf(r->top + r->rows->height() - 1));
                if (b0 > b1) continue;  // none of its rows is read here
                u.firstBand = std::min(u.firstBand, b0);
                u.lastBand = std::max(u.lastBand, b1);
            }
            // A unit whose two readers lie apart reads nothing in the bands
            // between them, which costs nothing.
            u.nextBand = u.firstBand;
        }
        allDelivered_ = bandCount_ == 0;
    }

    // The band that reads image row y: rows above the first band belong to
    // it when it starts the image, those below the last to it when it ends
    // the image; otherwise such rows belong to no band.
    int64_t BandOf(int64_t y) const {
        if (bandCount_ == 0) return 0;
        if (y < first_) return first_ == 0 ? 0 : -1;
        if (y >= end_) return end_ == stack_.height ? bandCount_ - 1 : bandCount_;
        return (y - first_) / bandRows_;
    }
    int64_t BandTop(int64_t b) const { return first_ + b * bandRows_; }
    int64_t BandBottom(int64_t b) const { return std::min(end_, BandTop(b) + bandRows_); }

    // The rows of a reader that band b reads.
    std::pair<int64_t, int64_t> RowsIn(const Reader& r, int64_t b) const {
        const int64_t h = r.rows->height();
        const int64_t low = b == 0 && first_ == 0 ? std::numeric_limits<int64_t>::min() / 2 : BandTop(b);
        const int64_t high = b == bandCount_ - 1 && end_ == stack_.height ? std::numeric_limits<int64_t>::max() / 2
                                                                           : BandBottom(b);
        return {std::clamp(low - r.top, int64_t(0), h), std::clamp(high - r.top, int64_t(0), h)};
    }

    bool Touches(const Unit& u, int64_t b) const { return b >= u.firstBand && b <= u.lastBand; }

    int64_t ReleasedBands() const {
        const int64_t rows = sink_.RowsReleased() - first_;
        if (rows >= end_ - first_) return bandCount_;
        return rows / bandRows_;
    }

    void Submit(int64_t band, Stage stage, std::function<void()> job) {
        ++outstanding_;
        // A stream's next band goes ahead of everything else in the window:
        // the slowest stream is the flatten's critical path.
        const int64_t rank = stage == kReadInOrder ? (band - inProduction_) * kStages : band * kStages + stage;
        pool_->Submit(rank, [this, job = std::move(job)] {
            job();
            --outstanding_;
        });
    }

    void SubmitSinkJob(int64_t row, std::function<void()> job) {
        const int64_t band = std::clamp<int64_t>((row - first_) / bandRows_, 0, std::max<int64_t>(bandCount_ - 1, 0));
        Submit(band, kSink, [this, job = std::move(job)] {
            if (!failed_) {
                ThreadTime t(sinkNs_);
                job();
            }
            if (sink_.Failed()) sinkFailed_ = true;
        });
    }

    // Starts reading the next bands, as far as the bands in the making and
    // those the sink holds allow. Under the lock.
    void AdmitLocked() {
        while (!failed_ && !sinkFailed_ && nextAdmit_ < bandCount_) {
            if (nextAdmit_ - nextDeliver_ >= inProduction_) break;
            if (nextAdmit_ - ReleasedBands() >= inProduction_ + withSink_) break;
            Admit(nextAdmit_++);
        }
    }

    void Admit(int64_t b) {
        auto work = std::make_unique<BandWork>();
        work->top = BandTop(b);
        work->bottom = BandBottom(b);
        work->inputs.pictures.resize(units_.size());
        work->inputs.masks.resize(units_.size());
        for (size_t i = 0; i < units_.size(); ++i) {
            if (!units_[i].plan.pixels) work->inputs.masks[i] = MaskBand(units_[i], *work);
            if (Touches(units_[i], b)) ++work->pending;
        }
        const bool none = work->pending == 0;
        bands_.push_back(std::move(work));
        for (size_t i = 0; i < units_.size(); ++i) {
            Unit& u = units_[i];
            if (Touches(u, b) && (!u.inOrder || u.nextBand == b)) SubmitRead(i, b);
        }
        if (none) Submit(b, kCompose, [this, b] { Compose(b); });
    }

    BandWork& Band(int64_t b) { return *bands_[size_t(b - nextDeliver_)]; }

    void SubmitRead(size_t i, int64_t b) {
        Submit(b, units_[i].inOrder ? kReadInOrder : kRead, [this, i, b] { Read(i, b); });
    }

    void Read(size_t i, int64_t b) {
        Unit& u = units_[i];
        if (failedBand_ >= b) {
            try {
                ThreadTime t(readNs_);
                ReadUnit(u, i, b);
            } catch (...) {
                Fail(b, int64_t(i), std::current_exception());
            }
        }
        bool last = false;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (u.inOrder) {
                u.nextBand = b + 1;
                if (Touches(u, b + 1) && b + 1 < nextAdmit_ && failedBand_ > b) SubmitRead(i, b + 1);
            }
            last = b == u.lastBand && !failed_;
            BandWork& work = Band(b);
            if (--work.pending == 0 && failedBand_ >= b) Submit(b, kCompose, [this, b] { Compose(b); });
        }
        if (last && u.plan.pixels && options_.layerDecoded) {
            const StackNode& node = *u.plan.part->node;
            options_.layerDecoded(node.src.empty() ? node.name : node.src);
        }
    }

    // A layer's rows in band b cut to what shows, masked, faded and
    // cleared; or a group's or Invert layer's mask over the band.
    void ReadUnit(Unit& u, size_t i, int64_t b) {
        BandWork& work = BandUnlocked(b);
        const PlanPart& part = *u.plan.part;
        if (!u.plan.pixels) {
            work.inputs.masks[i] = MaskBand(u, work);
            if (u.mask) ReadMaskRows(u, b, work.inputs.masks[i]);
            return;
        }
        BandPicture picture;
        const Box box{part.shown.left, std::max(part.shown.top, work.top), part.shown.right,
                      std::min(part.shown.bottom, work.bottom)};
        Image* image = nullptr;
        if (!box.Empty()) {
            picture.image = pictures_.Take(int32_t(box.Width()), int32_t(box.Height()));
            picture.x = box.left;
            picture.y = box.top;
            image = &*picture.image;
        }
        if (u.pixels)
            ReadInto(*u.pixels, b, box, image ? reinterpret_cast<uint8_t*>(image->pixels.data()) : nullptr, box.Width(),
                     box.left - part.x);
        MaskPlane mask;
        if (part.mask) {
            mask = MaskBand(u, work);
            if (u.mask) ReadMaskRows(u, b, mask);
        }
        if (image) {
            if (part.mask) ApplyMask(*image, box.left, box.top, mask, Rows::All(*image));
            if (!part.clipBase && part.node->opacity != 1.0f) ScaleAlpha(*image, part.node->opacity, limits_);
            // Cleared after the mask and the opacity: a pixel they make
            // transparent must not bring its colour into the canvas either
            // (and one that was transparent stays so).
            ClearHiddenColour(*image, Rows::All(*image));
        }
        work.inputs.pictures[i] = std::move(picture);
    }

    // The band's bookkeeping, from a task that holds a band admitted and
    // not yet delivered (its place in bands_ cannot move under it).
    BandWork& BandUnlocked(int64_t b) {
        const std::lock_guard<std::mutex> hold(lock_);
        return Band(b);
    }

    // The mask's rows over the band, without their values yet.
    MaskPlane MaskBand(const Unit& u, const BandWork& work) const {
        const MaskPlane& shape = *u.plan.part->mask;
        MaskPlane band;
        band.left = shape.left;
        band.outside = shape.outside;
        band.top = std::max(shape.top, work.top);
        const int64_t bottom = std::min(shape.top + shape.height, work.bottom);
        if (shape.width > 0 && bottom > band.top) {
            band.width = shape.width;
            band.height = bottom - band.top;
            band.values.resize(size_t(band.width) * size_t(band.height));
        }
        return band;
    }

    void ReadMaskRows(Unit& u, int64_t b, MaskPlane& band) {
        const Box rows{band.left, band.top, band.left + band.width, band.top + band.height};
        ReadInto(*u.mask, b, rows, band.values.data(), band.width, 0);
    }

    // Reads the rows of band b from `r`; those inside `keep` (image rows,
    // and columns from `column` in the source's rows, `width` wide) go to
    // `dest`, the rest are read and let go.
    void ReadInto(Reader& r, int64_t b, const Box& keep, uint8_t* dest, int64_t width, int64_t column) {
        auto [from, to] = RowsIn(r, b);
        const bool inOrder = !r.rows->RandomAccess();
        if (inOrder && r.next < from) Discard(r, r.next, from);
        const int64_t keepFrom = dest ? std::clamp(keep.top - r.top, from, to) : to;
        const int64_t keepTo = dest ? std::clamp(keep.bottom - r.top, keepFrom, to) : to;
        Discard(r, from, keepFrom);
        if (keepTo > keepFrom) {
            const int64_t bytes = r.rows->bytesPerPixel();
            const bool whole = column == 0 && width == r.rows->width();
            if (whole) {
                r.rows->Read(keepFrom, keepTo - keepFrom, dest, pool_->Fork());
            } else {
                const int64_t rowBytes = r.rows->RowBytes();
                const int64_t step = std::max<int64_t>(1, std::min<int64_t>(64, kDiscardBytes / std::max<int64_t>(rowBytes, 1)));
                for (int64_t y = keepFrom; y < keepTo; y += step) {
                    const int64_t n = std::min(step, keepTo - y);
                    uint8_t* rows = ThreadScratch(ScratchSlot::Rows, size_t(n * rowBytes));
                    r.rows->Read(y, n, rows, pool_->Fork());
                    for (int64_t k = 0; k < n; ++k)
                        std::memcpy(dest + size_t((y - keepFrom + k) * width * bytes), rows + size_t(k * rowBytes + column * bytes),
                                    size_t(width * bytes));
                }
            }
        }
        Discard(r, keepTo, to);
        // (Readers that read anywhere are read by several bands at once.)
        if (inOrder) r.next = to;
    }

    void Discard(Reader& r, int64_t from, int64_t to) {
        const int64_t rowBytes = r.rows->RowBytes();
        const int64_t step = std::max<int64_t>(1, kDiscardBytes / std::max<int64_t>(rowBytes, 1));
        for (int64_t y = from; y < to; y += step) {
            const int64_t n = std::min(step, to - y);
            r.rows->Read(y, n, ThreadScratch(ScratchSlot::Rows, size_t(n * rowBytes)), pool_->Fork());
        }
    }

    void Compose(int64_t b) {
        std::optional<Image> image;
        if (failedBand_ > b) {
            try {
                ThreadTime t(composeNs_);
                BandWork& work = BandUnlocked(b);
                image = ComposeBand(plan_, stack_.width, work.top, work.bottom, work.inputs, limits_);
                for (BandPicture& p : work.inputs.pictures) pictures_.Give(p.image);
                work.inputs = BandInputs();
            } catch (...) {
                Fail(b, int64_t(units_.size()), std::current_exception());
            }
        }
        std::unique_lock<std::mutex> hold(lock_);
        if (image) Band(b).composed = std::move(image);
        Deliver(hold);
    }

    // Hands the next composited bands to the sink, in order, on this thread
    // unless another is at it (it then takes these too).
    void Deliver(std::unique_lock<std::mutex>& hold) {
        if (delivering_) return;
        delivering_ = true;
        while (!failed_ && !bands_.empty() && bands_.front()->composed) {
            std::unique_ptr<BandWork> work = std::move(bands_.front());
            bands_.pop_front();
            ++nextDeliver_;
            hold.unlock();
            try {
                ThreadTime t(sinkNs_);
                sink_.Take(work->top, std::move(*work->composed));
            } catch (...) {
                Fail(nextDeliver_ - 1, int64_t(units_.size()) + 1, std::current_exception());
            }
            work.reset();
            hold.lock();
        }
        allDelivered_ = nextDeliver_ == bandCount_;
        delivering_ = false;
        AdmitLocked();
    }

    void Fail(int64_t band, int64_t order, std::exception_ptr e) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (band < failure_.band || (band == failure_.band && order < failure_.order)) failure_ = {band, order, e};
        failedBand_ = std::min<int64_t>(failedBand_, band);
        failed_ = true;
    }

    const Stack& stack_;
    LayerPixels& layers_;
    const FlattenStackOptions& options_;
    const Limits limits_;
    const int threads_;
    RunTimes& times_;
    BandSink& sink_;
    FlattenPlan plan_;
    TaskPool* pool_ = nullptr;
    std::vector<Unit> units_;
    PicturePool pictures_;

    int64_t first_ = 0, end_ = 0, bandRows_ = 1, bandCount_ = 0;
    int inProduction_ = 2, withSink_ = 1;

    std::mutex lock_;
    std::deque<std::unique_ptr<BandWork>> bands_;  // admitted and not yet delivered, from nextDeliver_
    int64_t nextAdmit_ = 0, nextDeliver_ = 0;
    bool delivering_ = false;
    Failure failure_;
    std::atomic<int64_t> failedBand_{std::numeric_limits<int64_t>::max()};
    std::atomic<bool> failed_{false}, sinkFailed_{false}, allDelivered_{false};
    std::atomic<int64_t> outstanding_{0};
    std::atomic<int64_t> readNs_{0}, composeNs_{0}, sinkNs_{0};
};

}  // namespace

void ImageSink::Take(int64_t top, Image&& rows) {
    std::memcpy(&image.At(0, int32_t(top)), rows.pixels.data(), rows.pixels.size() * sizeof(Pixel32));
    taken_ = top + rows.height;
}

void CopyRows(RowSource& rows, const std::string& where, const FlattenStackOptions& options, RunTimes& times,
              BandSink& sink) {
    const int threads = std::max(options.threads, 1);
    TaskPool pool(threads);
    const int64_t first = sink.FirstRow(), end = sink.EndRow(), rowBytes = rows.RowBytes();
    BandCosts costs;
    costs.height = end - first;
    costs.rowInProduction = rowBytes + rows.ScratchBytes(1);
    costs.rowWithSink = rowBytes;
    costs.fixed = rows.HeldBytes() + int64_t(threads) * rows.ScratchBytes(8) + sink.HeldBytes(threads);
    costs.sinkRows = sink.RowsHeld();
    const int64_t maxMemory = options.limits.maxMemory > 0 ? options.limits.maxMemory : DefaultMaxMemory();
    BandSchedule schedule = ChooseBands(costs, rowBytes, threads, options.bandRows, maxMemory);
    schedule.inProduction = 1;
    schedule.need = NeedOf(costs, schedule);
    times.memoryNeed = schedule.need;
    if (schedule.need > maxMemory)
        InputError(where, "reading it needs " + MiB(schedule.need) + " at once, above the limit of " + MiB(maxMemory) +
                              " (raise it with --max-memory, or flatten on fewer threads)");
    std::atomic<int64_t> outstanding{0};
    sink.Start(
        [&](int64_t, std::function<void()> job) {
            ++outstanding;
            pool.Submit(0, [&outstanding, job = std::move(job)] {
                job();
                --outstanding;
            });
        },
        nullptr);
    const auto start = std::chrono::steady_clock::now();
    const int64_t held = int64_t(schedule.withSink) * schedule.bandRows;
    std::exception_ptr failure;
    try {
        // A stream's rows above the first asked for are read and let go.
        for (int64_t y = 0; y < first && !rows.RandomAccess();) {
            const int64_t n = std::min(first - y, std::max<int64_t>(1, kDiscardBytes / rowBytes));
            rows.Read(y, n, ThreadScratch(ScratchSlot::Rows, size_t(n * rowBytes)), pool.Fork());
            y += n;
        }
        for (int64_t y = first; y < end && !sink.Failed(); y += schedule.bandRows) {
            const int64_t n = std::min(schedule.bandRows, end - y);
            // Only as many rows ahead of what the sink let go as it may hold.
            pool.RunUntil([&] { return sink.Failed() || sink.RowsReleased() + held >= y + n; });
            Image band(int32_t(rows.width()), int32_t(n));
            {
                Stopwatch t(times.decode);
                rows.Read(y, n, reinterpret_cast<uint8_t*>(band.pixels.data()), pool.Fork());
            }
            sink.Take(y, std::move(band));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    pool.RunUntil([&] { return outstanding == 0 && (failure || sink.Finished()); });
    times.flatten += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ReleaseThreadScratch();
    ReleaseThreadDeflateState();
    if (failure) std::rethrow_exception(failure);
    sink.RethrowFailure();
}

void FlattenStack(const Stack& stack, LayerPixels& layers, const FlattenStackOptions& options, RunTimes& times,
                  BandSink& sink) {
    Flattener(stack, layers, options, times, sink).Run();
}

Image FlattenStack(const Stack& stack, LayerPixels& layers, const FlattenStackOptions& options, RunTimes& times) {
    CheckPictureSize(stack.where + ": image size", stack.width, stack.height, options.limits);
    ImageSink sink(stack.width, stack.height);
    FlattenStack(stack, layers, options, times, sink);
    return std::move(sink.image);
}

int64_t VisibleLayerCount(const Stack& stack) { return CountVisible(stack.root); }

}  // namespace layerblend::documents
