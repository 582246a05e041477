/*
 * Picks the machine at compile time: MacMachine on Apple platforms, elsewhere a LinuxMachine
 * rooted at the file system's top.
 */
#include "platform/MachineFactory.h"

#ifdef __APPLE__
#include "platform/MacMachine.h"
#else
#include "platform/LinuxMachine.h"
#endif

namespace orvel {

std::unique_ptr<Machine> makeDefaultMachine() {
#ifdef __APPLE__
    return std::make_unique<MacMachine>();
#else
    return std::make_unique<LinuxMachine>("/");
#endif
}

}  // namespace orvel
