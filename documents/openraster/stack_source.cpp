#include "openraster/stack_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/failure.h"
#include "core/files.h"

namespace layerblend::documents {
namespace {

// The canonical form of a path, or empty when it does not exist.
std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

// A plain file of the directory, read up to the size it had when opened;
// refused when it is not a regular file or is larger than maxBytes.
class FileStream : public StackStream {
public:
    FileStream(int fd, std::string where, int64_t maxBytes)
        : fd_(fd), where_(std::move(where)), size_(OpenFileSize(fd, where_, maxBytes)) {}
    size_t Read(uint8_t* dest, size_t size) override {
        size_t got = 0;
        while (got < size && done_ < size_) {
            const ssize_t n = ::read(fd_.get(), dest + got, size_t(std::min<uint64_t>(size - got, size_ - done_)));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) InputError(where_, "cannot read (" + ErrnoText() + ")");
            if (n == 0) InputError(where_, "file shrank while being read");
            got += size_t(n);
            done_ += uint64_t(n);
        }
        return got;
    }
    uint64_t Size() const override { return size_; }

private:
    FileHandle fd_;
    std::string where_;
    uint64_t size_ = 0, done_ = 0;
};

class DirectorySource : public StackSource {
public:
    DirectorySource(std::string path, std::string real) : path_(std::move(path)), real_(std::move(real)) {}

    std::unique_ptr<StackStream> Open(const std::string& name, int64_t maxBytes) override {
        const std::string where = Describe(name);
        const std::string full = real_ + "/" + SafeRelativeName(where, name);
        // A symbolic link inside the directory must not lead out of it.
        const std::string real = RealPath(full);
        if (real.empty()) InputError(where, errno == ENOENT ? "no such file in the stack" : "cannot open (" + ErrnoText() + ")");
        const std::string inside = real_ == "/" ? real_ : real_ + "/";
        if (real.compare(0, inside.size(), inside) != 0) InputError(where, "leads outside the stack's directory");
        const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) InputError(where, "cannot open (" + ErrnoText() + ")");
        return std::make_unique<FileStream>(fd, where, maxBytes);
    }

    std::string Describe(const std::string& name) const override {
        return path_ + (path_.empty() || path_.back() == '/' ? "" : "/") + name;
    }

private:
    std::string path_;  // as given, for messages
    std::string real_;  // canonical, for the containment test
};

struct ZipClose {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

class ZipSource : public StackSource {
public:
    ZipSource(std::string path, zip_t* zip, std::vector<uint8_t> bytes = {})
        : path_(std::move(path)), bytes_(std::move(bytes)), zip_(zip) {}

    std::unique_ptr<StackStream> Open(const std::string& name, int64_t maxBytes) override;

    std::string Describe(const std::string& name) const override { return path_ + ":" + name; }

private:
    friend class ZipEntryStream;
    std::string path_;
    // A zip_t is not safe for concurrent use: every call on it or on one of
    // its open entries is made under the lock. (Layer PNGs are usually
    // stored, so a read is mostly a copy; decoding happens outside.)
    std::mutex lock_;
    std::vector<uint8_t> bytes_;  // the archive itself, when it was handed over in memory
    std::unique_ptr<zip_t, ZipClose> zip_;
};

// An entry read in order. The stated size is checked before anything is
// inflated, and the entry must hold exactly that many bytes: the read that
// reaches the stated end looks one byte further, which is also when libzip
// checks the entry's CRC.
class ZipEntryStream : public StackStream {
public:
    ZipEntryStream(ZipSource& zip, std::string where, zip_file_t* file, uint64_t size)
        : zip_(zip), where_(std::move(where)), file_(file), size_(size) {}
    ~ZipEntryStream() override {
        const std::lock_guard<std::mutex> hold(zip_.lock_);
        file_.reset();
    }
    size_t Read(uint8_t* dest, size_t size) override {
        if (ended_) return 0;
        const std::lock_guard<std::mutex> hold(zip_.lock_);
        size_t got = 0;
        while (got < size && done_ < size_) {
            const zip_int64_t n = zip_fread(file_.get(), dest + got, std::min<uint64_t>(size - got, size_ - done_));
            if (n < 0) InputError(where_, std::string("corrupt zip entry (") + zip_file_strerror(file_.get()) + ")");
            if (n == 0) InputError(where_, "zip entry holds less data than its header states");
            got += size_t(n);
            done_ += uint64_t(n);
        }
        if (done_ == size_ && got < size) {
            uint8_t more = 0;
            const zip_int64_t n = zip_fread(file_.get(), &more, 1);
            if (n < 0) InputError(where_, std::string("corrupt zip entry (") + zip_file_strerror(file_.get()) + ")");
            if (n > 0) InputError(where_, "zip entry holds more data than its header states");
            ended_ = true;
        }
        return got;
    }
    uint64_t Size() const override { return size_; }

private:
    ZipSource& zip_;
    std::string where_;
    std::unique_ptr<zip_file_t, ZipFileClose> file_;
    uint64_t size_, done_ = 0;
    bool ended_ = false;
};

std::unique_ptr<StackStream> ZipSource::Open(const std::string& name, int64_t maxBytes) {
    const std::string where = Describe(name);
    const std::string entry = SafeRelativeName(where, name);
    const std::lock_guard<std::mutex> hold(lock_);
    const zip_int64_t index = zip_name_locate(zip_.get(), entry.c_str(), 0);
    if (index < 0) InputError(where, "no such file in the archive");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_.get(), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        InputError(where, std::string("corrupt zip entry (") + zip_strerror(zip_.get()) + ")");
    if (st.size > zip_uint64_t(maxBytes))
        InputError(where, "entry of " + std::to_string(st.size) + " bytes is larger than the limit of " +
                              std::to_string(maxBytes));
    zip_file_t* file = zip_fopen_index(zip_.get(), zip_uint64_t(index), 0);
    if (!file) InputError(where, std::string("cannot open zip entry (") + zip_strerror(zip_.get()) + ")");
    return std::make_unique<ZipEntryStream>(*this, where, file, st.size);
}

[[noreturn]] void RefuseZip(const std::string& path, int error) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    if (error == ZIP_ER_OPEN || error == ZIP_ER_READ) throw Error(ErrorKind::NoInput, path + ": cannot open (" + text + ")");
    InputError(path, "not a valid OpenRaster (zip) file (" + text + ")");
}

}  // namespace

std::vector<uint8_t> StackSource::Read(const std::string& name, int64_t maxBytes) {
    const std::unique_ptr<StackStream> stream = Open(name, maxBytes);
    std::vector<uint8_t> bytes(size_t(stream->Size()));
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t n = stream->Read(bytes.data() + done, bytes.size() - done);
        if (n == 0) break;
        done += n;
    }
    uint8_t more = 0;
    if (done != bytes.size() || stream->Read(&more, 1) != 0)
        InputError(Describe(name), "holds more or less data than its size states");
    return bytes;
}

// A head shorter than the file is read as far as it goes (an entry's CRC
// is checked only when the whole entry is read).
std::vector<uint8_t> StackSource::ReadHead(const std::string& name, size_t headBytes, int64_t maxBytes) {
    const std::unique_ptr<StackStream> stream = Open(name, maxBytes);
    std::vector<uint8_t> bytes(size_t(std::min<uint64_t>(headBytes, stream->Size())));
    for (size_t done = 0; done < bytes.size();) {
        const size_t n = stream->Read(bytes.data() + done, bytes.size() - done);
        if (n == 0) InputError(Describe(name), "holds less data than its size states");
        done += n;
    }
    return bytes;
}

std::string SafeRelativeName(const std::string& where, const std::string& name) {
    if (name.empty()) InputError(where, "empty file name");
    if (name.find('\0') != std::string::npos) InputError(where, "file name holds a NUL byte");
    if (name.front() == '/') InputError(where, "absolute file name leaves the stack");
    if (name.find('\\') != std::string::npos) InputError(where, "file name holds a backslash");
    if (name.size() >= 2 && name[1] == ':') InputError(where, "file name with a drive letter leaves the stack");
    std::string out;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") InputError(where, "file name with '..' leaves the stack");
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "/") + part;
        start = end + 1;
    }
    if (out.empty()) InputError(where, "empty file name");
    return out;
}

std::unique_ptr<StackSource> OpenStackSource(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw Error(ErrorKind::NoInput, path + ": cannot open (" + ErrnoText() + ")");
    if (S_ISDIR(st.st_mode)) {
        const std::string real = RealPath(path);
        if (real.empty()) throw Error(ErrorKind::NoInput, path + ": cannot open (" + ErrnoText() + ")");
        return std::make_unique<DirectorySource>(path, real);
    }
    if (!S_ISREG(st.st_mode)) InputError(path, "neither a directory nor an OpenRaster file");
    int error = 0;
    // ZIP_CHECKCONS compares the central directory with the local headers,
    // which catches most truncated and spliced archives at once.
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!zip) RefuseZip(path, error);
    return std::make_unique<ZipSource>(path, zip);
}

std::unique_ptr<StackSource> OpenStackSourceBytes(std::vector<uint8_t> bytes, const std::string& name) {
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    zip_t* zip = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &ze) : nullptr;
    if (!zip) {
        if (source) zip_source_free(source);
        const int error = zip_error_code_zip(&ze);
        zip_error_fini(&ze);
        RefuseZip(name, error);
    }
    zip_error_fini(&ze);
    return std::make_unique<ZipSource>(name, zip, std::move(bytes));
}

}  // namespace layerblend::documents
