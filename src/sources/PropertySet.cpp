/*
 * Keeps properties in a vector in order of first insertion, found by a scan while the set is small
 * and through a hash index of positions once it has grown. Both ways give the same answers, as
 * entries are only appended or overwritten in place and a stored position stays right.
 */
#include "sources/PropertySet.h"

#include <algorithm>

namespace orvel {

namespace {
// Registry entries hold a few dozen keys: a linear scan beats any index at that size.
constexpr std::size_t kScannedKeys = 64;
}  // namespace

const PropertyValue* PropertySet::find(std::string_view key) const {
    if (!index_.empty()) {
        const auto found = index_.find(std::string(key));
        return found == index_.end() ? nullptr : &entries_[found->second].second;
    }
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [key](const auto& entry) { return entry.first == key; });
    return it == entries_.end() ? nullptr : &it->second;
}

void PropertySet::insert(std::string key, PropertyValue value) {
    // Runs once, on the first insert that finds 64 entries; from then on a non-empty index_
    // selects the indexed path in both methods.
    if (entries_.size() >= kScannedKeys && index_.empty()) {
        index_.reserve(entries_.size() * 2);
        for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
    }
    if (!index_.empty()) {
        // The key is copied here because the entry itself still needs it below.
        const auto [slot, added] = index_.emplace(key, entries_.size());
        if (!added) {
            entries_[slot->second].second = std::move(value);
            return;
        }
        entries_.emplace_back(std::move(key), std::move(value));
        return;
    }
    for (auto& entry : entries_) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

}  // namespace orvel
