#pragma once

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvel {

// Switches LC_NUMERIC to a locale with a decimal comma, compiling it from the system's
// locale sources into the build tree when it is not installed.
class CommaLocale {
  public:
    explicit CommaLocale(const std::string& name) {
        saved_ = std::setlocale(LC_NUMERIC, nullptr);
        if (std::setlocale(LC_NUMERIC, name.c_str())) return;
        const std::string dir = std::string(ORVEL_BINARY_DIR) + "/test-locales";
        // Compiled before the first try under LOCPATH: glibc remembers a failed lookup.
        if (!std::filesystem::exists(dir + "/" + name)) {
            const std::string base = name.substr(0, name.find('.'));
            const std::string command = "mkdir -p '" + dir + "' && localedef -i " + base +
                                        " -f UTF-8 '" + dir + "/" + name + "' >/dev/null 2>&1";
            [[maybe_unused]] int rc = std::system(command.c_str());
        }
        setenv("LOCPATH", dir.c_str(), 1);
        std::setlocale(LC_NUMERIC, name.c_str());
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        unsetenv("LOCPATH");
    }
    bool active() const {
        char printed[16];
        std::snprintf(printed, sizeof printed, "%.1f", 1.5);
        return std::string(printed) == "1,5";
    }

  private:
    std::string saved_;
};

}  // namespace orvel
