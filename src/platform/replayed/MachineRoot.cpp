#include "platform/replayed/MachineRoot.h"

#include <cmath>
#include <limits>
#include <memory>

#include <plist/plist.h>

#include "platform/runtime/TextFile.h"
#include "sources/Text.h"

namespace orvel {

namespace {

// Registry entries nest a few levels; anything deeper is not battery data and would only
// risk the stack.
constexpr int kMaxDepth = 32;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

std::string takeString(char* text) {
    std::string result = text ? text : "";
    free(text);
    return result;
}

std::optional<std::string> stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    return value ? std::string(value, length) : std::string();
}

std::optional<PropertyValue> convert(plist_t node, int depth);

PropertySet convertDict(plist_t dict, int depth) {
    PropertySet set;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    if (!it) return set;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!value) {
            free(key);
            break;
        }
        std::string name = takeString(key);
        if (auto converted = convert(value, depth + 1))
            set.insert(std::move(name), std::move(*converted));
    }
    free(it);
    return set;
}

std::optional<PropertyValue> convert(plist_t node, int depth) {
    if (depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return PropertyValue{value != 0};
        }
        case PLIST_UINT: {
            // libplist keeps negative integers in two's complement.
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return PropertyValue{static_cast<std::int64_t>(value)};
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return PropertyValue{value};
        }
        case PLIST_STRING:
            return PropertyValue{*stringOf(node)};
        case PLIST_DATA: {
            char* value = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &value, &length);
            PropertyData data;
            if (value) data.assign(value, value + length);
            free(value);
            return PropertyValue{std::move(data)};
        }
        case PLIST_DICT:
            return PropertyValue{convertDict(node, depth)};
        case PLIST_ARRAY: {
            PropertyArray array;
            const uint32_t size = plist_array_get_size(node);
            for (uint32_t i = 0; i < size; ++i) {
                if (auto item = convert(plist_array_get_item(node, i), depth + 1))
                    array.push_back(std::move(*item));
            }
            return PropertyValue{std::move(array)};
        }
        default:  // dates, keys, UIDs: not registry numbers or texts
            return std::nullopt;
    }
}

// True when no <array> or <dict> opens more than `limit` levels deep. The property-list
// library recurses once per level both when it parses and when it frees, so a deep file would
// overflow the stack before our own conversion could refuse it. Counting every opening tag,
// comments included, can only refuse more, never less.
bool nestingWithin(std::string_view xml, int limit) {
    int depth = 0;
    for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        const std::string_view tag = xml.substr(at + 1);
        const bool closing = tag.starts_with('/');
        const std::string_view name = closing ? tag.substr(1) : tag;
        const std::size_t length = name.starts_with("array") ? 5 : name.starts_with("dict") ? 4 : 0;
        if (length == 0) continue;
        const std::string_view rest = name.substr(length);
        if (closing) {
            if (depth > 0) --depth;
        } else if (rest.starts_with('>') || rest.starts_with(' ') || rest.starts_with('\t') ||
                   rest.starts_with('\n') || rest.starts_with('\r')) {
            if (++depth > limit) return false;
        }
    }
    return true;
}

bool isBatteryEntry(plist_t dict) {
    for (const char* key : {"IOObjectClass", "IORegistryEntryName"}) {
        if (stringOf(plist_dict_get_item(dict, key)) == "AppleSmartBattery") return true;
    }
    return false;
}

// The AppleSmartBattery entry anywhere in a registry dump (entries keep their children in
// IORegistryEntryChildren), or null.
plist_t findBatteryEntry(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) return nullptr;
    if (plist_get_node_type(node) == PLIST_DICT) {
        if (isBatteryEntry(node)) return node;
        return findBatteryEntry(plist_dict_get_item(node, "IORegistryEntryChildren"), depth + 1);
    }
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i) {
            if (plist_t found = findBatteryEntry(plist_array_get_item(node, i), depth + 1))
                return found;
        }
    }
    return nullptr;
}

// "ioreg -r -n AppleSmartBattery" matches by name, so its entries always qualify; trimmed
// captures may have lost the class keys, so the first entry of the top level stands in.
plist_t batteryEntry(plist_t root) {
    if (plist_t found = findBatteryEntry(root, 0)) return found;
    if (plist_get_node_type(root) == PLIST_DICT) return root;
    if (plist_get_node_type(root) == PLIST_ARRAY && plist_array_get_size(root) > 0) {
        plist_t first = plist_array_get_item(root, 0);
        if (first && plist_get_node_type(first) == PLIST_DICT) return first;
    }
    return nullptr;
}

}  // namespace

std::optional<PropertySet> batteryPropertiesFromPlist(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    // A text plist never holds a NUL byte, and libplist's key accessors abort on a key that
    // contains one; binary plists are left out for the same reason (ioreg prints XML).
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    if (!nestingWithin(bytes, 2 * kMaxDepth)) return std::nullopt;
    // The parser gets a terminated copy: it must never read past the end of a short file.
    const std::string text(bytes);
    plist_t raw = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &raw);
    const PlistPtr root(raw);
    if (!root) return std::nullopt;
    plist_t entry = batteryEntry(root.get());
    if (!entry) return std::nullopt;
    return convertDict(entry, 0);
}

MachineRoot::MachineRoot(std::filesystem::path root)
    : RootedMachine(std::move(root)),
      entryPath_(this->root() / "ioreg" / "AppleSmartBattery.plist") {}

std::optional<PropertySet> MachineRoot::batteryProperties() const {
    // Parsing costs a hundred times the read, and between two ticks the entry rarely changes.
    // The bytes themselves are the key: a file's size and times can stay the same across a
    // rewrite, its bytes cannot.
    // A battery's entry is some ten kilobytes; a file past the cap is not one and is not parsed
    // at all, so it cannot cost a parse per tick.
    auto bytes = readTextFile(entryPath_, kMaxEntryBytes + 1);
    if (!bytes || bytes->size() > kMaxEntryBytes) return std::nullopt;
    std::shared_ptr<const ParsedEntry> last;
    {
        const std::lock_guard lock(parsedMutex_);
        last = parsed_;
    }
    if (last && last->bytes == *bytes) return last->properties;
    auto properties = batteryPropertiesFromPlist(*bytes);
    auto entry = std::make_shared<const ParsedEntry>(ParsedEntry{std::move(*bytes), properties});
    {
        const std::lock_guard lock(parsedMutex_);
        parsed_ = std::move(entry);
    }
    return properties;
}

double MachineRoot::timeRemainingEstimate() const {
    const auto number = readTrimmedText(root() / "ioreg" / "time-remaining", 256);
    const auto seconds = number ? Text::parseDecimal(*number) : std::nullopt;
    if (!seconds || !std::isfinite(*seconds)) return -1;
    return *seconds;
}

std::optional<std::string> MachineRoot::hwModel() const {
    return readTrimmedText(root() / "sysctl" / "hw.model", 4096);
}

}  // namespace orvel
