/*
 * Serves byte ranges either from an open file or from a vector, behind one interface that checks
 * each range before copying. ByteRangeReader walks a range on top of it: a source in memory hands
 * over its bytes in one block without a copy, and other sources are read block by block into a
 * reused buffer.
 */
#include "core/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/failure.h"
#include "core/files.h"
#include <layerblend/documents/records.h>

namespace layerblend::documents {
namespace {

[[noreturn]] void PastTheEnd(const std::string& name, uint64_t offset, size_t size, uint64_t total) {
    InputError(name, "needs " + std::to_string(size) + " bytes at offset " + std::to_string(offset) + ", but the file holds " +
                         std::to_string(total) + " (truncated or corrupt)");
}

class FileSource : public ByteSource {
public:
    // Member order matters here: fd_ owns the descriptor before OpenFileSize can throw, so a
    // refused file is still closed, and name_ is set before it is passed on.
    FileSource(int fd, std::string name, int64_t maxBytes)
        : fd_(fd), name_(std::move(name)), size_(OpenFileSize(fd, name_, maxBytes)) {}

    uint64_t Size() const override { return size_; }
    const std::string& Name() const override { return name_; }

    void Read(uint64_t offset, void* dest, size_t size) const override {
        // Subtracting instead of adding offset and size keeps a huge value from wrapping past the
        // check. With 100 bytes, offset 90 and size 20, the test is 20 > 10 and fails the read.
        if (offset > size_ || size > size_ - offset) PastTheEnd(name_, offset, size, size_);
        uint8_t* out = static_cast<uint8_t*>(dest);
        size_t done = 0;
        while (done < size) {
            // pread takes its own offset and leaves the descriptor's position alone, which lets
            // threads share it. It may return fewer bytes than asked, hence the loop.
            const ssize_t n = ::pread(fd_.get(), out + done, size - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) InputError(name_, "cannot read (" + ErrnoText() + ")");
            if (n == 0) InputError(name_, "file shrank while being read");
            done += size_t(n);
        }
    }

private:
    FileHandle fd_;
    std::string name_;
    uint64_t size_;
};

class MemorySource : public ByteSource {
public:
    MemorySource(std::vector<uint8_t> bytes, std::string name) : bytes_(std::move(bytes)), name_(std::move(name)) {}

    uint64_t Size() const override { return bytes_.size(); }
    const std::string& Name() const override { return name_; }
    const uint8_t* Memory() const override { return bytes_.data(); }

    void Read(uint64_t offset, void* dest, size_t size) const override {
        if (offset > bytes_.size() || size > bytes_.size() - offset) PastTheEnd(name_, offset, size, bytes_.size());
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (size) std::memcpy(dest, bytes_.data() + offset, size);
    }

private:
    std::vector<uint8_t> bytes_;
    std::string name_;
};

}  // namespace

ByteRangeReader::ByteRangeReader(const ByteSource& source, uint64_t offset, uint64_t length, size_t blockBytes)
    : source_(source), at_(offset), end_(offset + length), blockBytes_(blockBytes) {}

// A 300 KiB range of a disk file with the default block gives 128, 128 and 44 KiB, then an empty
// block.
ByteRangeReader::Block ByteRangeReader::Next() {
    if (at_ >= end_) return {};
    if (const uint8_t* memory = source_.Memory()) {
        const Block all{memory + at_, size_t(end_ - at_)};
        at_ = end_;
        return all;
    }
    const size_t n = size_t(std::min<uint64_t>(blockBytes_, end_ - at_));
    buffer_.resize(n);
    source_.Read(at_, buffer_.data(), n);
    // Moves on only after Read has returned, so a read that throws leaves Remaining unchanged.
    at_ += n;
    return {buffer_.data(), n};
}

std::unique_ptr<ByteSource> OpenByteFile(const std::string& path, int64_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(ErrorKind::NoInput, path + ": cannot open (" + ErrnoText() + ")");
    return std::make_unique<FileSource>(fd, path, maxBytes);
}

std::unique_ptr<ByteSource> ByteSourceOf(std::vector<uint8_t> bytes, std::string name) {
    return std::make_unique<MemorySource>(std::move(bytes), std::move(name));
}

}  // namespace layerblend::documents
