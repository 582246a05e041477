#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvel::Shell {

// More than any real tool prints by far; a tool that goes on is broken or hostile.
constexpr std::size_t kMaxOutput = 8 << 20;

// Runs one executable with fixed arguments (no shell in between) in a process group of its
// own and returns what it wrote to its standard output, decoded as UTF-8 with U+FFFD for
// invalid sequences and without control characters other than tab and newline. Absent when
// the tool cannot be started, is still running after `limit`, prints more than kMaxOutput,
// or is stopped by stopAll(): output cut short is never taken for a whole one. Whatever the
// tool left running in its group is killed once it exits.
std::optional<std::string> run(const std::string& path, const std::vector<std::string>& arguments,
                               std::chrono::milliseconds limit = std::chrono::seconds(60));

// Kills every tool that is running, with its group, and makes every later run() absent at
// once. For quitting: nothing waits on a tool after this.
void stopAll();

}  // namespace orvel::Shell
