/*
 * Starts a QApplication on argument members kept in the object, since Qt refers to argc and argv
 * for as long as the application lives.
 */
#include "ui/Application.h"

#include "ui/Font.h"

#include <cstdlib>

namespace orvel::ui {

namespace {

char programName[] = "orvel";
char platformFlag[] = "-platform";
char offscreen[] = "offscreen";

bool platformGiven() {
#ifdef __linux__
    return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") ||
           std::getenv("WAYLAND_DISPLAY");
#else
    return true;  // the system's own window server is always there
#endif
}

}  // namespace

HeadlessApplication::HeadlessApplication() {
    argv_[0] = programName;
    if (!platformGiven()) {
        // argc_ goes from 1 to 3, leaving argv_[3] null as the end mark.
        argv_[argc_++] = platformFlag;
        argv_[argc_++] = offscreen;
    }
    app_ = std::make_unique<QApplication>(argc_, argv_);
    ensureFonts();
}

HeadlessApplication::~HeadlessApplication() = default;

}  // namespace orvel::ui
