// A small writer of JSON text, for the tool's machine-readable output
// (info --json, extract's layers.json): objects and arrays nested as they
// are opened, two spaces of indent per level, strings escaped (a byte
// that is not valid UTF-8 becomes U+FFFD).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace layerblend::cli {

class JsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // A member's name, inside an object; the value follows.
    void Key(const std::string& name);
    void String(const std::string& value);
    void Number(int64_t value);
    void Number(double value);  // shortest form that reads back to the same double
    void Number(float value);   // shortest form that reads back to the same float
    void Bool(bool value);
    void Null();

    // The text, ending in a newline.
    std::string Text() const { return out_ + "\n"; }

private:
    void BeforeValue();
    void Newline();
    void End(char close);
    void Quoted(const std::string& value);
    std::string out_;
    std::vector<bool> first_;  // per open level: no member written yet
    bool afterKey_ = false;
};

}  // namespace layerblend::cli
