#include <algorithm>
#include <memory>
#include <optional>
#include <cstdio>

#include "args.h"
#include "blend_ops.h"
#include "commands.h"
#include "failure.h"
#include "png_layer_pixels.h"
#include "psd_groups.h"
#include "psd_pixels.h"
#include "stack_source.h"
#include "stack_xml.h"

namespace layerblend::cli {
namespace {

const char kHelp[] = R"(Usage: layerblend info STACK [options]

Lists the layers of an OpenRaster file, stack directory or Photoshop
document (PSD or PSB) as a table, the topmost first as in stack.xml: name,
PNG file (for a Photoshop document its record number, from the bottom, and
any feature that flatten cannot draw), size, offset (x, y from the image's
top-left corner), composite-op (Photoshop's mode name), opacity and
visibility. Groups are shown with their contents indented below them.
Layer sizes are read from the PNG headers or layer records; nothing is
decoded.

Options:
  --max-pixels N   the largest layer size accepted, default 67108864
  -h, --help       show this help
)";

struct Row {
    std::string name, src, size, x, y, op, opacity, visibility;
};

class Lister {
public:
    Lister(LayerPixels& pixels, const Limits& limits) : pixels_(pixels), limits_(limits) {}

    void Walk(const StackNode& group, int depth, int64_t dx, int64_t dy) {
        // Shown as stack.xml lists them: topmost first.
        for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
            const StackNode& node = *it;
            Row row;
            row.name = std::string(size_t(depth) * 2, ' ') + (node.name.empty() ? "-" : node.name);
            row.src = node.isGroup ? "(group)" : node.src;
            row.size = node.isGroup ? "-" : LayerSize(node);
            row.x = std::to_string(dx + node.x);
            row.y = std::to_string(dy + node.y);
            row.op = node.op + (node.opKnown ? "" : " (unsupported)");
            char opacity[16];
            std::snprintf(opacity, sizeof opacity, "%.3f", double(node.opacity));
            row.opacity = opacity;
            row.visibility = node.visible ? "visible" : "hidden";
            rows.push_back(row);
            if (node.isGroup) {
                ++groups;
                Walk(node, depth + 1, dx + node.x, dy + node.y);
            } else {
                ++layers;
            }
        }
    }

    std::vector<Row> rows;
    int64_t layers = 0, groups = 0;

private:
    std::string LayerSize(const StackNode& node) {
        const PictureSize size = pixels_.Size(node);
        if (size.width == 0 || size.height == 0) return "empty";  // a Photoshop layer may have no pixels
        CheckPictureSize(pixels_.Describe(node), size.width, size.height, limits_);
        return std::to_string(size.width) + "x" + std::to_string(size.height);
    }

    LayerPixels& pixels_;
    const Limits& limits_;
};

void PrintTable(const std::vector<Row>& rows) {
    const Row head{"name", "src", "size", "x", "y", "composite-op", "opacity", "visibility"};
    std::vector<std::string Row::*> columns = {&Row::name, &Row::src, &Row::size,    &Row::x,
                                               &Row::y,    &Row::op,  &Row::opacity, &Row::visibility};
    std::vector<size_t> width(columns.size(), 0);
    for (size_t c = 0; c < columns.size(); ++c) {
        width[c] = (head.*columns[c]).size();
        for (const Row& r : rows) width[c] = std::max(width[c], (r.*columns[c]).size());
    }
    auto print = [&](const Row& r) {
        std::string line;
        for (size_t c = 0; c < columns.size(); ++c) {
            std::string cell = r.*columns[c];
            if (c + 1 < columns.size()) cell.resize(width[c] + 2, ' ');
            line += cell;
        }
        std::printf("%s\n", line.c_str());
    };
    print(head);
    for (const Row& r : rows) print(r);
}

}  // namespace

int RunInfo(const CommandArgs& argv) {
    const Args args("layerblend info", argv, {{"--max-pixels", nullptr, true}, {"--help", "-h", false}});
    if (args.Has("--help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    args.ExpectPositional(1, "one STACK");
    const Limits limits = args.ReadLimits();
    const std::string& path = args.Positional()[0];
    Stack stack;
    // Unknown modes and unsupported features are listed, not refused.
    std::optional<PsdDocument> doc;
    std::unique_ptr<LayerPixels> pixels;
    std::unique_ptr<StackSource> source;
    if (LooksLikePsd(path)) {
        doc = ReadPsd(path, limits);
        PsdStackOptions psd;
        psd.forFlatten = false;
        stack = BuildPsdStack(*doc, psd);
        pixels = std::make_unique<PsdLayerPixels>(*doc);
    } else {
        source = OpenStackSource(path);
        StackXmlOptions options;
        options.unknownOpAsNormal = true;
        stack = ParseStackXml(source->Read("stack.xml", kMaxTextBytes), source->Describe("stack.xml"), options);
        pixels = std::make_unique<PngLayerPixels>(*source, limits);
    }
    Lister lister(*pixels, limits);
    lister.Walk(stack.root, 0, 0, 0);
    std::printf("%s: image %lldx%lld, %lld layer%s, %lld group%s\n", path.c_str(), static_cast<long long>(stack.width),
                static_cast<long long>(stack.height), static_cast<long long>(lister.layers),
                lister.layers == 1 ? "" : "s", static_cast<long long>(lister.groups), lister.groups == 1 ? "" : "s");
    PrintTable(lister.rows);
    return kExitOk;
}

}  // namespace layerblend::cli
