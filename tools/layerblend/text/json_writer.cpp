/*
 * Builds JSON text by appending to one string. Keys and values go through BeforeValue, which
 * places commas and line breaks from a stack holding one flag per open level. Callers must pair
 * each Begin with its End and, inside an object, call Key before each value; nothing here checks
 * this.
 */
#include "text/json_writer.h"

#include <cstdio>

#include "text/utf8.h"

namespace layerblend::cli {

void JsonWriter::Newline() {
    out_ += '\n';
    out_.append(first_.size() * 2, ' ');
}

void JsonWriter::BeforeValue() {
    // The value after a key stays on the key's line; Key has already placed the comma.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_ += ",";
    first_.back() = false;
    Newline();
}

void JsonWriter::BeginObject() {
    BeforeValue();
    out_ += "{";
    first_.push_back(true);
}

void JsonWriter::End(char close) {
    const bool empty = first_.back();
    // Popped before Newline so the bracket lines up with its opener's level; an empty level closes
    // on the same line, as {}.
    first_.pop_back();
    if (!empty) Newline();
    out_ += close;
}

void JsonWriter::EndObject() { End('}'); }

void JsonWriter::BeginArray() {
    BeforeValue();
    out_ += "[";
    first_.push_back(true);
}

void JsonWriter::EndArray() { End(']'); }

void JsonWriter::Key(const std::string& name) {
    BeforeValue();
    Quoted(name);
    out_ += ": ";
    afterKey_ = true;
}

void JsonWriter::String(const std::string& value) {
    BeforeValue();
    Quoted(value);
}

void JsonWriter::Quoted(const std::string& value) {
    out_ += '"';
    for (size_t i = 0; i < value.size();) {
        const unsigned char b = static_cast<unsigned char>(value[i]);
        if (b == '"' || b == '\\') {
            out_ += '\\';
            out_ += char(b);
            ++i;
        } else if (b < 0x20 || b == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            out_ += esc;
            ++i;
        } else if (b < 0x80) {
            out_ += char(b);
            ++i;
        } else {
            const size_t n = Utf8SequenceAt(value, i);
            if (n) {
                out_.append(value, i, n);
                i += n;
            } else {
                out_ += "\xEF\xBF\xBD";
                // Skipping a single byte lets a valid character right after a bad byte survive.
                ++i;
            }
        }
    }
    out_ += '"';
}

void JsonWriter::Number(int64_t value) {
    BeforeValue();
    out_ += std::to_string(value);
}

void JsonWriter::Number(double value) {
    BeforeValue();
    char text[32];
    // 17 significant digits bring back any finite double, while 0.1 already stops at one digit.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        double back = 0;
        std::sscanf(text, "%lf", &back);
        if (back == value) break;
    }
    out_ += text;
}

void JsonWriter::Number(float value) {
    BeforeValue();
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        // Read back as a float, so 0.1f gives 0.1; the double overload would give
        // 0.10000000149011612.
        std::snprintf(text, sizeof text, "%.*g", digits, double(value));
        float back = 0;
        std::sscanf(text, "%f", &back);
        if (back == value) break;
    }
    out_ += text;
}

void JsonWriter::Bool(bool value) {
    BeforeValue();
    out_ += value ? "true" : "false";
}

void JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
}

}  // namespace layerblend::cli
