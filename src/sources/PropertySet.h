#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace orvel {

struct PropertyValue;
using PropertyArray = std::vector<PropertyValue>;
using PropertyData = std::vector<std::uint8_t>;

// A registry entry's properties: text keys to numbers, booleans, texts, data, nested sets
// and arrays. Keys are unique; a later insert of the same key replaces the value.
class PropertySet {
  public:
    const PropertyValue* find(std::string_view key) const;
    void insert(std::string key, PropertyValue value);
    std::size_t size() const;
    bool empty() const;
    const std::vector<std::pair<std::string, PropertyValue>>& entries() const { return entries_; }

  private:
    std::vector<std::pair<std::string, PropertyValue>> entries_;
    // Key to position, kept only once a set outgrows a scan: a hostile entry with a hundred
    // thousand keys must not cost a scan per insert.
    std::unordered_map<std::string, std::size_t> index_;
};

struct PropertyValue {
    std::variant<std::int64_t, double, bool, std::string, PropertyData, PropertySet, PropertyArray>
        value;

    PropertyValue() : value(std::int64_t{0}) {}
    template <class T>
    requires std::is_constructible_v<decltype(value), T&&> PropertyValue(T&& v)
        : value(std::forward<T>(v)) {}
    PropertyValue(int v) : value(std::int64_t{v}) {}
    PropertyValue(const char* v) : value(std::string(v)) {}

    template <class T>
    const T* get() const {
        return std::get_if<T>(&value);
    }
};

// Defined once PropertyValue is complete: clang instantiates the vector's members eagerly.
inline std::size_t PropertySet::size() const {
    return entries_.size();
}
inline bool PropertySet::empty() const {
    return entries_.empty();
}

}  // namespace orvel
