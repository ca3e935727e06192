#include "flatten.h"

#include <algorithm>
#include <optional>

#include "compose.h"
#include "failure.h"
#include "host_library.h"

namespace layerblend::cli {
namespace {

// A decoded layer or flattened group, where its top-left corner lies, and
// how it is composited onto what lies below it.
struct Picture {
    Image image;
    int64_t x, y;
    int32_t mode = 0;
};

int64_t CountVisibleLayers(const StackNode& group) {
    int64_t n = 0;
    for (const StackNode& node : group.children)
        if (node.visible) n += node.isGroup ? CountVisibleLayers(node) : 1;
    return n;
}

class Flattener {
public:
    Flattener(const Stack& stack, LayerPixels& layers, const Limits& limits, RunTimes& times)
        : stack_(stack), layers_(layers), limits_(limits), times_(times), progress_(CountVisibleLayers(stack.root)) {}

    Image Run() {
        const Region image{0, 0, int32_t(stack_.width), int32_t(stack_.height)};
        CheckPictureSize(stack_.where + ": image size", stack_.width, stack_.height, limits_);
        std::vector<Picture> parts = Children(stack_.root, 0, 0);
        return Composite(parts, image);
    }

private:
    std::vector<Picture> Children(const StackNode& group, int64_t dx, int64_t dy) {
        std::vector<Picture> parts;
        for (const StackNode& node : group.children) {
            if (!node.visible) continue;
            std::optional<Picture> part = node.isGroup ? Group(node, dx + node.x, dy + node.y) : Layer(node, dx, dy);
            if (!part) continue;
            part->mode = node.mode;
            if (node.opacity != 1.0f) {
                Stopwatch t(times_.composite);
                ScaleAlpha(part->image, node.opacity, limits_);
            }
            parts.push_back(std::move(*part));
        }
        return parts;
    }

    std::optional<Picture> Layer(const StackNode& node, int64_t dx, int64_t dy) {
        const std::string where = layers_.Describe(node);
        Stopwatch t(times_.decode);
        progress_.Step(node.src);
        const PictureSize size = layers_.Size(node);
        CheckPictureSize(where, size.width, size.height, limits_);
        decoded_ += size.width * size.height;
        if (decoded_ > limits_.TotalPixels())
            InputError(where, "the stack's layers exceed " + std::to_string(limits_.TotalPixels()) +
                                  " decoded pixels together (4 x --max-pixels)");
        return InsideImage(Picture{layers_.Decode(node, limits_), dx + node.x, dy + node.y});
    }

    // Only the part of a layer inside the image can show; keeping just that
    // bounds memory, and a layer wholly outside takes no part at all (it
    // must not widen its group's canvas).
    std::optional<Picture> InsideImage(Picture p) {
        const int64_t left = std::max<int64_t>(p.x, 0), top = std::max<int64_t>(p.y, 0);
        const int64_t right = std::min<int64_t>(p.x + p.image.width, stack_.width);
        const int64_t bottom = std::min<int64_t>(p.y + p.image.height, stack_.height);
        if (right <= left || bottom <= top) return std::nullopt;
        if (right - left != p.image.width || bottom - top != p.image.height)
            p.image = Crop(p.image, int32_t(left - p.x), int32_t(top - p.y), int32_t(right - left), int32_t(bottom - top));
        p.x = left;
        p.y = top;
        return p;
    }

    // The group's visible contents, flattened onto a canvas that just covers
    // them; nothing when no visible layer of it reaches into the image.
    // Every part already lies inside the image.
    std::optional<Picture> Group(const StackNode& group, int64_t dx, int64_t dy) {
        std::vector<Picture> parts = Children(group, dx, dy);
        if (parts.empty()) return std::nullopt;
        int64_t left = stack_.width, top = stack_.height, right = 0, bottom = 0;
        for (const Picture& p : parts) {
            left = std::min(left, p.x);
            top = std::min(top, p.y);
            right = std::max(right, p.x + p.image.width);
            bottom = std::max(bottom, p.y + p.image.height);
        }
        const Region region{left, top, int32_t(right - left), int32_t(bottom - top)};
        return Picture{Composite(parts, region), left, top};
    }

    Image Composite(const std::vector<Picture>& parts, const Region& region) {
        std::vector<PlacedLayer> layers;
        for (const Picture& p : parts) layers.push_back({&p.image, p.x, p.y, p.mode});
        Stopwatch t(times_.composite);
        return CompositeUpright(region, layers, limits_);
    }

    const Stack& stack_;
    LayerPixels& layers_;
    const Limits& limits_;
    RunTimes& times_;
    Progress progress_;
    int64_t decoded_ = 0;
};

}  // namespace

Image FlattenStack(const Stack& stack, LayerPixels& layers, const FlattenOptions& options, RunTimes& times) {
    return Flattener(stack, layers, options.limits, times).Run();
}

}  // namespace layerblend::cli
