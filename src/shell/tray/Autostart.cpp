#include "shell/tray/Autostart.h"

#include <cstdlib>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/runtime/TextFile.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// A desktop entry is a few hundred bytes; through the regular-file opener a FIFO or a device
// in its place cannot hold the tray menu.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

// Only absolute paths count: a relative XDG variable is to be ignored.
std::optional<fs::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

}  // namespace

bool entryIsHidden(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    bool mainGroup = false;
    bool hidden = false;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            mainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!mainGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        if (trimmed(line.substr(0, equals)) == "Hidden")
            hidden = trimmed(line.substr(equals + 1)) == "true";
    }
    return hidden;
}

Autostart::Autostart(fs::path userFolder, std::vector<fs::path> systemFolders)
    : userEntry_(std::move(userFolder) / entryName), systemFolders_(std::move(systemFolders)) {}

std::optional<Autostart> Autostart::fromEnvironment() {
    std::optional<fs::path> config = absoluteEnv("XDG_CONFIG_HOME");
    if (!config) {
        const std::optional<fs::path> home = absoluteEnv("HOME");
        if (!home) return std::nullopt;
        config = *home / ".config";
    }
    std::vector<fs::path> system;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::istringstream list(dirs && *dirs ? dirs : "/etc/xdg");
    std::string dir;
    while (std::getline(list, dir, ':'))
        if (!dir.empty() && dir[0] == '/') system.push_back(fs::path(dir) / "autostart");
    return Autostart(*config / "autostart", std::move(system));
}

std::optional<fs::path> Autostart::systemEntry() const {
    for (const fs::path& folder : systemFolders_) {
        std::error_code error;
        const fs::path entry = folder / entryName;
        if (fs::is_regular_file(entry, error)) return entry;
    }
    return std::nullopt;
}

bool Autostart::isEnabled() const {
    // The user's entry wins over every system-wide one of the same name.
    if (const auto text = readTextFile(userEntry_, kMaxEntryBytes)) return !entryIsHidden(*text);
    if (const auto system = systemEntry())
        if (const auto text = readTextFile(*system, kMaxEntryBytes)) return !entryIsHidden(*text);
    return false;
}

bool Autostart::setEnabled(bool on, const std::string& program) const {
    const bool systemWide = systemEntry().has_value();
    if (on || systemWide) {
        const std::optional<std::string> text = entryText(program, !on);
        if (!text) return false;
        std::error_code error;
        fs::create_directories(userEntry_.parent_path(), error);
        // Written beside the entry and renamed over it: a crash leaves the old entry or the new.
        return !error && replaceFile(userEntry_.c_str(), *text, {.durable = true, .mode = 0666});
    }
    std::error_code error;
    fs::remove(userEntry_, error);
    return !error;
}

std::optional<std::string> Autostart::execArgument(const std::string& program) {
    if (program.empty()) return std::nullopt;
    bool quote = false;
    for (unsigned char c : program) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
        if (std::string_view(" \t\"'\\><~|&;$*?#()`").find(char(c)) != std::string_view::npos)
            quote = true;
    }
    std::string argument;
    if (quote) argument += '"';
    for (char c : program) {
        // Inside quotes: ", `, $ and \ take a backslash. A backslash is then written twice
        // again, as every backslash in a string value is; % is the field-code escape.
        if (quote && (c == '"' || c == '`' || c == '$')) {
            argument += "\\\\";
            argument += c;
        } else if (c == '\\') {
            argument += quote ? "\\\\\\\\" : "\\\\";
        } else if (c == '%') {
            argument += "%%";
        } else {
            argument += c;
        }
    }
    if (quote) argument += '"';
    return argument;
}

std::optional<std::string> Autostart::entryText(const std::string& program, bool hidden) {
    const std::optional<std::string> exec = execArgument(program);
    if (!exec) return std::nullopt;
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Orvel\n"
        "Comment=Заряд, потребление, здоровье батареи и оставшееся время в системном трее\n"
        "Exec=" +
        *exec +
        "\n"
        "Icon=app.orvel.Orvel\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n";
    if (hidden) text += "Hidden=true\n";
    return text;
}

}  // namespace orvel
