#include "sources/PropertySet.h"

#include <algorithm>

namespace orvel {

// Registry entries hold a few dozen keys: a linear scan beats any index at that size.
const PropertyValue* PropertySet::find(std::string_view key) const {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [key](const auto& entry) { return entry.first == key; });
    return it == entries_.end() ? nullptr : &it->second;
}

void PropertySet::insert(std::string key, PropertyValue value) {
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

}  // namespace orvel
