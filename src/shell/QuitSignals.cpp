/*
 * Turns three termination signals into a normal quit: the handler writes the signal's number to a
 * pipe, a notifier wakes on the read end, and readPipe() runs in the event loop, where Qt calls
 * are allowed.
 */
#include "shell/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace orvel {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

// Runs in signal context, so it keeps to write(), which is async-signal-safe, and restores errno
// for the code it interrupted.
void onSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t ignored = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

bool makePipe() {
    // The pipe outlives the object, so a later instance reuses it.
    if (pipeEnds[0] >= 0) return true;
    int ends[2];
    if (::pipe(ends) != 0) return false;
    for (const int fd : ends) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    pipeEnds[0] = ends[0];
    pipeEnds[1] = ends[1];
    return true;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    if (!makePipe()) return;
    auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) ::sigaction(number, &action, nullptr);
}

void QuitSignals::readPipe() {
    unsigned char byte = 0;
    bool any = false;
    // Drains the non-blocking pipe until it is empty; of several signals, caught_ keeps the last.
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        caught_ = byte;
        any = true;
    }
    if (any) QCoreApplication::quit();
}

}  // namespace orvel
