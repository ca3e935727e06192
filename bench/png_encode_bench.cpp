// Times the tool's PNG writer against libspng's encoder (what the tool used
// before) on a large generated picture like flattened artwork: smooth
// gradients with light grain and some flat regions. Runs are interleaved
// in rounds and each ratio is taken within a round, so that the load of
// the machine falls on both sides; the medians over the rounds are printed.
//
//   png_encode_bench [size] [rounds] [threads]   (defaults 4096 3 <cores>)
#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <layerblend/documents/composite.h>
#include <layerblend/documents/png.h>

namespace layerblend::documents {
namespace {

uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Gradients in every channel, a soft diagonal band, grain of +-2, a fully
// transparent corner and opaque flat rectangles.
Image Artwork(int32_t size) {
    std::mt19937 rng(2026);
    Image image(size, size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            Pixel32& p = image.At(x, y);
            const bool flat = (x / 512 + y / 512) % 5 == 0;
            const bool clear = x < size / 8 && y < size / 8;
            if (clear) continue;
            if (flat) {
                p = Pixel32{180, 90, 40, 255};
                continue;
            }
            const int band = std::abs((x - y) % 1024 - 512) / 4;
            const int grain = int(rng() % 5) - 2;
            p.r = Clamp(x * 255 / size + grain);
            p.g = Clamp(y * 255 / size + band / 2 + grain);
            p.b = Clamp((x + y) * 255 / (2 * size) - band / 3 + grain);
            p.a = Clamp(160 + band / 2);
        }
    return image;
}

std::vector<uint8_t> SpngEncode(const Image& image) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(image.width);
    ihdr.height = uint32_t(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    if (int e = spng_encode_image(ctx, image.pixels.data(), image.pixels.size() * 4, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) {
        std::fprintf(stderr, "spng: %s\n", spng_strerror(e));
        std::exit(1);
    }
    size_t length = 0;
    int error = 0;
    void* out = spng_get_png_buffer(ctx, &length, &error);
    std::vector<uint8_t> file(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + length);
    std::free(out);
    spng_ctx_free(ctx);
    return file;
}

struct Variant {
    std::string name;
    int level, threads;  // level 0: libspng, the reference
    std::vector<double> seconds, ratios;
    size_t bytes = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace
}  // namespace layerblend::documents

int main(int argc, char** argv) {
    using namespace layerblend::documents;
    const int32_t size = argc > 1 ? std::atoi(argv[1]) : 4096;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int threads = argc > 3 ? std::atoi(argv[3]) : DefaultThreadCount();
    const Image image = Artwork(size);
    std::vector<Variant> variants = {{"libspng (before)", 0, 1, {}, {}}};
    for (int level : {1, 6, 9})
        for (int t : {1, threads})
            variants.push_back({"own, level " + std::to_string(level) + ", " + std::to_string(t) + " thread" + (t > 1 ? "s" : ""), level, t, {}, {}});

    for (int round = 0; round < rounds; ++round) {
        double reference = 0;
        for (Variant& v : variants) {
            const auto start = std::chrono::steady_clock::now();
            std::vector<uint8_t> file;
            if (v.level == 0) {
                file = SpngEncode(image);
            } else {
                PngEncodeOptions o;
                o.level = v.level;
                o.threads = v.threads;
                file = EncodePng(image, o);
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (v.level == 0) reference = s;
            v.seconds.push_back(s);
            v.ratios.push_back(reference / s);
            if (round == 0) {
                v.bytes = file.size();
                const Image back = DecodePng(file, v.name, Limits{});
                if (std::memcmp(back.pixels.data(), image.pixels.data(), image.pixels.size() * 4) != 0) {
                    std::fprintf(stderr, "%s: decoded pixels differ\n", v.name.c_str());
                    return 1;
                }
            }
        }
    }
    std::printf("%d x %d artwork, %d rounds; medians; speed-up and size against libspng in the same round\n", size, size,
                rounds);
    std::printf("%-26s %9s %9s %12s %8s\n", "encoder", "seconds", "speed-up", "bytes", "size");
    for (const Variant& v : variants)
        std::printf("%-26s %9.3f %8.2fx %12zu %+7.2f%%\n", v.name.c_str(), Median(v.seconds), Median(v.ratios), v.bytes,
                    100.0 * (double(v.bytes) / double(variants[0].bytes) - 1));
    return 0;
}
