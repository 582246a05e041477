#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/replayed/RootedMachine.h"

namespace orvel {

// A folder that stands for a Mac: the battery's registry entry as the XML plist
// "ioreg -r -n AppleSmartBattery -a" prints in ioreg/AppleSmartBattery.plist, the system's
// remaining-time estimate in ioreg/time-remaining, hw.model in sysctl/hw.model, and the
// system tools under their fixed paths. Every file is read anew on each call; the registry
// entry is parsed again only when its bytes differ from the last parse.
class MachineRoot : public RootedMachine {
  public:
    // A larger registry file reads as no battery. Real entries, even whole registry dumps, are
    // some tens of kilobytes; at this size a parse stays within a frame on the main thread.
    static constexpr std::size_t kMaxEntryBytes = 512 << 10;

    explicit MachineRoot(std::filesystem::path root);

    std::optional<PropertySet> batteryProperties() const override;
    double timeRemainingEstimate() const override;
    std::optional<std::string> hwModel() const override;

  private:
    struct ParsedEntry {
        std::string bytes;
        std::optional<PropertySet> properties;
    };

    std::filesystem::path entryPath_;
    mutable std::mutex parsedMutex_;
    mutable std::shared_ptr<const ParsedEntry> parsed_;  // guarded by parsedMutex_
};

// The battery entry's properties from plist bytes: an array of entries, a bare entry, or a
// registry dump in which the AppleSmartBattery entry is nested among the children. Absent
// when the bytes are no plist or hold no entry.
std::optional<PropertySet> batteryPropertiesFromPlist(std::string_view bytes);

}  // namespace orvel
