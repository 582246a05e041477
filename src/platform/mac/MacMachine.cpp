/*
 * Reads the battery's registry entry, the remaining-time estimate and the hardware model from the
 * running Mac. Battery properties arrive as a Core Foundation dictionary, which convertDictionary
 * and convert walk by calling each other, copying each supported value into the program's own
 * types. Nothing returned therefore points into Core Foundation memory, and the source objects can
 * be released once the walk ends. No state is kept between calls, so the methods can be called in
 * any order.
 */
#ifdef __APPLE__

#include "platform/mac/MacMachine.h"

#include <sys/sysctl.h>

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>
#include <IOKit/ps/IOPowerSources.h>

#include <vector>

namespace orvel {

namespace {

// The entry's own dictionary is depth 0 and its values depth 1. A value at depth 32 is still
// converted, but one at 33 is dropped, so a container at 32 comes out empty. This bounds the
// recursion.
constexpr int kMaxDepth = 32;

std::optional<std::string> text(CFStringRef string) {
    // A null here only means that no direct pointer is available, not that the string is
    // unreadable, so the copy below must remain as the fallback.
    if (const char* fast = CFStringGetCStringPtr(string, kCFStringEncodingUTF8))
        return std::string(fast);
    // Worst-case size plus the terminator: 10 UTF-16 units need at most 30 bytes in UTF-8, so 31
    // are reserved.
    const CFIndex size =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    if (!CFStringGetCString(string, buffer.data(), size, kCFStringEncodingUTF8))
        return std::nullopt;
    return std::string(buffer.data());
}

std::optional<PropertyValue> convert(CFTypeRef value, int depth);

PropertySet convertDictionary(CFDictionaryRef dictionary, int depth) {
    PropertySet set;
    const CFIndex count = CFDictionaryGetCount(dictionary);
    std::vector<const void*> keys(static_cast<std::size_t>(count)),
        values(static_cast<std::size_t>(count));
    CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
    for (CFIndex i = 0; i < count; ++i) {
        if (!keys[i] || CFGetTypeID(keys[i]) != CFStringGetTypeID()) continue;
        auto key = text(static_cast<CFStringRef>(keys[i]));
        auto value = convert(values[i], depth + 1);
        if (key && value) set.insert(std::move(*key), std::move(*value));
    }
    return set;
}

std::optional<PropertyValue> convert(CFTypeRef value, int depth) {
    if (!value || depth > kMaxDepth) return std::nullopt;
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFBooleanGetTypeID())
        return PropertyValue{CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0};
    if (type == CFNumberGetTypeID()) {
        const auto number = static_cast<CFNumberRef>(value);
        if (CFNumberIsFloatType(number)) {
            double d = 0;
            CFNumberGetValue(number, kCFNumberDoubleType, &d);
            return PropertyValue{d};
        }
        std::int64_t i = 0;
        CFNumberGetValue(number, kCFNumberSInt64Type, &i);
        return PropertyValue{i};
    }
    if (type == CFStringGetTypeID()) {
        if (auto s = text(static_cast<CFStringRef>(value))) return PropertyValue{std::move(*s)};
        return std::nullopt;
    }
    if (type == CFDataGetTypeID()) {
        const auto data = static_cast<CFDataRef>(value);
        const UInt8* bytes = CFDataGetBytePtr(data);
        return PropertyValue{PropertyData(bytes, bytes + CFDataGetLength(data))};
    }
    if (type == CFDictionaryGetTypeID())
        return PropertyValue{convertDictionary(static_cast<CFDictionaryRef>(value), depth)};
    if (type == CFArrayGetTypeID()) {
        const auto array = static_cast<CFArrayRef>(value);
        PropertyArray items;
        for (CFIndex i = 0, n = CFArrayGetCount(array); i < n; ++i) {
            // Items that can't be converted are left out without a gap, so later ones move down: a
            // number, a date and a string become two items, with the string at index 1.
            if (auto item = convert(CFArrayGetValueAtIndex(array, i), depth + 1))
                items.push_back(std::move(*item));
        }
        return PropertyValue{std::move(items)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<PropertySet> MacMachine::batteryProperties() const {
    // IOServiceGetMatchingService consumes the matching dictionary.
    const io_service_t entry =
        IOServiceGetMatchingService(kIOMainPortDefault, IOServiceMatching("AppleSmartBattery"));
    if (!entry) return std::nullopt;
    CFMutableDictionaryRef properties = nullptr;
    const kern_return_t result =
        IORegistryEntryCreateCFProperties(entry, &properties, kCFAllocatorDefault, 0);
    std::optional<PropertySet> set;
    if (result == KERN_SUCCESS && properties &&
        CFGetTypeID(properties) == CFDictionaryGetTypeID()) {
        set = convertDictionary(properties, 0);
    }
    // The create call hands over ownership of the dictionary, so it is released here, after the
    // conversion has copied what it needs.
    if (properties) CFRelease(properties);
    IOObjectRelease(entry);
    return set;
}

double MacMachine::timeRemainingEstimate() const {
    // The result is in seconds; negative values are IOKit's markers for an unknown or unlimited
    // time, not durations.
    return IOPSGetTimeRemainingEstimate();
}

std::optional<std::string> MacMachine::hwModel() const {
    std::size_t size = 0;
    if (sysctlbyname("hw.model", nullptr, &size, nullptr, 0) != 0 || size == 0) return std::nullopt;
    // The first call only asks for the size. The extra zero byte keeps the buffer terminated even
    // if the second call fills all the reported bytes.
    std::vector<char> buffer(size + 1, '\0');
    if (sysctlbyname("hw.model", buffer.data(), &size, nullptr, 0) != 0) return std::nullopt;
    std::string model(buffer.data());
    if (model.empty()) return std::nullopt;
    return model;
}

std::string MacMachine::toolPath(std::string_view fixedPath) const {
    return std::string(fixedPath);
}

}  // namespace orvel

#endif
