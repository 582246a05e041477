#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace orvel::testing {

// Runs this thread's events until `done` holds, at most `ms`: replies and signals from a bus
// arrive through the event loop.
inline bool waitFor(const std::function<bool()>& done, int ms = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace orvel::testing
