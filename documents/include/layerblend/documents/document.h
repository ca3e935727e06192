// A layered document: an OpenRaster stack (a .ora zip, or a directory
// holding stack.xml and its PNGs) or a Photoshop document (PSD or PSB),
// opened, listed as a tree of groups and layers, and flattened into one
// picture with the blend library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <layerblend/documents/records.h>

namespace layerblend::documents {

enum class Format { OpenRaster, Photoshop };

// One layer or group as the document describes it.
struct Node {
    bool isGroup = false;
    std::string name;
    // Where a layer's pixels are: its PNG in the stack ("data/sky.png"),
    // or its Photoshop layer record, counted from the bottom ("record 3").
    std::string source;
    int64_t x = 0, y = 0;           // top-left corner in the image, y pointing down; a group's offset
    int64_t width = 0, height = 0;  // a layer's stated size, from its header (0 x 0: no pixels)
    std::string op;                 // composite-op name, or Photoshop's name of the blend mode
    int32_t mode = 0;               // the BlendMode it composites with
    bool opKnown = true;            // false: no such mode here; flattened as Normal only when asked
    float opacity = 1.0f;           // 0 to 1
    bool visible = true;
    std::vector<std::string> features;  // what flatten cannot draw ("clipping mask")
    std::vector<Node> children;         // a group's contents, bottom first
    int64_t index = -1;                 // the node's number in its document, for Document::Pixels
};

struct OpenOptions {
    Limits limits;  // a Photoshop file above what these allow is refused from its size
};

class Document {
public:
    // Opens a file. Its content decides the format: a Photoshop document
    // starts with "8BPS" whatever its name; anything else is an OpenRaster
    // zip, and a directory is a stack directory. Errors: NoInput when the
    // path cannot be opened, BadInput when the document is malformed.
    static Document Open(const std::string& path, const OpenOptions& options = {});
    // The same for a file held in memory (not a directory); `name` names it
    // in errors.
    static Document FromBytes(std::vector<uint8_t> bytes, const std::string& name, const OpenOptions& options = {});

    Format format() const;
    const std::string& path() const;
    int64_t width() const;
    int64_t height() const;

    // The whole tree, the image itself as the root group; every layer's
    // size is read from its header, nothing is decoded.
    Node Tree() const;
    // A layer's pixels as the document stores them: straight RGBA, rows
    // from the top, at the layer's own size (a Photoshop user mask folded
    // into alpha); no opacity applied.
    Image Pixels(const Node& layer, const Limits& limits = {}) const;

    // What the library keeps of an open document (opaque here). Copies of
    // a Document share it; it lives as long as any of them.
    struct State;
    const State& state() const { return *state_; }

private:
    explicit Document(std::shared_ptr<const State> state) : state_(std::move(state)) {}
    std::shared_ptr<const State> state_;
};

struct FlattenOptions {
    Limits limits;
    int threads = 0;                 // worker threads; 0 the machine's hardware threads, 1 the calling thread only
    bool unknownOpAsNormal = false;  // else an unsupported composite-op or blend key refuses the document
    bool ignoreUnsupported = false;  // else a Photoshop feature that cannot be drawn refuses the document
    // Optional progress: the number of visible layers to decode, before
    // any is; then each layer's file or name as it is decoded (from worker
    // threads).
    std::function<void(int64_t layers)> started;
    std::function<void(const std::string& layer)> layerDecoded;
    RunTimes* times = nullptr;  // optional: read, decode and composite times are added here
};

struct Flattened {
    Image image;                        // the image's size, rows from the top
    std::vector<std::string> warnings;  // one line per feature left out under ignoreUnsupported
};

// The document flattened into one picture of the image's size. The bytes
// are the same for every thread count.
Flattened Flatten(const Document& document, const FlattenOptions& options = {});

}  // namespace layerblend::documents
