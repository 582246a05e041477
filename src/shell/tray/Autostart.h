#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

// Starting at login through the XDG autostart folders: the user's entry in
// $XDG_CONFIG_HOME/autostart, over the system-wide ones in $XDG_CONFIG_DIRS/autostart.
// Plain C++; the tray menu's check item reads and writes it.
class Autostart {
  public:
    static constexpr const char* entryName = "app.orvel.Orvel.desktop";

    Autostart(std::filesystem::path userFolder, std::vector<std::filesystem::path> systemFolders);
    // The folders of this process's environment; absent without a home to put them in.
    static std::optional<Autostart> fromEnvironment();

    const std::filesystem::path& userEntry() const { return userEntry_; }

    bool isEnabled() const;
    // Writes or removes the user's entry; an entry with Hidden=true turns a system-wide one
    // off. `program` is the executable to start. False when the folder cannot be written or
    // the path cannot stand in an entry.
    bool setEnabled(bool on, const std::string& program) const;

    // The entry's text for `program`, turned off with Hidden=true when `hidden`; absent when
    // the path has characters an entry cannot hold (control characters).
    static std::optional<std::string> entryText(const std::string& program, bool hidden);
    // The program as one argument of an Exec key: quoted and escaped where it needs to be.
    static std::optional<std::string> execArgument(const std::string& program);

  private:
    std::optional<std::filesystem::path> systemEntry() const;

    std::filesystem::path userEntry_;
    std::vector<std::filesystem::path> systemFolders_;
};

// Whether an entry's text says Hidden=true in its main group.
bool entryIsHidden(const std::string& text);

}  // namespace orvel
