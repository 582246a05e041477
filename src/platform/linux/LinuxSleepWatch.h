#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

namespace orvel {

// logind's announcements around sleep. While awake it holds a delay inhibitor, so the machine
// waits for us just long enough to note the charge before it sleeps: the lock is let go as
// soon as aboutToSleep has run (never blocking sleep), and taken again after waking.
class LinuxSleepWatch : public QObject {
    Q_OBJECT
  public:
    LinuxSleepWatch(QDBusConnection systemBus, std::function<void()> aboutToSleep,
                    std::function<void()> woke, QObject* parent = nullptr);

    bool holdsDelayLock() const { return lock_.isValid(); }

  private slots:
    void prepareForSleep(bool sleeping);

  private:
    void takeLock();

    QDBusConnection bus_;
    std::function<void()> aboutToSleep_;
    std::function<void()> woke_;
    QDBusUnixFileDescriptor lock_;
};

}  // namespace orvel
