/*
 * Reads files after checking their type and size, and writes them through a temporary file that is
 * renamed into place. AtomicFile creates the temporary file, Write appends to it and Commit
 * publishes it. While it exists, a TempGuard keeps its name in globals that a signal handler can
 * reach. A failed step closes and removes the temporary file before throwing, with errno kept for
 * the message.
 */
#include "core/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/failure.h"

namespace layerblend::documents {
namespace {

// An interrupted run (Ctrl-C, a kill) removes its temporary file before it
// dies; only async-signal-safe calls happen in the handler.
char gTemp[4096];
volatile sig_atomic_t gHaveTemp = 0;
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signal stays blocked while its handler runs, so the raised one is delivered on return. By
// then the default action is back, and the process ends by that signal as its parent would expect.
extern "C" void RemoveTempAndDie(int sig) {
    if (gHaveTemp) ::unlink(gTemp);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Installs the handlers for its lifetime and puts the earlier ones back. The globals hold a single
// name, so one guard may be alive at a time.
class TempGuard {
public:
    explicit TempGuard(const std::string& temp) {
        // A name that does not fit with its terminator leaves the flag at 0: no handler is
        // installed and the destructor has nothing to undo.
        if (temp.size() >= sizeof gTemp) return;
        std::memcpy(gTemp, temp.c_str(), temp.size() + 1);
        // Set after the name is complete and before the handlers are installed, so the handler
        // never sees half a name.
        gHaveTemp = 1;
        struct sigaction sa {};
        sa.sa_handler = &RemoveTempAndDie;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < 3; ++i) ::sigaction(kSignals[i], &sa, &previous_[i]);
    }
    ~TempGuard() {
        if (!gHaveTemp) return;
        for (size_t i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
        gHaveTemp = 0;
    }
    TempGuard(const TempGuard&) = delete;
    TempGuard& operator=(const TempGuard&) = delete;

private:
    struct sigaction previous_[3] {};
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
    throw Error(ErrorKind::Output, path + ": cannot write (" + what + ": " + std::strerror(errno) + ")");
}

}  // namespace

// Call it before anything else that could change errno.
std::string ErrnoText() { return std::strerror(errno); }

uint64_t OpenFileSize(int fd, const std::string& where, int64_t maxBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) InputError(where, "cannot read (" + ErrnoText() + ")");
    if (!S_ISREG(st.st_mode)) InputError(where, "not a regular file");
    if (st.st_size > maxBytes)
        InputError(where, "file of " + std::to_string(st.st_size) + " bytes is larger than the limit of " +
                              std::to_string(maxBytes));
    return uint64_t(st.st_size);
}

// The first min(headBytes, size) bytes of an open file, after the checks.
std::vector<uint8_t> ReadOpenFile(int fd, const std::string& path, int64_t maxBytes, size_t headBytes) {
    std::vector<uint8_t> bytes(std::min(size_t(OpenFileSize(fd, path, maxBytes)), headBytes));
    size_t done = 0;
    // read may return less than asked, so this continues until the buffer is full. Zero bytes
    // before that means the file is now shorter than the size just measured.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) InputError(path, "cannot read (" + ErrnoText() + ")");
        if (n == 0) InputError(path, "file shrank while being read");
        done += size_t(n);
    }
    return bytes;
}

std::vector<uint8_t> ReadFile(const std::string& path, int64_t maxBytes) {
    FileHandle fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw Error(ErrorKind::NoInput, path + ": cannot open (" + ErrnoText() + ")");
    return ReadOpenFile(fd.get(), path, maxBytes);
}

struct AtomicFile::Guard : TempGuard {
    using TempGuard::TempGuard;
};

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    if (path_.empty()) throw Error(ErrorKind::Output, "empty output file name");
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Error(ErrorKind::Output, path_ + ": cannot write (it is a directory)");
    // Beside the destination, so that the rename stays within one file system.
    temp_ = path_ + ".tmp-XXXXXX";
    // mkstemp overwrites the X's in temp_ with the name it chose, so temp_ is the real path from
    // here on.
    fd_ = ::mkstemp(temp_.data());
    if (fd_ < 0) Fail(path_, "cannot create a temporary file");
    guard_ = std::make_unique<Guard>(temp_);
}

// A negative descriptor means that Commit or Abandon has already dealt with the temporary file.
// guard_ is destroyed after this body, so a signal during the removal is still handled.
AtomicFile::~AtomicFile() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(temp_.c_str());
}

// close and unlink can change errno, so the value of the failed call is saved and restored for
// Fail to report. The negative descriptor makes later Write and Commit calls throw.
void AtomicFile::Abandon(const char* what) {
    const int saved = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    guard_.reset();
    errno = saved;
    Fail(path_, what);
}

void AtomicFile::Write(const uint8_t* data, size_t size) {
    if (fd_ < 0) throw Error(ErrorKind::Output, path_ + ": cannot write (the file is closed)");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Abandon("write");
        done += size_t(n);
    }
}

void AtomicFile::Commit() {
    if (fd_ < 0) throw Error(ErrorKind::Output, path_ + ": cannot write (the file is closed)");
    // mkstemp makes the file private; give it the permissions a new file
    // would have had.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The mask can only be read by setting it, so it was put back at once. A mask of 022 gives
    // 0666 & ~022 = 0644.
    if (::fchmod(fd_, 0666 & ~mask) != 0) Abandon("chmod");
    // The data must reach the disk before the rename, or a crash could leave the destination name
    // on an incomplete file.
    if (::fsync(fd_) != 0) Abandon("fsync");
    const int fd = fd_;
    // Cleared before close, so that the destructor cannot close the number a second time. From
    // here each failure has to remove the temporary file itself.
    fd_ = -1;
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp_.c_str());
        errno = saved;
        Fail(path_, "close");
    }
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp_.c_str());
        errno = saved;
        Fail(path_, "rename");
    }
    // Kept until the rename has succeeded, so that an interrupted commit still removes the
    // temporary file.
    guard_.reset();
}

void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    AtomicFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

}  // namespace layerblend::documents
