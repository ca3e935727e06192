// Files on disk: reading a whole file (or its first bytes) with its size
// checked first, and writing one so that a reader never sees a partial
// file: the bytes go to a temporary file beside it, which is renamed over
// the destination only once it is complete.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace layerblend::documents {

// Closes a file descriptor however the scope ends.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// strerror(errno), for messages.
std::string ErrnoText();

// The size of an open regular file, refusing anything else and a file
// larger than maxBytes; `where` names it in errors.
uint64_t OpenFileSize(int fd, const std::string& where, int64_t maxBytes);

// The first min(headBytes, size) bytes of an open regular file, refusing a
// file larger than maxBytes; `where` names it in errors.
std::vector<uint8_t> ReadOpenFile(int fd, const std::string& where, int64_t maxBytes, size_t headBytes = SIZE_MAX);

// Reads a whole plain file from disk, refusing more than maxBytes; an Error
// of kind NoInput when it cannot be opened.
std::vector<uint8_t> ReadFile(const std::string& path, int64_t maxBytes);

// A file written in parts and put in place whole: the bytes go to a
// temporary file beside `path`, which Commit renames over it. Until then the
// destination is left as it was; a failure, or destruction before Commit,
// removes the temporary file. Errors are of kind Output and name `path`.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(const uint8_t* data, size_t size);
    void Commit();

private:
    [[noreturn]] void Abandon(const char* what);
    struct Guard;
    std::string path_, temp_;
    int fd_ = -1;
    std::unique_ptr<Guard> guard_;
};

// The whole file at once, through AtomicFile.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace layerblend::documents
