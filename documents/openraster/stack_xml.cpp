/*
 * Parses the XML into a pugixml tree, checks the image element and its size, then walks the single
 * outermost stack recursively into a tree of StackNode values. One running element count serves as
 * both the size limit and the number by which messages identify a node. Structural and numeric
 * problems end the parse through InputError, while an unknown blend operation is recorded on its
 * node and parsing continues. Each group is filled in document order and then reversed, so the
 * finished tree runs from bottom to top.
 */
#include "openraster/stack_xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <layerblend/documents/blend_ops.h>
#include "core/failure.h"

namespace layerblend::documents {
namespace {

class Parser {
public:
    explicit Parser(const std::string& where) : where_(where) {}

    Stack Parse(const std::vector<uint8_t>& xml) {
        pugi::xml_document doc;
        const pugi::xml_parse_result ok = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
        if (!ok)
            InputError(where_, std::string("XML error at byte ") + std::to_string(ok.offset) + ": " + ok.description());
        const pugi::xml_node image = doc.document_element();
        if (std::strcmp(image.name(), "image") != 0)
            InputError(where_, std::string("the root element is <") + image.name() + ">, not <image>");
        Stack stack;
        stack.where = where_;
        // The fallback of -1 is never returned here, because a required attribute that is absent
        // is refused first.
        stack.width = Integer(image, "w", "<image>", -1, true);
        stack.height = Integer(image, "h", "<image>", -1, true);
        if (stack.width < 1 || stack.height < 1)
            InputError(where_, "<image> size " + std::to_string(stack.width) + "x" + std::to_string(stack.height) +
                                   " is empty");
        pugi::xml_node top;
        for (pugi::xml_node child : image.children()) {
            if (child.type() != pugi::node_element) continue;
            if (std::strcmp(child.name(), "stack") != 0) Unsupported(child, "<image>");
            if (top) InputError(where_, "<image> holds more than one <stack>");
            top = child;
        }
        if (!top) InputError(where_, "<image> holds no <stack>");
        // The outermost stack is the image itself: only its children count.
        stack.root.isGroup = true;
        stack.root.kind = NodeKind::Group;
        stack.root.name = "image";
        Children(top, stack.root, 1);
        return stack;
    }

private:
    // The outermost stack is depth 1, so 64 levels pass and a stack at level 65 is refused even
    // when it is empty. This bounds the recursion on hostile input.
    void Children(pugi::xml_node xml, StackNode& group, int depth) {
        if (depth > kMaxNesting) InputError(where_, "stacks nested deeper than " + std::to_string(kMaxNesting));
        for (pugi::xml_node child : xml.children()) {
            if (child.type() != pugi::node_element) continue;
            const bool isLayer = std::strcmp(child.name(), "layer") == 0;
            if (!isLayer && std::strcmp(child.name(), "stack") != 0) Unsupported(child, "<stack>");
            // Groups count as well as layers; the outermost stack does not. The increment must
            // come before Common, whose messages use the new number.
            if (++count_ > kMaxLayers) InputError(where_, "more than " + std::to_string(kMaxLayers) + " layers");
            StackNode node;
            node.isGroup = !isLayer;
            node.kind = isLayer ? NodeKind::Layer : NodeKind::Group;
            Common(child, node);
            if (isLayer) {
                // pugixml gives an empty string for an absent attribute, so a missing src and an
                // empty one are refused alike.
                const char* src = child.attribute("src").value();
                if (!*src) InputError(where_, What(node) + " has no src");
                node.src = src;
            } else {
                Children(child, node, depth + 1);
            }
            // Layers A, stack B holding C and D, then E end up as E, B, A, with B holding D, C.
            group.children.push_back(std::move(node));
        }
        // stack.xml lists the topmost element first; the library stacks
        // from index 0, the bottom, upwards.
        std::reverse(group.children.begin(), group.children.end());
    }

    void Common(pugi::xml_node xml, StackNode& node) {
        node.name = xml.attribute("name").value();
        // What needs isGroup, the name and the current count, so it runs after the name is set.
        // The label keeps the text because count_ moves on once a group's children are parsed.
        const std::string what = What(node);
        node.label = what;
        node.x = Integer(xml, "x", what, 0, false);
        node.y = Integer(xml, "y", what, 0, false);
        if (pugi::xml_attribute a = xml.attribute("opacity")) node.opacity = Opacity(a.value(), what);
        const std::string visibility = xml.attribute("visibility").as_string("visible");
        if (visibility == "hidden")
            node.visible = false;
        else if (visibility != "visible")
            InputError(where_, what + ": visibility '" + visibility + "' is neither 'visible' nor 'hidden'");
        if (pugi::xml_attribute a = xml.attribute("composite-op")) node.op = a.value();
        if (auto mode = ModeFromOpName(node.op)) {
            node.mode = *mode;
        } else {
            node.mode = 0;
            node.opKnown = false;
            node.opError = where_ + ": " + what + ": unsupported composite-op '" + node.op +
                           "'; supported: " + SupportedOpNames() + " (--unknown-op=normal composites it as svg:src-over)";
        }
    }

    std::string What(const StackNode& node) const {
        return std::string(node.isGroup ? "stack " : "layer ") + std::to_string(count_) +
               (node.name.empty() ? "" : " '" + node.name + "'");
    }

    int64_t Integer(pugi::xml_node xml, const char* attr, const std::string& what, int64_t fallback, bool required) {
        const pugi::xml_attribute a = xml.attribute(attr);
        // Only an absent attribute takes the fallback; one present but empty is an error.
        if (!a) {
            if (required) InputError(where_, what + " has no " + attr);
            return fallback;
        }
        const char* text = a.value();
        char* end = nullptr;
        // strtoll sets errno only on failure, so a stale ERANGE would refuse a valid number.
        errno = 0;
        const long long v = std::strtoll(text, &end, 10);
        // An empty text would otherwise pass as 0; the test on end refuses trailing characters, as
        // in "12px" or "1.5".
        if (!*text || *end || errno == ERANGE)
            InputError(where_, what + ": " + attr + "='" + text + "' is not an integer");
        if (v > kMaxCoordinate || v < -kMaxCoordinate)
            InputError(where_, what + ": " + attr + "=" + text + " is outside the supported range of +-" +
                                   std::to_string(kMaxCoordinate));
        return v;
    }

    float Opacity(const char* text, const std::string& what) {
        char* end = nullptr;
        const double v = std::strtod(text, &end);
        // The range test is negated so that "nan", which strtod accepts and which fails both
        // comparisons, is refused too.
        if (!*text || *end || !(v >= 0.0 && v <= 1.0))
            InputError(where_, what + ": opacity '" + std::string(text) + "' is not a number from 0 to 1");
        return float(v);
    }

    [[noreturn]] void Unsupported(pugi::xml_node xml, const char* parent) {
        InputError(where_, std::string("unsupported element <") + xml.name() + "> in " + parent);
    }

    // A reference, so the caller's string must outlive the parser.
    const std::string& where_;
    int64_t count_ = 0;
};

}  // namespace

Stack ParseStackXml(const std::vector<uint8_t>& xml, const std::string& where) { return Parser(where).Parse(xml); }

}  // namespace layerblend::documents
