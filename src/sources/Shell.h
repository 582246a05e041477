#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace orvel::Shell {

// Runs one executable with fixed arguments (no shell in between) and returns what it wrote to
// its standard output, decoded as UTF-8 with U+FFFD for invalid sequences. Never fails: a tool
// that cannot be started gives the empty text. A tool still running after `limit` is killed
// with its process group and what it wrote so far is returned.
std::string run(const std::string& path, const std::vector<std::string>& arguments,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace orvel::Shell
