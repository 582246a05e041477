#pragma once

// JSON text, written as it goes: objects, arrays and values, commas and indentation placed by
// the writer. Texts from outside (tool output, names) are made valid UTF-8 without control
// characters before they are escaped, so the output is always one well-formed document.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::cards {

class JsonWriter {
  public:
    // Two spaces per level and a line per member; compact on one line when indent is 0.
    explicit JsonWriter(int indent = 2) : indent_(indent) {}

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    // The member name of the value that follows (inside an object only).
    JsonWriter& key(std::string_view name);

    JsonWriter& null();
    JsonWriter& value(bool b);
    JsonWriter& value(std::int64_t n);
    JsonWriter& value(int n) { return value(static_cast<std::int64_t>(n)); }
    // Rounded to `decimals` places; NaN and infinities, which JSON cannot hold, are null.
    JsonWriter& value(double x, int decimals = 3);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }

    // The value, or null when absent.
    template <class T>
    JsonWriter& value(const std::optional<T>& v) {
        return v ? value(*v) : null();
    }
    JsonWriter& value(const std::optional<double>& v, int decimals) {
        return v ? value(*v, decimals) : null();
    }

    // The JSON text so far; complete once every object and array is closed.
    const std::string& text() const { return out_; }

  private:
    void beforeValue();
    void newline();
    void close(char bracket);

    struct Level {
        bool empty = true;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
    int indent_;
};

// A JSON string literal of `text`, quotes included: invalid UTF-8 becomes U+FFFD, control
// characters (tab and newline too) are dropped, quotes and backslashes escaped.
std::string jsonString(std::string_view text);

// The shortest decimal text that reads back as `x` rounded to `decimals` places ("12.5",
// "-0.25", "3"), the same in every locale. Only for finite values.
std::string decimalText(double x, int decimals);

}  // namespace orvel::cards
