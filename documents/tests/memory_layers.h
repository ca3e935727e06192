// Layers held in memory, for the flattener's tests: pictures and masks by
// name, read a run of rows at a time like a document's layers, anywhere or
// (`sequential`) only in order, with headers or rows that fail on demand
// and reads that sleep a little so that threads finish out of order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/layer_pixels.h"

namespace layerblend::documents::test {

class MemoryLayers : public LayerPixels {
public:
    std::map<std::string, Image> pictures;    // by src
    std::map<std::string, MaskPlane> masks;   // by src, or a group's or Invert's name
    std::set<std::string> brokenHeaders, brokenPixels;
    std::map<std::string, int64_t> brokenFromRow;  // reading this row or a later one fails
    bool jitter = false;      // sleep a little in every read
    bool sequential = false;  // sources read only in order
    std::atomic<int> decodes{0};      // sources opened
    std::atomic<int64_t> rowsRead{0};

    PictureSize Size(const StackNode& layer) override {
        if (brokenHeaders.count(layer.src)) InputError(Describe(layer), "broken header");
        const Image& p = pictures.at(layer.src);
        return {p.width, p.height};
    }
    std::unique_ptr<RowSource> OpenRows(const StackNode& layer, const Limits&) override {
        ++decodes;
        const Image& p = pictures.at(layer.src);
        return std::make_unique<Rows>(*this, layer.src, Describe(layer), reinterpret_cast<const uint8_t*>(p.pixels.data()),
                                      p.width, p.height, 4);
    }
    MaskPlane MaskShape(const StackNode& node, const Limits&) override {
        MaskPlane shape = masks.at(KeyOf(node));
        shape.values.clear();
        return shape;
    }
    std::unique_ptr<RowSource> OpenMaskRows(const StackNode& node, const Limits&) override {
        const MaskPlane& m = masks.at(KeyOf(node));
        return std::make_unique<Rows>(*this, KeyOf(node), Describe(node), m.values.data(), m.width, m.height, 1);
    }
    std::string Describe(const StackNode& layer) const override { return "mem:" + KeyOf(layer); }
    static std::string KeyOf(const StackNode& node) { return node.src.empty() ? node.name : node.src; }

private:
    class Rows : public RowSource {
    public:
        Rows(MemoryLayers& owner, std::string key, std::string where, const uint8_t* data, int64_t w, int64_t h, int bytes)
            : RowSource(w, h, bytes), owner_(owner), key_(std::move(key)), where_(std::move(where)), data_(data) {}
        void Read(int64_t first, int64_t count, uint8_t* dest, const ForkJoin&) override {
            if (owner_.sequential) {
                if (first != next_) throw std::logic_error(where_ + ": read out of order");
                next_ = first + count;
            }
            if (owner_.jitter)
                std::this_thread::sleep_for(std::chrono::microseconds(std::hash<std::string>()(key_) % 1500));
            if (owner_.brokenPixels.count(key_)) InputError(where_, "broken pixels");
            const auto from = owner_.brokenFromRow.find(key_);
            if (from != owner_.brokenFromRow.end() && first + count > from->second)
                InputError(where_, "broken row " + std::to_string(std::max(first, from->second)));
            owner_.rowsRead += count;
            std::memcpy(dest, data_ + size_t(first * RowBytes()), size_t(count * RowBytes()));
        }
        bool RandomAccess() const override { return !owner_.sequential; }

    private:
        MemoryLayers& owner_;
        std::string key_, where_;
        const uint8_t* data_;
        int64_t next_ = 0;
    };
};

}  // namespace layerblend::documents::test
