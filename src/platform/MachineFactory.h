#pragma once

#include <memory>

#include "sources/Machine.h"

namespace orvel {

// The machine Orvel runs on: the Mac itself on macOS, the kernel's power_supply class elsewhere.
std::unique_ptr<Machine> makeDefaultMachine();

}  // namespace orvel
