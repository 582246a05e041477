#pragma once

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

#include "model/Runtime.h"

namespace orvel {

namespace mac {
class WorkspaceObserver;
}

// The runtime of the application: Qt timers and the event loop of the thread that created
// it (the main thread), a worker pool for background work, and wake from sleep as logind
// announces it on the system bus (the workspace on a Mac), or as a clock that jumped far
// ahead shows it.
class QtRuntime : public QObject, public Runtime {
    Q_OBJECT
  public:
    using Clock = std::function<Date()>;

    // clock: the wall clock, replaceable for tests of the jump that counts as a wake.
    explicit QtRuntime(QObject* parent = nullptr, Clock clock = nullptr);
    ~QtRuntime() override;

    Date now() const override;
    void post(Task fn) override;
    std::shared_ptr<RepeatingTimer> startRepeating(std::chrono::milliseconds period,
                                                   Task fn) override;
    void runInBackground(Task work, Task onMainThread) override;
    void onWake(Task fn) override;

    // Blocks until every background task has run its work (not its hand-back).
    void waitForBackground();

  private slots:
    void drain();
    void prepareForSleep(bool sleeping);
    void watchClock();

  private:
    struct Inbox;
    class Job;
    void woke();

    Clock clock_;
    std::shared_ptr<Inbox> inbox_;
    QThreadPool pool_;
    std::vector<Task> wakeHandlers_;
    Date lastWatch_;
    Date lastWake_;
#ifdef __APPLE__
    std::unique_ptr<mac::WorkspaceObserver> wakeObserver_;
#endif
};

}  // namespace orvel
