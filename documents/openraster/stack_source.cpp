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

class DirectorySource : public StackSource {
public:
    DirectorySource(std::string path, std::string real) : path_(std::move(path)), real_(std::move(real)) {}

    std::vector<uint8_t> Read(const std::string& name, int64_t maxBytes) override {
        return ReadFirst(name, maxBytes, SIZE_MAX);
    }

    std::vector<uint8_t> ReadHead(const std::string& name, size_t headBytes, int64_t maxBytes) override {
        return ReadFirst(name, maxBytes, headBytes);
    }

    std::string Describe(const std::string& name) const override {
        return path_ + (path_.empty() || path_.back() == '/' ? "" : "/") + name;
    }

private:
    std::vector<uint8_t> ReadFirst(const std::string& name, int64_t maxBytes, size_t headBytes) const {
        const std::string where = Describe(name);
        const std::string full = real_ + "/" + SafeRelativeName(where, name);
        // A symbolic link inside the directory must not lead out of it.
        const std::string real = RealPath(full);
        if (real.empty()) InputError(where, errno == ENOENT ? "no such file in the stack" : "cannot open (" + ErrnoText() + ")");
        const std::string inside = real_ == "/" ? real_ : real_ + "/";
        if (real.compare(0, inside.size(), inside) != 0) InputError(where, "leads outside the stack's directory");
        FileHandle fd(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) InputError(where, "cannot open (" + ErrnoText() + ")");
        return ReadOpenFile(fd.get(), where, maxBytes, headBytes);
    }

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

    std::vector<uint8_t> Read(const std::string& name, int64_t maxBytes) override {
        return ReadFirst(name, maxBytes, SIZE_MAX);
    }

    std::vector<uint8_t> ReadHead(const std::string& name, size_t headBytes, int64_t maxBytes) override {
        return ReadFirst(name, maxBytes, headBytes);
    }

    std::string Describe(const std::string& name) const override { return path_ + ":" + name; }

private:
    // A zip_t is not safe for concurrent use: one entry is read at a time,
    // under the lock. (Layer PNGs are usually stored, so this is mostly a
    // copy; decoding them happens outside.)
    std::vector<uint8_t> ReadFirst(const std::string& name, int64_t maxBytes, size_t headBytes) {
        const std::string where = Describe(name);
        const std::string entry = SafeRelativeName(where, name);
        const std::lock_guard<std::mutex> hold(lock_);
        const zip_int64_t index = zip_name_locate(zip_.get(), entry.c_str(), 0);
        if (index < 0) InputError(where, "no such file in the archive");
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_.get(), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            InputError(where, std::string("corrupt zip entry (") + zip_strerror(zip_.get()) + ")");
        // The stated size is checked before anything is inflated; the read
        // below is capped as well, in case the entry holds more than it states.
        if (st.size > zip_uint64_t(maxBytes))
            InputError(where, "entry of " + std::to_string(st.size) + " bytes is larger than the limit of " +
                                  std::to_string(maxBytes));
        std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(zip_.get(), zip_uint64_t(index), 0));
        if (!file) InputError(where, std::string("cannot open zip entry (") + zip_strerror(zip_.get()) + ")");
        // A head shorter than the entry is read as far as it goes (its CRC
        // is checked when the whole entry is read).
        const bool head = headBytes < st.size;
        std::vector<uint8_t> bytes(head ? headBytes : size_t(st.size) + 1);
        size_t done = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0) InputError(where, std::string("corrupt zip entry (") + zip_file_strerror(file.get()) + ")");
            if (n == 0) break;
            done += size_t(n);
            if (done == bytes.size()) {
                if (head) return bytes;
                InputError(where, "zip entry holds more data than its header states");
            }
        }
        if (done != (head ? headBytes : st.size)) InputError(where, "zip entry holds less data than its header states");
        bytes.resize(done);
        return bytes;
    }

    std::string path_;
    std::mutex lock_;
    std::vector<uint8_t> bytes_;  // the archive itself, when it was handed over in memory
    std::unique_ptr<zip_t, ZipClose> zip_;
};

[[noreturn]] void RefuseZip(const std::string& path, int error) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    if (error == ZIP_ER_OPEN || error == ZIP_ER_READ) throw Error(ErrorKind::NoInput, path + ": cannot open (" + text + ")");
    InputError(path, "not a valid OpenRaster (zip) file (" + text + ")");
}

}  // namespace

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
