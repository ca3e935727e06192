// An OpenRaster layer's rows decoded as they are asked for, its PNG pulled
// from the stack as a stream: from a zip (stored and deflated entries) and
// from a directory, the rows are those of the whole file decoded at once,
// several layers' streams can be read at once from several threads, and an
// entry whose data does not match its CRC or its stated size is refused.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/failure.h"
#include "rows_test_util.h"
#include "openraster/png_layer_pixels.h"
#include "openraster/stack_source.h"
#include "png/png_codec.h"
#include <layerblend/documents/png.h>

namespace layerblend::documents {
namespace {

using Bytes = std::vector<uint8_t>;

Image Grain(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    Image image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            image.At(x, y) = Pixel32{uint8_t(x * 3 + rng() % 7), uint8_t(y * 5), uint8_t(rng()), uint8_t(128 + x % 100)};
    return image;
}

// A zip of the files, each stored or deflated as `deflate` says.
Bytes MakeZip(const std::map<std::string, Bytes>& files, bool deflate) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    zip_source_keep(buffer);
    for (const auto& [name, data] : files) {
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        const zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE);
        zip_set_file_compression(z, zip_uint64_t(i), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    }
    EXPECT_EQ(zip_close(z), 0);
    zip_source_open(buffer);
    zip_source_seek(buffer, 0, SEEK_END);
    Bytes out(size_t(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    zip_source_read(buffer, out.data(), out.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

bool Same(const std::vector<Pixel32>& a, const Image& b) {
    return a.size() == b.pixels.size() && std::memcmp(a.data(), b.pixels.data(), a.size() * sizeof(Pixel32)) == 0;
}

StackNode LayerNode(const std::string& src) {
    StackNode n;
    n.src = src;
    return n;
}

struct Scratch {
    std::string path = std::filesystem::temp_directory_path() / ("stack_rows_" + std::to_string(getpid()));
    Scratch() { std::filesystem::create_directories(path + "/data"); }
    ~Scratch() { std::filesystem::remove_all(path); }
};

class StackRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 4; ++i) {
            const std::string name = "data/l" + std::to_string(i) + ".png";
            images[name] = Grain(60 + i * 17, 40 + i * 9, uint32_t(i));
            PngEncodeOptions o;
            o.chunkBytes = 3000;  // several IDAT chunks
            files[name] = EncodePng(images[name], o);
        }
    }
    std::map<std::string, Image> images;
    std::map<std::string, Bytes> files;
};

TEST_F(StackRowsTest, RowsFromZipsAndDirectoriesAreTheWholeDecode) {
    Scratch dir;
    for (const auto& [name, data] : files) {
        std::ofstream f(dir.path + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    std::vector<std::unique_ptr<StackSource>> sources;
    sources.push_back(OpenStackSourceBytes(MakeZip(files, false), "stored.ora"));
    sources.push_back(OpenStackSourceBytes(MakeZip(files, true), "deflated.ora"));
    sources.push_back(OpenStackSource(dir.path));
    for (auto& source : sources) {
        PngLayerPixels layers(*source, Limits{});
        for (const auto& [name, image] : images)
            for (int32_t band : {1, 7, image.height}) {
                auto rows = layers.OpenRows(LayerNode(name), Limits{});
                EXPECT_TRUE(Same(ReadInBands(*rows, band), image)) << source->Describe(name) << " in bands of " << band;
            }
    }
}

// Every layer's stream open at once, read a few rows at a time from as
// many threads, as a streaming flatten reads them.
TEST_F(StackRowsTest, SeveralStreamsReadAtOnceFromThreads) {
    for (bool deflate : {false, true}) {
        auto source = OpenStackSourceBytes(MakeZip(files, deflate), "a.ora");
        PngLayerPixels layers(*source, Limits{});
        std::vector<std::thread> threads;
        std::vector<int> good(images.size(), 0);
        size_t k = 0;
        for (const auto& [name, image] : images) {
            threads.emplace_back([&, name = name, k] {
                auto rows = layers.OpenRows(LayerNode(name), Limits{});
                good[k] = Same(ReadInBands(*rows, 3), images[name]);
            });
            ++k;
        }
        for (std::thread& t : threads) t.join();
        for (size_t i = 0; i < good.size(); ++i) EXPECT_TRUE(good[i]) << "layer " << i << (deflate ? ", deflated" : ", stored");
    }
}

TEST_F(StackRowsTest, DamagedEntriesAndOversizedLayersAreRefused) {
    // A byte of a stored entry changed inside its image data: its rows come
    // out until the zip's CRC check at the entry's end fails.
    Bytes zip = MakeZip({{"data/l0.png", files["data/l0.png"]}}, false);
    const Bytes& png = files["data/l0.png"];
    const auto at = std::search(zip.begin(), zip.end(), png.begin(), png.end()) - zip.begin();
    ASSERT_LT(size_t(at), zip.size());
    zip[size_t(at) + png.size() - 20] ^= 1;  // inside the last IDAT's CRC: libspng discards nothing there
    auto source = OpenStackSourceBytes(zip, "bad.ora");
    PngLayerPixels layers(*source, Limits{});
    EXPECT_NE(FailureOf([&] {
                  auto rows = layers.OpenRows(LayerNode("data/l0.png"), Limits{});
                  ReadInBands(*rows, 8);
              }).find("bad.ora:data/l0.png:"),
              std::string::npos);
    Limits small;
    small.maxPixels = 1000;
    auto ok = OpenStackSourceBytes(MakeZip(files, false), "ok.ora");
    PngLayerPixels okLayers(*ok, small);
    EXPECT_NE(FailureOf([&] { okLayers.OpenRows(LayerNode("data/l0.png"), small); }).find("above the limit of 1000"),
              std::string::npos);
    EXPECT_NE(FailureOf([&] { okLayers.OpenRows(LayerNode("data/none.png"), Limits{}); }).find("no such file"),
              std::string::npos);
}

}  // namespace
}  // namespace layerblend::documents
