/*
 * Prints what a stack contains, as an aligned table or as JSON, without decoding pixels. RunInfo
 * opens the document and takes its node tree; with --json the tree goes through PrintJson and
 * NodeJson, otherwise Lister flattens it into rows of text and PrintTable aligns them under a
 * summary. Both routes walk children in reverse, because the tree keeps them bottom first while
 * the output is topmost first. The root node stands for the image itself and is not listed in
 * either form.
 */
#include <algorithm>
#include <cstdio>

#include "args.h"
#include "commands.h"
#include "exit_status.h"
#include "text/display_width.h"
#include "text/json_writer.h"

namespace layerblend::cli {
namespace {

const char kHelp[] = R"(Usage: layerblend info STACK [options]

Lists the layers of an OpenRaster file, stack directory or Photoshop
document (PSD or PSB, in any colour mode and depth) as a table, the
topmost first as in stack.xml: name, PNG file (for a Photoshop document
its record number, from the bottom, what kind of layer it is, and every
feature that flatten would refuse), size, offset (x, y from the image's
top-left corner), composite-op (Photoshop's mode name), opacity (and fill
opacity), visibility, clipping and mask. Groups are shown with their
contents indented below them. A first line tells the colour mode, whether
flatten draws it, and whether the file stores a picture of its own
(flatten --merged). Layer sizes are read from the PNG headers or layer
records; nothing is decoded, so flatten's --max-pixels does not apply.

Options:
  --json           print the tree as JSON instead (a "layers" array of
                   nodes, the topmost first, each group's in "children")
  --max-pixels N   the largest layer listed (and the largest Photoshop
                   file read, 16 x N bytes plus 64 MiB); default: the
                   largest picture flatten can read, 2^60
  -h, --help       show this help
)";

// Fixed three decimals keep the opacity column even: 0.5 gives "0.500". snprintf bounds the write
// to the 16 bytes, so a huge value would be cut short, not overrun the buffer.
std::string Decimal(double v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Gives "-" for no mask. An enabled 20 x 10 mask at 5,7 with outside 255 reads "20x10 at 5,7,
// outside 255", and the same mask switched off has "disabled, " in front. A mask with either side
// 0 reads "empty" but still shows its outside value, since that value then applies everywhere.
std::string MaskText(const Node& node) {
    if (!node.mask) return "-";
    const NodeMask& m = *node.mask;
    std::string text = m.enabled ? "" : "disabled, ";
    if (m.width == 0 || m.height == 0)
        text += "empty";
    else
        text += std::to_string(m.width) + "x" + std::to_string(m.height) + " at " + std::to_string(m.x) + "," +
                std::to_string(m.y);
    return text + ", outside " + std::to_string(m.outside);
}

// One table line, already formatted as text. The heading in PrintTable is initialised by position,
// so a change to the order or number of these fields must be made there too.
struct Row {
    std::string name, src, size, x, y, op, opacity, visibility, clip, mask;
};

// The table's rows, as stack.xml lists the nodes: topmost first, each
// group's contents below it, indented.
class Lister {
public:
    // Appends to rows and the counters without resetting them, so a Lister serves one tree. The
    // group passed in is not listed itself; the caller starts with the root at depth 0.
    void Walk(const Node& group, int depth) {
        for (auto it = group.children.rbegin(); it != group.children.rend(); ++it) {
            const Node& node = *it;
            Row row;
            // Two spaces per level: a node inside two groups has depth 2 and is indented by four.
            // A nameless node shows "-" so that its cell is not blank.
            row.name = std::string(size_t(depth) * 2, ' ') + (node.name.empty() ? "-" : node.name);
            // An adjustment other than Invert is named by its feature.
            std::string about = node.kind == NodeKind::SolidFill || node.kind == NodeKind::Invert ? NodeKindName(node.kind) : "";
            // The kind name, when there is one, comes first and the features follow, separated by
            // commas. A layer with only the features A and B gives "A, B" and one with neither
            // gives no brackets at all.
            for (const std::string& f : node.features) about += (about.empty() ? "" : ", ") + f;
            row.src = (node.isGroup ? std::string("(group)") : node.source) + (about.empty() ? "" : " (" + about + ")");
            // Groups have no size of their own here, hence "-". A layer with either side 0 is
            // "empty", which is more telling than "0x5".
            row.size = node.isGroup                             ? "-"
                       : node.width == 0 || node.height == 0   ? "empty"
                                                                : std::to_string(node.width) + "x" +
                                                                      std::to_string(node.height);
            row.x = std::to_string(node.x);
            row.y = std::to_string(node.y);
            row.op = node.op + (node.opKnown ? "" : " (unsupported)");
            // The fill is compared exactly, not after rounding: opacity 0.5 with fill 0.25 reads
            // "0.500 fill 0.250", and a fill of 0.9999 is still shown, as "fill 1.000".
            row.opacity = Decimal(node.opacity) + (node.fill == 1.0f ? "" : " fill " + Decimal(node.fill));
            row.visibility = node.visible ? "visible" : "hidden";
            row.clip = node.clipped ? "clipped" : "-";
            row.mask = MaskText(node);
            // The group's own row has to be stored before the recursion, or its contents would end
            // up above it.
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
};

// Works in two passes: the first finds the widest cell of each column, heading included, and the
// second prints with that padding. All rows must therefore be known before the first line is
// printed.
void PrintTable(const std::vector<Row>& rows) {
    const Row head{"name", "src", "size", "x", "y", "composite-op", "opacity", "visibility", "clip", "mask"};
    // Pointers to members let one loop treat the fields as columns. This list decides which fields
    // are printed and in what order, for heading and rows alike.
    const std::vector<std::string Row::*> columns = {&Row::name, &Row::src,     &Row::size,       &Row::x,
                                                     &Row::y,    &Row::op,      &Row::opacity,    &Row::visibility,
                                                     &Row::clip, &Row::mask};
    std::vector<size_t> width(columns.size(), 0);
    for (size_t c = 0; c < columns.size(); ++c) {
        // Measured in display columns, not bytes, because layer names may hold characters whose
        // byte count differs from their width on a terminal.
        width[c] = DisplayWidth(head.*columns[c]);
        for (const Row& r : rows) width[c] = std::max(width[c], DisplayWidth(r.*columns[c]));
    }
    auto print = [&](const Row& r) {
        std::string line;
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string& cell = r.*columns[c];
            line += cell;
            // With a column width of 5, a cell of width 3 gets 5 + 2 - 3 = 4 spaces. The unsigned
            // subtraction cannot wrap, since the width is the maximum over these same cells. The
            // last column is left unpadded, so lines carry no trailing blanks.
            if (c + 1 < columns.size()) line += std::string(width[c] + 2 - DisplayWidth(cell), ' ');
        }
        std::printf("%s\n", line.c_str());
    };
    print(head);
    for (const Row& r : rows) print(r);
}

// Builds the line below the summary. The stored picture is given the document's own size, its byte
// count is left out when it is 0, and the hint at --merged appears only for a document that
// flatten can draw.
std::string AboutTheFile(const Document& document) {
    std::string text = "colour mode " + document.colourMode() + " at " + std::to_string(document.depth()) + " bit" +
                       (document.depth() == 1 ? "" : "s") + " per channel";
    if (!document.drawable()) text += " (flatten refuses it: it draws RGB and Grayscale at 8 or 16 bits)";
    const Document::StoredPictureInfo stored = document.storedPicture();
    if (!stored.present) return text + "; no stored picture";
    text += "; stored picture " + std::to_string(document.width()) + "x" + std::to_string(document.height()) + " (" +
            stored.form + (stored.bytes ? ", " + std::to_string(stored.bytes) + " bytes" : "") +
            (document.drawable() ? ", flatten --merged)" : ")");
    return text;
}

// Writes one node and, for a group, its whole subtree by recursion. Each Key must be followed by
// exactly one value, so every branch below writes something, null or an empty string included.
void NodeJson(JsonWriter& json, const Node& node) {
    json.BeginObject();
    json.Key("name");
    json.String(node.name);
    json.Key("path");
    json.String(node.path);
    json.Key("kind");
    json.String(NodeKindName(node.kind));
    json.Key("source");
    json.String(node.source);
    json.Key("x");
    json.Number(node.x);
    json.Key("y");
    json.Number(node.y);
    // Width and height are left out for groups rather than written as 0, so a reader can tell a
    // group from an empty layer.
    if (!node.isGroup) {
        json.Key("width");
        json.Number(node.width);
        json.Key("height");
        json.Number(node.height);
    }
    json.Key("op");
    json.String(node.op);
    json.Key("mode");
    // Pass-through is tested first because it is not one of the blend modes that OpOfMode names.
    // An unknown op gives an empty mode here, while "op" above still carries the name from the
    // file.
    if (node.passThrough)
        json.String("PassThrough");
    else
        json.String(node.opKnown ? OpOfMode(node.mode).name : "");
    json.Key("opacity");
    json.Number(node.opacity);
    json.Key("fill");
    json.Number(node.fill);
    json.Key("visible");
    json.Bool(node.visible);
    json.Key("clipped");
    json.Bool(node.clipped);
    json.Key("mask");
    // A disabled or empty mask is still written as an object, with "enabled" false or a zero size;
    // null means that the node has no mask.
    if (node.mask) {
        json.BeginObject();
        json.Key("x");
        json.Number(node.mask->x);
        json.Key("y");
        json.Number(node.mask->y);
        json.Key("width");
        json.Number(node.mask->width);
        json.Key("height");
        json.Number(node.mask->height);
        json.Key("outside");
        json.Number(int64_t(node.mask->outside));
        json.Key("enabled");
        json.Bool(node.mask->enabled);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("unsupported");
    json.BeginArray();
    for (const std::string& f : node.features) json.String(f);
    json.EndArray();
    // An empty group gets an empty array, a layer no "children" key at all.
    if (node.isGroup) {
        json.Key("children");
        json.BeginArray();
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) NodeJson(json, *it);
        json.EndArray();
    }
    json.EndObject();
}

// Collects the whole text in memory and writes it in one go at the end, so an exception on the way
// leaves nothing half-written on stdout.
void PrintJson(const std::string& path, const Document& document, const Node& tree) {
    JsonWriter json;
    json.BeginObject();
    json.Key("file");
    json.String(path);
    json.Key("format");
    // Anything that is not a Photoshop document, a stack directory included, is reported as
    // OpenRaster.
    json.String(document.format() == Format::Photoshop ? "Photoshop" : "OpenRaster");
    json.Key("width");
    json.Number(document.width());
    json.Key("height");
    json.Number(document.height());
    json.Key("colourMode");
    json.String(document.colourMode());
    json.Key("depth");
    json.Number(int64_t(document.depth()));
    json.Key("drawable");
    json.Bool(document.drawable());
    const Document::StoredPictureInfo stored = document.storedPicture();
    json.Key("storedPicture");
    if (stored.present) {
        json.BeginObject();
        json.Key("form");
        json.String(stored.form);
        json.Key("bytes");
        json.Number(stored.bytes);
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("layers");
    json.BeginArray();
    for (auto it = tree.children.rbegin(); it != tree.children.rend(); ++it) NodeJson(json, *it);
    json.EndArray();
    json.EndObject();
    std::fputs(json.Text().c_str(), stdout);
}

}  // namespace

int RunInfo(const CommandArgs& argv) {
    const Args args("layerblend info", argv,
                    {{"--max-pixels", nullptr, true}, {"--json", nullptr, false}, {"--help", "-h", false}});
    if (args.Has("--help")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    args.ExpectPositional(1, "one STACK");
    OpenOptions open;
    // Nothing is decoded: flatten's default limit does not apply.
    open.limits.maxPixels = args.Has("--max-pixels") ? args.ReadLimits().maxPixels : kMaxStreamedPixels;
    const std::string& path = args.Positional()[0];
    const Document document = Document::Open(path, open);
    // Unknown modes and unsupported features are listed, not refused.
    const Node tree = document.Tree();
    // Branches off before the first printf, so that stdout holds nothing but the JSON.
    if (args.Has("--json")) {
        PrintJson(path, document, tree);
        return kExitOk;
    }
    Lister lister;
    lister.Walk(tree, 0);
    // The casts make the arguments match %lld on platforms where int64_t is long rather than long
    // long. The plural "s" is dropped for exactly one, so 0 reads "0 layers".
    std::printf("%s: image %lldx%lld, %lld layer%s, %lld group%s\n", path.c_str(), static_cast<long long>(document.width()),
                static_cast<long long>(document.height()), static_cast<long long>(lister.layers),
                lister.layers == 1 ? "" : "s", static_cast<long long>(lister.groups), lister.groups == 1 ? "" : "s");
    std::printf("%s\n", AboutTheFile(document).c_str());
    // Groups add rows too, so this is true only when the root has no children, not when a stack
    // holds nothing but empty groups.
    if (lister.rows.empty()) {
        std::printf("no layers: flatten writes the stored picture\n");
        return kExitOk;
    }
    PrintTable(lister.rows);
    return kExitOk;
}

}  // namespace layerblend::cli
