/*
 * Gathers how a Linux desktop saves power and what keeps it awake, as text for display. Facts come
 * over D-Bus from the power profile daemon and logind, and from the desktop's own settings:
 * gsettings under GNOME, Plasma's configuration files under KDE. settings() collects them into
 * LinuxPowerFacts, where an empty field means unknown, and settingsRows words them, with a dash
 * where nothing is known. sleepPreventers() reads the inhibitor locks and reduces them to names.
 * No result is kept here between calls, so each one asks again and waits for the answers.
 */
#include "platform/linux/LinuxSystem.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariant>

#include <cstdlib>
#include <map>
#include <string_view>
#include <unordered_set>

#include "platform/runtime/BusService.h"
#include "platform/runtime/TextFile.h"
#include "sources/Shell.h"
#include "sources/Text.h"
#include "sources/Utf8.h"

namespace orvel::LinuxSystem {
namespace {

// The limit applies to each bus call, not to a whole read; readLogind alone makes four calls in
// turn, so waits can add up.
constexpr int busTimeoutMs = 2000;
constexpr char dash[] = "—";

// An action missing from the table is shown as it came, so a new one still appears, only
// untranslated.
std::string actionText(const std::string& action) {
    static const std::map<std::string, std::string, std::less<>> names{
        {"ignore", "Ничего"},
        {"poweroff", "Выключение"},
        {"reboot", "Перезагрузка"},
        {"halt", "Остановка"},
        {"kexec", "Перезагрузка"},
        {"suspend", "Сон"},
        {"sleep", "Сон"},
        {"hibernate", "Гибернация"},
        {"hybrid-sleep", "Гибридный сон"},
        {"suspend-then-hibernate", "Сон, затем гибернация"},
        {"lock", "Блокировка"},
    };
    const auto it = names.find(action);
    return it != names.end() ? it->second : action;
}

// Tells settingsRows whether logind's idle delay is also the delay until system sleep; powering
// off or locking does not count.
bool isSleepAction(std::string_view action) {
    return action == "suspend" || action == "sleep" || action == "hibernate" ||
           action == "hybrid-sleep" || action == "suspend-then-hibernate";
}

// A delay as the settings card shows one: whole minutes, "Никогда" for none.
std::string delayText(std::int64_t seconds) {
    // Zero stands for "never" throughout the facts, which is why the readers store 0 for a timer
    // that is switched off and leave the field empty for an unknown one. Under a minute the
    // seconds are shown; above that the nearest minute, so 89 s gives 1 and 90 s gives 2.
    if (seconds <= 0) return "Никогда";
    if (seconds < 60) return std::to_string(seconds) + " с";
    return std::to_string((seconds + 30) / 60) + " мин";
}

std::string profileText(const std::string& profile) {
    if (profile == "power-saver") return "Экономия энергии";
    if (profile == "balanced") return "Сбалансированный";
    if (profile == "performance") return "Производительность";
    return profile;
}

std::optional<std::int64_t> idleSeconds(std::optional<std::uint64_t> usec) {
    // Ten years is the ceiling: it also catches the largest 64-bit value, which systemd uses for
    // "infinity". Testing before the cast keeps the result within a signed number. A remainder
    // below one second is dropped.
    if (!usec || *usec > 10ull * 365 * 24 * 3600 * 1'000'000) return std::nullopt;
    return static_cast<std::int64_t>(*usec / 1'000'000);
}

// System bus

// A text another program gave, as Orvel shows one.
std::string outside(const QString& text) {
    // Cut before the conversion, so an oversized text from another program is not converted whole
    // just to be shortened afterwards.
    return Utf8::outsideText(text.left(8 * Utf8::outsideTextChars).toStdString());
}

QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return callAndWait(bus, message, busTimeoutMs);
}

// The standard Get call wraps its answer in a D-Bus variant, which is unwrapped here so that
// callers can test the real type. An error reply or one without arguments gives nullopt.
std::optional<QVariant> property(const QDBusConnection& bus, const QString& service,
                                 const QString& path, const QString& interface,
                                 const QString& name) {
    const QDBusMessage reply =
        call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant();
}

std::optional<std::string> stringProperty(const QDBusConnection& bus, const QString& service,
                                          const QString& path, const QString& interface,
                                          const QString& name) {
    const auto value = property(bus, service, path, interface, name);
    // Without the type test QVariant would turn a number into text, and an unexpected reply would
    // pass for a name.
    if (!value || value->metaType().id() != QMetaType::QString) return std::nullopt;
    return outside(value->toString());
}

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");

std::optional<std::string> readPowerProfile(const QDBusConnection& bus) {
    // The daemon's newer name first; older releases answer only to the first one they had.
    const std::pair<const char*, const char*> names[] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
    };
    // The service name is passed as the interface name too, since both daemons use the same string
    // for the two. The first one to give a string wins; the second is asked only when the first
    // gives none.
    for (const auto& [service, path] : names)
        if (auto profile =
                stringProperty(bus, service, path, service, QStringLiteral("ActiveProfile")))
            return profile;
    return std::nullopt;
}

void readLogind(const QDBusConnection& bus, LinuxPowerFacts& facts) {
    facts.idleAction =
        stringProperty(bus, login1, login1Path, login1Manager, QStringLiteral("IdleAction"));
    // The delay is accepted only as an unsigned 64-bit number. With another type the field stays
    // empty and the rows show the action without a delay.
    if (const auto delay =
            property(bus, login1, login1Path, login1Manager, QStringLiteral("IdleActionUSec"));
        delay && delay->metaType().id() == QMetaType::ULongLong)
        facts.idleActionUsec = delay->toULongLong();
    facts.lidSwitchAction =
        stringProperty(bus, login1, login1Path, login1Manager, QStringLiteral("HandleLidSwitch"));
    // Unlike the values above, this is a method rather than a property, so it is called directly
    // and its first argument is the answer.
    const QDBusMessage reply =
        call(bus, login1, login1Path, login1Manager, QStringLiteral("CanHibernate"));
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        facts.canHibernate = outside(reply.arguments().first().toString());
}

// Desktops

bool desktopIs(std::string_view name) {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktops) return false;
    std::string_view list = desktops;
    // The variable is a colon-separated list and entries are compared whole, with case:
    // "ubuntu:GNOME" matches "GNOME", while "GNOME-Classic" alone does not. For the last entry
    // find gives npos, and substr then takes all that remains.
    while (!list.empty()) {
        const auto end = list.find(':');
        if (list.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

std::optional<std::int64_t> gsettingsNumber(const char* schema, const char* key) {
    // "uint32 300" or "300".
    const auto out =
        Shell::run("/usr/bin/gsettings", {"get", schema, key}, std::chrono::seconds(5));
    if (!out) return std::nullopt;
    std::string_view value = Text::trimSpacesAndTabs(trimmedView(*out));
    // Keeps what follows the last space, which removes a type prefix if there is one; a bare
    // number passes unchanged.
    if (const auto space = value.rfind(' '); space != std::string_view::npos)
        value.remove_prefix(space + 1);
    return Text::parseInt(value);
}

void readGnomeSettings(LinuxPowerFacts& facts) {
    facts.screenOffSeconds = gsettingsNumber("org.gnome.desktop.session", "idle-delay");
    const std::string type = trimmed(Shell::run("/usr/bin/gsettings",
                                                {"get", "org.gnome.settings-daemon.plugins.power",
                                                 "sleep-inactive-battery-type"},
                                                std::chrono::seconds(5))
                                         .value_or(""));
    // gsettings prints strings in single quotes, so the quotes are part of the comparison.
    // "Nothing" is stored as 0 and shown as never, whatever timeout is configured. When the
    // command gives no output the field stays empty, and settingsRows falls back to logind's idle
    // action.
    if (type == "'nothing'") {
        facts.idleSuspendSeconds = 0;
    } else if (!type.empty()) {
        facts.idleSuspendSeconds = gsettingsNumber("org.gnome.settings-daemon.plugins.power",
                                                   "sleep-inactive-battery-timeout");
    }
}

using IniGroups =
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;

// Groups by their whole header line ("[Battery][Display]"), keys as written.
IniGroups readIni(const std::string& path) {
    // A file that cannot be read gives no groups, the same as one without settings. Entries before
    // the first header go under an empty group name, and a repeated key keeps its last value.
    IniGroups groups;
    const auto text = readTextFile(path, 256 * 1024);
    if (!text) return groups;
    std::string group;
    Text::forEachLine(*text, [&](std::string_view raw) {
        const std::string_view line = trimmedView(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') return;
        if (line.front() == '[') {
            group = std::string(line);
            return;
        }
        // Splits at the first equals sign, so any further ones stay in the value. The spaces
        // around both parts are trimmed.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return;
        groups[group][std::string(trimmedView(line.substr(0, equals)))] =
            std::string(trimmedView(line.substr(equals + 1)));
    });
    return groups;
}

// A missing group and a missing key both give nullopt, so callers need not tell them apart.
std::optional<std::int64_t> iniNumber(const IniGroups& groups, std::string_view group,
                                      std::string_view key) {
    const auto g = groups.find(group);
    if (g == groups.end()) return std::nullopt;
    const auto k = g->second.find(key);
    if (k == g->second.end()) return std::nullopt;
    return Text::parseInt(k->second);
}

}  // namespace

void readPlasmaPowerSettings(const std::string& configHome, LinuxPowerFacts& facts) {
    // Plasma 6 keeps only what the user changed, in seconds.
    const IniGroups current = readIni(configHome + "/powerdevilrc");
    // A negative timeout is stored as 0, which the rows show as never.
    if (auto s = iniNumber(current, "[Battery][Display]", "TurnOffDisplayIdleTimeoutSec"))
        facts.screenOffSeconds = *s < 0 ? 0 : *s;
    // Action 0 means no suspend at all, so it takes precedence over a timeout that may still be in
    // the file. Any other action, or none, lets the timeout decide.
    if (auto action = iniNumber(current, "[Battery][SuspendAndShutdown]", "AutoSuspendAction");
        action && *action == 0)
        facts.idleSuspendSeconds = 0;
    else if (auto s =
                 iniNumber(current, "[Battery][SuspendAndShutdown]", "AutoSuspendIdleTimeoutSec"))
        facts.idleSuspendSeconds = *s;
    // One fact found is enough to leave the older file alone, so values of the two generations are
    // not mixed.
    if (facts.screenOffSeconds || facts.idleSuspendSeconds) return;

    // Plasma 5: the screen's delay in seconds, the suspend's in milliseconds.
    const IniGroups older = readIni(configHome + "/powermanagementprofilesrc");
    if (auto s = iniNumber(older, "[Battery][DPMSControl]", "idleTime"))
        facts.screenOffSeconds = *s;
    // Turned into the seconds used by the facts: 600000 becomes 600.
    if (auto ms = iniNumber(older, "[Battery][SuspendSession]", "idleTime"))
        facts.idleSuspendSeconds = *ms / 1000;
}

std::vector<PowerSetting> settingsRows(const LinuxPowerFacts& f) {
    // Formats a known fact and gives the dash for an empty one, so the formatters never see a
    // missing value.
    auto value = [](const auto& fact, auto format) -> std::string {
        return fact ? format(*fact) : std::string(dash);
    };
    std::string systemSleep = dash;
    // The desktop's own suspend timer comes first, and logind's idle action is consulted only
    // without it. An action that is not a kind of sleep, or a sleep whose delay is missing or
    // beyond the ceiling of idleSeconds, leaves the dash.
    if (f.idleSuspendSeconds) {
        systemSleep = delayText(*f.idleSuspendSeconds);
    } else if (f.idleAction && *f.idleAction == "ignore") {
        systemSleep = "Никогда";
    } else if (f.idleAction && isSleepAction(*f.idleAction)) {
        if (const auto s = idleSeconds(f.idleActionUsec)) systemSleep = delayText(*s);
    }
    std::string idle = dash;
    if (f.idleAction) {
        idle = actionText(*f.idleAction);
        const auto s = idleSeconds(f.idleActionUsec);
        // The delay is added only when something will happen after it: "suspend" with 1800000000
        // µs reads "Сон через 30 мин". With "ignore", or a zero or unknown delay, the action
        // stands alone.
        if (*f.idleAction != "ignore" && s && *s > 0) idle += " через " + delayText(*s);
    }
    return {
        {"lowpowermode", "Режим энергосбережения",
         value(f.powerProfile,
               [](const std::string& p) { return p == "power-saver" ? "Вкл" : "Выкл"; })},
        {"powerprofile", "Профиль питания", value(f.powerProfile, profileText)},
        {"displaysleep", "Сон дисплея", value(f.screenOffSeconds, delayText)},
        {"sleep", "Сон системы", systemSleep},
        {"idleaction", "При бездействии", idle},
        {"lidswitch", "Крышка на батарее", value(f.lidSwitchAction, actionText)},
        {"hibernate", "Гибернация",
         value(f.canHibernate,
               [](const std::string& can) -> std::string {
                   // Every other answer, such as logind's "no" and "na", counts as unavailable.
                   if (can == "yes") return "Доступна";
                   if (can == "challenge") return "С подтверждением";
                   return "Недоступна";
               })},
    };
}

// Only "block" locks count, because a "delay" lock merely postpones sleep for a moment. Names keep
// the order in which they first appear, and locks without an owner's name are left out.
std::vector<std::string> preventerNames(const std::vector<Inhibitor>& inhibitors) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const auto& lock : inhibitors) {
        if (lock.mode != "block" || lock.who.empty()) continue;
        bool blocksSleep = false;
        std::string_view what = lock.what;
        while (!what.empty()) {
            const auto end = what.find(':');
            const auto kind = what.substr(0, end);
            // Kinds are compared whole: "shutdown:sleep" counts through its second entry, while
            // "handle-lid-switch" does not count at all.
            blocksSleep = blocksSleep || kind == "sleep" || kind == "idle";
            if (end == std::string_view::npos) break;
            what.remove_prefix(end + 1);
        }
        if (!blocksSleep) continue;
        // insert reports whether the name is new, so a program holding several locks is listed
        // once.
        if (seen.insert(lock.who).second) names.push_back(lock.who);
    }
    return names;
}

LinuxPowerFacts readPowerFacts(const QDBusConnection& systemBus) {
    LinuxPowerFacts facts;
    facts.powerProfile = readPowerProfile(systemBus);
    readLogind(systemBus, facts);
    // The display and suspend delays are read only under these two desktops; elsewhere they stay
    // empty, and the sleep row relies on logind alone.
    if (desktopIs("GNOME")) {
        readGnomeSettings(facts);
    } else if (desktopIs("KDE")) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        // An unset or empty variable means the default ~/.config; with no home either, the Plasma
        // files are not read.
        if (config && *config)
            readPlasmaPowerSettings(config, facts);
        else if (home && *home)
            readPlasmaPowerSettings(std::string(home) + "/.config", facts);
    }
    return facts;
}

std::optional<std::vector<Inhibitor>> readInhibitors(const QDBusConnection& systemBus,
                                                     const QDBusConnection& session) {
    std::vector<Inhibitor> locks;
    const QDBusMessage reply =
        call(systemBus, login1, login1Path, login1Manager, QStringLiteral("ListInhibitors"));
    // Without logind's answer nobody can be said to hold the machine awake, nor anybody not.
    if (reply.type() != QDBusMessage::ReplyMessage ||
        reply.signature() != QLatin1String("a(ssssuu)"))
        return std::nullopt;
    {
        // The signature tested above is what makes this unpacking valid: an array of structures
        // with four strings and two unsigned numbers. The fields have to be extracted in exactly
        // that order, even the reason, uid and pid, which are not kept.
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString what, who, why, mode;
            uint uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            locks.push_back({outside(what), outside(who), outside(mode)});
        }
        list.endArray();
    }

    // GNOME's session manager holds one logind lock for all its apps; its own list names them.
    if (!desktopIs("GNOME")) return locks;
    const QString manager = QStringLiteral("org.gnome.SessionManager");
    QDBusMessage list =
        QDBusMessage::createMethodCall(manager, QStringLiteral("/org/gnome/SessionManager"),
                                       manager, QStringLiteral("GetInhibitors"));
    const QDBusMessage paths = callAndWait(session, list, busTimeoutMs);
    // Failing here loses only GNOME's app names; logind's locks are already a valid answer, so
    // they are returned instead of nullopt.
    if (paths.type() != QDBusMessage::ReplyMessage || paths.arguments().isEmpty()) return locks;
    const QDBusArgument array = paths.arguments().first().value<QDBusArgument>();
    QList<QDBusObjectPath> objects;
    array >> objects;
    const QString inhibitor = QStringLiteral("org.gnome.SessionManager.Inhibitor");
    for (const auto& object : objects) {
        // Each question is a separate call, and an app may drop its inhibitor in between. A failed
        // call gives an invalid QVariant, which reads as 0 or as an empty string, so failed flags
        // skip the entry and a failed name is later left out by preventerNames.
        auto ask = [&](const char* method) {
            QDBusMessage m = QDBusMessage::createMethodCall(manager, object.path(), inhibitor,
                                                            QString::fromLatin1(method));
            const QDBusMessage r = callAndWait(session, m, busTimeoutMs);
            return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty()
                       ? r.arguments().first()
                       : QVariant();
        };
        const uint flags = ask("GetFlags").toUInt();
        // 4: suspend, 8: idle.
        if (!(flags & (4u | 8u))) continue;
        std::string app = outside(ask("GetAppId").toString());
        constexpr std::string_view suffix = ".desktop";
        // "player.desktop" becomes "player". The length must exceed the suffix, so an id of just
        // ".desktop" is not cut down to nothing.
        if (app.size() > suffix.size() &&
            app.compare(app.size() - suffix.size(), suffix.size(), suffix) == 0)
            app.resize(app.size() - suffix.size());
        // Recorded as a blocking sleep lock for either flag, since preventerNames would filter out
        // anything else.
        locks.push_back({"sleep", app, "block"});
    }
    return locks;
}

}  // namespace orvel::LinuxSystem

namespace orvel::LinuxSystem {

std::vector<PowerSetting> settings() {
    return settingsRows(readPowerFacts(QDBusConnection::systemBus()));
}

std::optional<std::vector<std::string>> sleepPreventers() {
    const auto locks = readInhibitors(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    // Keeps "could not be asked" (nullopt) apart from "nothing prevents sleep" (an empty list).
    if (!locks) return std::nullopt;
    return preventerNames(*locks);
}

}  // namespace orvel::LinuxSystem
