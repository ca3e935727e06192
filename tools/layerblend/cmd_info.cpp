#include <algorithm>
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "exit_status.h"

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

// The table's rows, as stack.xml lists the nodes: topmost first, each
// group's contents below it, indented.
class Lister {
public:
    void Walk(const Node& group, int depth) {
        for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
            const Node& node = *it;
            Row row;
            row.name = std::string(size_t(depth) * 2, ' ') + (node.name.empty() ? "-" : node.name);
            row.src = node.isGroup ? "(group)" : node.source + Features(node);
            row.size = node.isGroup                             ? "-"
                       : node.width == 0 || node.height == 0   ? "empty"
                                                                : std::to_string(node.width) + "x" +
                                                                      std::to_string(node.height);
            row.x = std::to_string(node.x);
            row.y = std::to_string(node.y);
            row.op = node.op + (node.opKnown ? "" : " (unsupported)");
            char opacity[16];
            std::snprintf(opacity, sizeof opacity, "%.3f", double(node.opacity));
            row.opacity = opacity;
            row.visibility = node.visible ? "visible" : "hidden";
            rows.push_back(row);
            if (node.isGroup) {
                ++groups;
                Walk(node, depth + 1);
            } else {
                ++layers;
            }
        }
    }

    std::vector<Row> rows;
    int64_t layers = 0, groups = 0;

private:
    // " (clipping mask, layer effects)": what flatten would refuse.
    static std::string Features(const Node& node) {
        std::string text;
        for (size_t i = 0; i < node.features.size(); ++i) text += (i ? ", " : " (") + node.features[i];
        return node.features.empty() ? text : text + ")";
    }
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
    OpenOptions open;
    open.limits = limits;
    const Document document = Document::Open(path, open);
    // Unknown modes and unsupported features are listed, not refused.
    Lister lister;
    lister.Walk(document.Tree(), 0);
    std::printf("%s: image %lldx%lld, %lld layer%s, %lld group%s\n", path.c_str(), static_cast<long long>(document.width()),
                static_cast<long long>(document.height()), static_cast<long long>(lister.layers),
                lister.layers == 1 ? "" : "s", static_cast<long long>(lister.groups), lister.groups == 1 ? "" : "s");
    PrintTable(lister.rows);
    return kExitOk;
}

}  // namespace layerblend::cli
