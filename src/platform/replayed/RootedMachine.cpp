/*
 * Puts the system tools' fixed paths under root_.
 */
#include "platform/replayed/RootedMachine.h"

#include <utility>

namespace orvel {

RootedMachine::RootedMachine(std::filesystem::path root) : root_(std::move(root)) {}

// Leading slashes go first, since joining an absolute path would discard root_: "/usr/bin/x"
// becomes "<root>/usr/bin/x".
std::string RootedMachine::toolPath(std::string_view fixedPath) const {
    while (!fixedPath.empty() && fixedPath.front() == '/') fixedPath.remove_prefix(1);
    return (root_ / fixedPath).string();
}

}  // namespace orvel
