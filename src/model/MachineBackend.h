#pragma once

#include <memory>

#include "model/Backend.h"
#include "sources/Machine.h"

namespace orvel {

// The backend of a machine shaped like a Mac (the Mac itself, a replayed Mac folder, the
// simulated Mac): every reader parses the machine's registry properties or the output of its
// tools.
Backend machineBackend(std::shared_ptr<const Machine> machine);

}  // namespace orvel
