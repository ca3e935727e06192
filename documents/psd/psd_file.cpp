// Opening a Photoshop document from disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "psd/psd_document.h"
#include "core/byte_source.h"

namespace layerblend::documents {

bool LooksLikePsd(const std::string& path) {
    // Only a regular file: opening a FIFO to look at it could block.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char magic[4] = {};
    const bool yes = ::read(fd, magic, 4) == 4 && std::string(magic, 4) == "8BPS";
    ::close(fd);
    return yes;
}

PsdDocument ReadPsd(const std::string& path, const Limits& limits) {
    return ParsePsd(OpenByteFile(path, MaxPsdFileBytes(limits)));
}

}  // namespace layerblend::documents
