#include "platform/runtime/QtRuntime.h"

#include <QDBusConnection>
#include <QMetaObject>
#include <QRunnable>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <mutex>

#ifdef __APPLE__
#include "platform/runtime/MacWorkspace.h"
#endif

#if defined(__SANITIZE_THREAD__)
#define ORVEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVEL_TSAN 1
#endif
#endif
#ifdef ORVEL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace orvel {

namespace {

// The thread pool hands a runnable over through Qt's own futex-based locking, which the
// thread sanitizer cannot see; these mark that hand-over for it.
[[maybe_unused]] char handOver;
void releaseToWorker() {
#ifdef ORVEL_TSAN
    __tsan_release(&handOver);
#endif
}
void acquireFromMain() {
#ifdef ORVEL_TSAN
    __tsan_acquire(&handOver);
#endif
}

// The kinds of background work: the reads of settings, preventers, session, apps, identity
// and earlier samples, and the stored history's load (then its writes, one at a time).
constexpr int kBackgroundKinds = 7;

// A clock jump this far beyond the watch period counts as a wake from sleep.
constexpr auto kWatchPeriod = std::chrono::seconds(5);
constexpr auto kJumpAsWake = std::chrono::seconds(30);
// Several signs of one wake (the bus signal, the clock jump) make one notification.
constexpr auto kSameWake = std::chrono::seconds(30);

class QtTimer : public RepeatingTimer {
  public:
    explicit QtTimer(std::chrono::milliseconds period) : period_(period) {}
    std::chrono::milliseconds period() const override { return period_; }

  private:
    std::chrono::milliseconds period_;
};

}  // namespace

// Tasks waiting for the main thread. Shared with the workers, which may finish after the
// runtime is gone; then their hand-back is dropped.
struct QtRuntime::Inbox {
    std::mutex mutex;
    std::deque<Task> tasks;
    QtRuntime* receiver = nullptr;

    void push(Task task) {
        std::lock_guard lock(mutex);
        if (!receiver) return;
        tasks.push_back(std::move(task));
        QMetaObject::invokeMethod(receiver, "drain", Qt::QueuedConnection);
    }
};

class QtRuntime::Job : public QRunnable {
  public:
    Job(Task work, Task then, std::shared_ptr<Inbox> inbox)
        : work_(std::move(work)), then_(std::move(then)), inbox_(std::move(inbox)) {}

    void run() override {
        acquireFromMain();
        work_();
        work_ = nullptr;
        inbox_->push(std::move(then_));
    }

  private:
    Task work_;
    Task then_;
    std::shared_ptr<Inbox> inbox_;
};

QtRuntime::QtRuntime(QObject* parent, Clock clock)
    : QObject(parent),
      clock_(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }),
      inbox_(std::make_shared<Inbox>()),
      lastWatch_(now()) {
    inbox_->receiver = this;
    // The model keeps at most one read of each kind out at a time; with a thread for each
    // kind, a tool that hangs holds back no other kind's read.
    pool_.setMaxThreadCount(std::max(pool_.maxThreadCount(), kBackgroundKinds));

    auto* watch = new QTimer(this);
    watch->setInterval(kWatchPeriod);
    connect(watch, &QTimer::timeout, this, &QtRuntime::watchClock);
    watch->start();

#ifdef __APPLE__
    wakeObserver_ = std::make_unique<mac::WorkspaceObserver>(
        mac::WorkspaceObserver::Notice::didWake, [this] { woke(); });
#else
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));
#endif
}

QtRuntime::~QtRuntime() {
    {
        std::lock_guard lock(inbox_->mutex);
        inbox_->receiver = nullptr;
        inbox_->tasks.clear();
    }
    pool_.waitForDone();
}

Date QtRuntime::now() const {
    return clock_();
}

void QtRuntime::post(Task fn) {
    inbox_->push(std::move(fn));
}

std::shared_ptr<RepeatingTimer> QtRuntime::startRepeating(std::chrono::milliseconds period,
                                                          Task fn) {
    auto* timer = new QTimer(this);
    timer->setInterval(period);
    connect(timer, &QTimer::timeout, this, std::move(fn));
    timer->start();
    return std::make_shared<QtTimer>(period);
}

void QtRuntime::runInBackground(Task work, Task onMainThread) {
    auto* job = new Job(std::move(work), std::move(onMainThread), inbox_);
    releaseToWorker();
    pool_.start(job);
}

void QtRuntime::onWake(Task fn) {
    wakeHandlers_.push_back(std::move(fn));
}

void QtRuntime::waitForBackground() {
    pool_.waitForDone();
}

void QtRuntime::drain() {
    std::deque<Task> ready;
    {
        std::lock_guard lock(inbox_->mutex);
        ready.swap(inbox_->tasks);
    }
    for (auto& task : ready) task();
}

void QtRuntime::prepareForSleep(bool sleeping) {
    if (!sleeping) woke();
}

void QtRuntime::watchClock() {
    const Date current = now();
    if (current - lastWatch_ > kWatchPeriod + kJumpAsWake) woke();
    lastWatch_ = current;
}

void QtRuntime::woke() {
    const Date current = now();
    if (lastWake_ != Date() && current - lastWake_ < kSameWake && current >= lastWake_) return;
    lastWake_ = current;
    const auto handlers = wakeHandlers_;
    for (const auto& fn : handlers) fn();
}

}  // namespace orvel
