/*
 * Appends JSON to one string as the calls arrive, with no tree in memory. Each value, key and
 * opening bracket first passes through beforeValue, which uses the stack of open levels and the
 * afterKey_ flag to decide on a comma and a line break. Callers must pair begin and end calls
 * themselves and follow each key with one value; nothing here checks that.
 */
#include "cards/JsonWriter.h"

#include <charconv>
#include <cmath>

#include "sources/Utf8.h"

namespace orvel::cards {

std::string jsonString(std::string_view text) {
    // Cleaning comes first, so the loop below works on valid UTF-8 and can pass bytes from 0x80 up
    // through unchanged.
    const std::string clean = Utf8::withoutControls(Utf8::decode(text));
    std::string out;
    out.reserve(clean.size() + 2);
    out += '"';
    for (char c : clean) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
            case '\n':
                // A name or a value is one line: a break in it is a space.
                out += ' ';
                break;
            default:
                // Whatever control character is left is escaped rather than written raw.
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xf];
                    out += hex[c & 0xf];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string decimalText(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // With 2 decimals 12.3456 scales to 1234.56, rounds to 1235 and comes back as 12.35.
    double rounded = std::round(x * scale) / scale;
    // Rounding a huge value by scaling could overflow; such a value has no decimals anyway.
    if (!std::isfinite(rounded)) rounded = x;
    if (rounded == 0) rounded = 0;  // no "-0"
    char buffer[64];
    // Without a format to_chars picks the shorter of fixed and scientific notation, so 100000 is
    // written 1e+05; 64 characters hold any double in that form.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded);
    return std::string(buffer, result.ptr);
}

void JsonWriter::newline() {
    if (indent_ <= 0) return;
    out_ += '\n';
    out_.append(levels_.size() * static_cast<std::size_t>(indent_), ' ');
}

void JsonWriter::beforeValue() {
    if (afterKey_) {
        // A value right after its key takes no comma or line break; key has already placed them.
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    if (!levels_.back().empty) out_ += ',';
    levels_.back().empty = false;
    newline();
}

JsonWriter& JsonWriter::key(std::string_view name) {
    beforeValue();
    out_ += jsonString(name);
    out_ += indent_ > 0 ? ": " : ":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    out_ += '{';
    levels_.push_back({});
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    out_ += '[';
    levels_.push_back({});
    return *this;
}

void JsonWriter::close(char bracket) {
    // Read before the pop, since the level is gone afterwards; an empty level closes on the same
    // line as {} or [].
    const bool wasEmpty = levels_.empty() || levels_.back().empty;
    if (!levels_.empty()) levels_.pop_back();
    // After the pop the indentation is the parent's, which lines the bracket up with the line that
    // opened it.
    if (!wasEmpty) newline();
    out_ += bracket;
    if (levels_.empty() && indent_ > 0) out_ += '\n';
}

JsonWriter& JsonWriter::endObject() {
    close('}');
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    close(']');
    return *this;
}

JsonWriter& JsonWriter::null() {
    beforeValue();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::value(bool b) {
    beforeValue();
    out_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t n) {
    beforeValue();
    out_ += std::to_string(n);
    return *this;
}

JsonWriter& JsonWriter::value(double x, int decimals) {
    if (!std::isfinite(x)) return null();
    beforeValue();
    out_ += decimalText(x, decimals);
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    beforeValue();
    out_ += jsonString(text);
    return *this;
}

}  // namespace orvel::cards
