// Whether two PNG files hold the same pixels, read row by row (so that
// pictures larger than memory can be compared): how the benchmark holds the
// streaming flatten to the tool before it, whose writer stored other bytes.
//
//     same_pixels A.png B.png
//
// Prints "same pixels" and exits 0, or names the first differing row and
// exits 1; exits 2 when a file cannot be read.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "png/png_rows.h"

using namespace layerblend::documents;

namespace {

std::unique_ptr<PngRowDecoder> Open(const char* path, std::shared_ptr<std::ifstream>& file) {
    file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file) throw Error(ErrorKind::NoInput, std::string(path) + ": cannot open");
    auto f = file;
    return std::make_unique<PngRowDecoder>(
        [f](uint8_t* dest, size_t size) {
            f->read(reinterpret_cast<char*>(dest), std::streamsize(size));
            return size_t(f->gcount());
        },
        path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: same_pixels A.png B.png\n");
        return 2;
    }
    try {
        std::shared_ptr<std::ifstream> fa, fb;
        auto a = Open(argv[1], fa), b = Open(argv[2], fb);
        if (a->width() != b->width() || a->height() != b->height()) {
            std::printf("different sizes: %dx%d and %dx%d\n", a->width(), a->height(), b->width(), b->height());
            return 1;
        }
        const int32_t step = std::max(1, int32_t((int64_t(1) << 22) / (int64_t(a->width()) * 4)));
        std::vector<Pixel32> ra(size_t(a->width()) * size_t(step)), rb(ra.size());
        for (int32_t y = 0; y < a->height(); y += step) {
            const int32_t n = std::min(step, a->height() - y);
            a->ReadRows(ra.data(), n);
            b->ReadRows(rb.data(), n);
            for (int32_t k = 0; k < n; ++k)
                if (std::memcmp(ra.data() + size_t(k) * size_t(a->width()), rb.data() + size_t(k) * size_t(a->width()),
                                size_t(a->width()) * sizeof(Pixel32)) != 0) {
                    std::printf("row %d differs\n", y + k);
                    return 1;
                }
        }
        std::printf("same pixels\n");
        return 0;
    } catch (const Error& e) {
        std::fprintf(stderr, "same_pixels: %s\n", e.what());
        return 2;
    }
}
