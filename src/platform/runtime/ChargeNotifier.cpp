/*
 * Turns battery readings into desktop bubbles over D-Bus. The alert objects decide what to show or
 * withdraw; apply and applyDevices carry that out on one slot per bubble, through send and
 * withdraw. Calls are asynchronous, so a slot is pending from send until the service's reply
 * brings its id, and a withdrawal asked for in between waits for that reply. The service's
 * NotificationClosed signal clears the ids of bubbles that went away by themselves.
 */
#include "platform/runtime/ChargeNotifier.h"

#include "sources/Text.h"

#include <algorithm>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace orvel {

// Goes through the configuration line by line and judges the levels only at the end, so the order
// of the keys does not matter; when a key is repeated, its last line counts.
ChargeLevels chargeLevelsFromDaemonConfig(std::string_view config) {
    std::optional<std::int64_t> low, critical;
    // Stays on unless the value is exactly "false", so a missing or oddly written setting still
    // lets the percentages count.
    bool byPercentage = true;
    bool inSection = false;
    Text::forEachLine(config, [&](std::string_view raw) {
        const std::string_view line = Text::trimSpacesAndTabs(raw);
        if (line.empty() || line.front() == '#') return;
        if (line.front() == '[') {
            // Each header decides anew: keys count only below an exact "[UPower]" and are ignored
            // again from the next other section on.
            inSection = line == "[UPower]";
            return;
        }
        const auto equals = line.find('=');
        if (!inSection || equals == std::string_view::npos) return;
        const auto key = Text::trimSpacesAndTabs(line.substr(0, equals));
        const auto value = Text::trimSpacesAndTabs(line.substr(equals + 1));
        if (key == "PercentageLow")
            low = Text::parseInt(value);
        else if (key == "PercentageCritical")
            critical = Text::parseInt(value);
        else if (key == "UsePercentageForPolicy")
            byPercentage = value != "false";
    });
    ChargeLevels levels;
    if (!byPercentage) return levels;
    // Only a sound pair is the daemon's: a critical level below a low one, both within 1–99.
    const std::int64_t l = low.value_or(levels.low), c = critical.value_or(levels.critical);
    // A missing level is filled from the defaults before the pair is judged. PercentageLow=30
    // alone gives 30 and 5; PercentageLow=4 alone meets the default critical 5, fails c < l, and
    // both defaults stay.
    if (c >= 1 && l <= 99 && c < l) levels = ChargeLevels{l, c};
    return levels;
}

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

QString iconFor(ChargeNotice notice) {
    switch (notice) {
        case ChargeNotice::low:
            return QStringLiteral("battery-low");
        case ChargeNotice::critical:
            return QStringLiteral("battery-caution");
        case ChargeNotice::charged:
            return QStringLiteral("battery-full-charged");
    }
    return {};
}

// The desktop's icon of the kind of device, where it has one.
QString iconFor(DeviceKind kind, DeviceNotice notice) {
    switch (kind) {
        case DeviceKind::mouse:
            return QStringLiteral("input-mouse");
        case DeviceKind::keyboard:
            return QStringLiteral("input-keyboard");
        case DeviceKind::gamingInput:
            return QStringLiteral("input-gaming");
        case DeviceKind::pen:
        case DeviceKind::tablet:
            return QStringLiteral("input-tablet");
        case DeviceKind::headset:
            return QStringLiteral("audio-headset");
        case DeviceKind::headphones:
            return QStringLiteral("audio-headphones");
        case DeviceKind::phone:
            return QStringLiteral("phone");
        // Kinds without an icon of their own show the battery icon that fits the urgency of the
        // notice.
        default:
            return iconFor(notice == DeviceNotice::critical ? ChargeNotice::critical
                                                            : ChargeNotice::low);
    }
}

}  // namespace

// The given levels apply to the machine's own battery only; devices are judged by the default
// ChargeLevels.
ChargeNotifier::ChargeNotifier(QDBusConnection bus, ChargeLevels levels,
                               std::function<bool()> enabled, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      alerts_(levels),
      enabled_(std::move(enabled)),
      deviceAlerts_(ChargeLevels{}) {
    // The slot is named by a string and looked up at run time, so a change to the name or
    // parameters of closed() must be repeated here; the compiler will not notice a mismatch.
    bus_.connect(service, objectPath, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(closed(uint, uint)));
}

void ChargeNotifier::apply(const std::optional<BatterySnapshot>& reading, bool heldAtLimit) {
    // Updated even while notices are switched off, so the alert state follows each reading and
    // withdrawals below still happen.
    const AlertActions actions = alerts_.update(reading, heldAtLimit);
    if (actions.withdrawWarnings) withdraw(warning_);
    if (actions.withdrawCharged) withdraw(charged_);
    if (!actions.show || !reading) return;
    // An empty enabled_ counts as yes.
    if (enabled_ && !enabled_()) return;
    // Low and critical share warning_, so the later of them takes over the earlier one's bubble.
    show(*actions.show == ChargeNotice::charged ? charged_ : warning_, *actions.show,
         reading->percent);
}

void ChargeNotifier::applyDevices(const std::vector<DeviceBattery>& devices) {
    for (const DeviceAlertAction& action : deviceAlerts_.update(devices)) {
        if (action.withdraw) {
            // Looked up with find, since operator[] would add an empty slot for a device that
            // never had a bubble.
            if (const auto it = devices_.find(action.id); it != devices_.end())
                withdraw(it->second);
        }
        if (!action.show || (enabled_ && !enabled_())) continue;
        const auto device = std::find_if(devices.begin(), devices.end(),
                                         [&](const DeviceBattery& d) { return d.id == action.id; });
        // The notice text needs the device's present data, so an action for an id that is not in
        // the list shows nothing.
        if (device == devices.end()) continue;
        // operator[] makes the slot on a device's first notice. send keeps a pointer to it, which
        // relies on std::map leaving its elements in place when others are added or removed.
        send(devices_[action.id], iconFor(device->kind, *action.show),
             deviceNoticeText(*action.show, *device), *action.show == DeviceNotice::critical);
    }
    // A device's bubble is forgotten once nothing of it is shown or on its way.
    std::erase_if(devices_,
                  [](const auto& entry) { return entry.second.id == 0 && !entry.second.pending; });
}

uint ChargeNotifier::deviceNoticeId(const std::string& device) const {
    const auto it = devices_.find(device);
    return it == devices_.end() ? 0 : it->second.id;
}

bool ChargeNotifier::waitingForService() const {
    if (warning_.pending || charged_.pending) return true;
    return std::any_of(devices_.begin(), devices_.end(),
                       [](const auto& entry) { return entry.second.pending; });
}

void ChargeNotifier::show(Shown& slot, ChargeNotice notice, std::int64_t percent) {
    send(slot, iconFor(notice), noticeText(notice, percent), notice == ChargeNotice::critical);
}

void ChargeNotifier::send(Shown& slot, const QString& icon, const ChargeNoticeText& text,
                          bool critical) {
    // The notification specification wants the urgency as a byte, hence uchar; a plain int would
    // travel as another D-Bus type.
    QVariantMap hints;
    // Critical stays until withdrawn; the others follow the service's own timeout.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(critical ? 2 : 1));
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("orvel"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Notify"));
    // The arguments must keep the order and D-Bus types of Notify. slot.id is the bubble to
    // replace, with 0 asking for a new one; the empty list means no action buttons, and -1 leaves
    // the timeout to the service.
    call << QStringLiteral("Orvel") << slot.id << icon << QString::fromStdString(text.summary)
         << QString::fromStdString(text.body) << QStringList() << hints << int(-1);
    slot.pending = true;
    // A new notice overrides a withdrawal still waiting from the one before.
    slot.withdrawn = false;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    Shown* target = &slot;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, target](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                target->pending = false;
                if (reply.isError()) return;
                target->id = reply.value();
                // The withdrawal put off by withdraw() is made now that the id is known; the flag
                // is cleared in the same step so that it acts once.
                if (std::exchange(target->withdrawn, false)) withdraw(*target);
            });
}

void ChargeNotifier::withdraw(Shown& slot) {
    // Until the reply comes there is no id to close the new bubble by, so only the wish is noted.
    if (slot.pending) {
        slot.withdrawn = true;
        return;
    }
    if (slot.id == 0) return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface,
                                                       QStringLiteral("CloseNotification"));
    call << slot.id;
    bus_.asyncCall(call);
    // Cleared without waiting for an answer: the next send then asks for a new bubble instead of
    // replacing the closed one.
    slot.id = 0;
}

void ChargeNotifier::closed(uint id, uint) {
    // Dismissed by the user or expired: nothing left to withdraw.
    if (warning_.id == id) warning_.id = 0;
    if (charged_.id == id) charged_.id = 0;
    // Only the id is reset here; the emptied entry itself is removed at the end of the next
    // applyDevices.
    for (auto& [device, shown] : devices_)
        if (shown.id == id) shown.id = 0;
}

}  // namespace orvel
