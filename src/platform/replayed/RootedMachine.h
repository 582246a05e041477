#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "sources/Machine.h"

namespace orvel {

// What every machine read from a folder shares: the folder itself, and the system tools'
// fixed paths under it (for "/", the system's own).
class RootedMachine : public Machine {
  public:
    std::string toolPath(std::string_view fixedPath) const final;

  protected:
    explicit RootedMachine(std::filesystem::path root);
    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
};

}  // namespace orvel
