#include "openraster/png_layer_pixels.h"

#include "core/failure.h"
#include "core/size_limits.h"
#include "png/png_codec.h"
#include "png/png_rows.h"

namespace layerblend::documents {

namespace {

// The signature and the IHDR chunk, which holds width and height.
constexpr size_t kPngHeadBytes = 8 + 8 + 13 + 4;

// A PNG of the stack read in order. Once its last row is decoded, the
// rest of the file (its last chunks) is read too, so that an archive checks
// the entry's size and CRC, as when a file is read whole.
class PngRows : public RowSource {
public:
    PngRows(std::shared_ptr<StackStream> stream, std::unique_ptr<PngRowDecoder> png)
        : RowSource(png->width(), png->height(), 4), stream_(std::move(stream)), png_(std::move(png)) {}
    void Read(int64_t first, int64_t count, uint8_t* dest, const ForkJoin&) override {
        if (first != png_->rowsDone()) throw std::logic_error("PNG rows: a PNG is read in order");
        png_->ReadRows(reinterpret_cast<Pixel32*>(dest), int32_t(count));
        if (png_->rowsDone() < png_->height()) return;
        uint8_t rest[4096];
        while (stream_->Read(rest, sizeof rest) > 0) {
        }
    }
    bool RandomAccess() const override { return false; }
    int64_t HeldBytes() const override { return png_->HeldBytes(); }

private:
    std::shared_ptr<StackStream> stream_;
    std::unique_ptr<PngRowDecoder> png_;
};

}  // namespace

std::unique_ptr<RowSource> OpenPngRows(StackSource& source, const std::string& name, const Limits& limits) {
    const std::string where = source.Describe(name);
    std::shared_ptr<StackStream> stream = source.Open(name, limits.MaxFileBytes());
    auto png = std::make_unique<PngRowDecoder>([stream](uint8_t* dest, size_t size) { return stream->Read(dest, size); },
                                               where);
    CheckStreamedSize(where, png->width(), png->height(), limits);
    return std::make_unique<PngRows>(std::move(stream), std::move(png));
}

PictureSize PngLayerPixels::Size(const StackNode& layer) {
    const std::string where = Describe(layer);
    const PngSize size = ReadPngSize(source_.ReadHead(layer.src, kPngHeadBytes, limits_.MaxFileBytes()), where);
    return {size.width, size.height};
}

std::unique_ptr<RowSource> PngLayerPixels::OpenRows(const StackNode& layer, const Limits& limits) {
    return OpenPngRows(source_, layer.src, limits);
}

}  // namespace layerblend::documents
