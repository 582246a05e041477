#pragma once

// The application in the system tray: the icon and its panel over the chosen machine's model,
// the history journal kept, charge notices sent, and a later launch's request to show the
// panel taken.

#include "platform/Machines.h"

namespace orvel {

class QuitSignals;

// Claims the single instance first; a launch that finds one running asks it to show its
// panel and ends here. Then chooses the machine and runs until the application quits, or
// one of `quitSignals` came while it started. The exit status.
int runInTray(const MachineChoice& choice, const QuitSignals& quitSignals);

}  // namespace orvel
