/*
 * Checks the sleep watch against a mocked logind on a private message bus, so neither a real
 * daemon nor a real sleep is involved. The first test plays one sleep and one wake by having the
 * mock emit the signal, then compares the watch's own view of its lock with the mock's list of
 * holders. Signals are delivered through Qt's event loop, so each emitted one is followed by a
 * bounded wait that pumps the loop. The second test builds the same watch on a bus where nobody
 * owns the logind name.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>

#include "PrivateBus.h"
#include "platform/linux/LinuxSleepWatch.h"

namespace orvel {
namespace {

using test::PrivateBus;

// Qt keeps references to argc and argv for the life of the application object, so all of them are
// static and outlive both tests.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Who holds a delay lock on sleep right now.
QStringList delayHolders(const QDBusConnection& bus) {
    const QDBusMessage reply = bus.call(
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "ListInhibitors"));
    QStringList who;
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, name, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // The extraction order has to match the structure on the wire: four strings, then two
        // unsigned integers.
        list >> what >> name >> why >> mode >> uid >> pid;
        list.endStructure();
        if (mode == "delay") who << name;
    }
    list.endArray();
    return who;
}

// Pumps events in slices of at most 50 ms for about 5 seconds. The condition is evaluated once
// more at the end, so one that comes true in the last slice still counts.
template <class Condition>
bool processEventsUntil(Condition done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

TEST(LinuxSleepWatch, NotesTheChargeThenLetsTheSleepGoAndTakesTheLockAgainAfterWaking) {
    application();
    PrivateBus bus;
    ASSERT_TRUE(bus.startTemplate("logind", "org.freedesktop.login1"));
    QDBusConnection system =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "sleep-watch");

    int before = 0, after = 0;
    LinuxSleepWatch watch(
        system, [&] { ++before; }, [&] { ++after; });
    ASSERT_TRUE(watch.holdsDelayLock());
    EXPECT_EQ(delayHolders(system), QStringList{"Orvel"});

    auto emitSleep = [&](const char* sleeping) {
        bus.call({"--dest", "org.freedesktop.login1", "--object-path", "/org/freedesktop/login1",
                  "--method", "org.freedesktop.DBus.Mock.EmitSignal",
                  "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                  std::string("[<") + sleeping + ">]"});
    };
    emitSleep("true");
    ASSERT_TRUE(processEventsUntil([&] { return before == 1; }));
    EXPECT_FALSE(watch.holdsDelayLock());
    // The mock drops the holder in its own process and its own time, so this is polled, while the
    // watch's own state is checked at once.
    EXPECT_TRUE(processEventsUntil([&] { return delayHolders(system).isEmpty(); }));

    emitSleep("false");
    ASSERT_TRUE(processEventsUntil([&] { return after == 1; }));
    EXPECT_TRUE(watch.holdsDelayLock());
    EXPECT_EQ(delayHolders(system), QStringList{"Orvel"});
    // Waking must not run the before-sleep callback a second time.
    EXPECT_EQ(before, 1);
}

TEST(LinuxSleepWatch, WithoutLogindItHoldsNothingAndDoesNotFail) {
    application();
    PrivateBus bus;
    QDBusConnection system =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "no-logind");
    LinuxSleepWatch watch(
        system, [] {}, [] {});
    EXPECT_FALSE(watch.holdsDelayLock());
}

}  // namespace
}  // namespace orvel
