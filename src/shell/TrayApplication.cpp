#include "shell/TrayApplication.h"

#include <QApplication>
#include <QDBusConnection>

#include <filesystem>
#include <memory>
#include <optional>

#include "cards/Content.h"
#include "platform/history/HistoryKeeper.h"
#include "platform/runtime/ChargeNotifier.h"
#include "platform/runtime/QtRuntime.h"
#include "platform/runtime/TextFile.h"
#include "shell/Headless.h"
#include "shell/QuitSignals.h"
#include "shell/SingleInstance.h"
#include "shell/panel/PanelState.h"
#include "shell/tray/QtDesktop.h"
#include "shell/tray/StatusController.h"
#include "shell/tray/TrayMenu.h"
#include "sources/Shell.h"

namespace orvel {

namespace {

// Whether this launch goes on: false when another one runs (it was asked to show its panel,
// or holds the name without answering). A launch that cannot claim the name at all runs on.
bool claimInstance(SingleInstance& instance, int& status) {
    switch (instance.claim(SingleInstance::serverPath())) {
        case SingleInstance::Launch::claimed:
            return true;
        case SingleInstance::Launch::handedOver:
            status = 0;
            return false;
        case SingleInstance::Launch::silent:
            printError(QStringLiteral("Orvel уже запущен, но не отвечает (%1)")
                           .arg(instance.errorString()));
            status = 1;
            return false;
        case SingleInstance::Launch::unclaimed:
            printError(QStringLiteral("сокет для повторного запуска недоступен (%1): повторный "
                                      "запуск не найдёт этот экземпляр и откроет второй")
                           .arg(instance.errorString()));
            return true;
    }
    return true;
}

// Charge notices for each reading while there is one, at the power daemon's levels.
Subscription sendChargeNotices(ChargeNotifier& notifier,
                               const std::shared_ptr<BatteryModel>& model) {
    return model->snap.stream().sink(
        [&notifier, weak = std::weak_ptr<BatteryModel>(model)](const BatterySnapshot& s) {
            const auto m = weak.lock();
            // Heard before the model keeps the reading: the limit is judged on this one.
            notifier.apply(m && *m->available ? std::optional<BatterySnapshot>(s) : std::nullopt,
                           m && chargeHeldAt(s, *m->chargeControl));
        });
}

// The tray menu's charge-limit items, read from the model and read again when the limit
// changes (the menu reads them anew each time it opens too).
Subscription offerChargeLimit(QtDesktop& desktop, const std::shared_ptr<BatteryModel>& model) {
    const std::weak_ptr<BatteryModel> weak = model;
    desktop.menu().onChargeLimit(
        [weak]() -> std::optional<cards::ChargeLimitSwitch> {
            const auto m = weak.lock();
            return m ? cards::chargeLimitSwitch(*m) : std::nullopt;
        },
        [weak](bool on, std::optional<std::int64_t> end) {
            if (const auto m = weak.lock()) m->setChargeLimit(on, end);
        });
    // Heard before the model keeps the change: the item is read again once it has.
    return model->chargeControl.stream().sink([&desktop](const std::optional<ChargeControl>&) {
        QMetaObject::invokeMethod(
            &desktop.menu(), [&desktop] { desktop.menu().refresh(); }, Qt::QueuedConnection);
    });
}

}  // namespace

int runInTray(const MachineChoice& choice, const QuitSignals& quitSignals) {
    // Before anything else: a second launch must not start daemons' clients or take locks of
    // the session only to leave.
    SingleInstance instance;
    if (int status = 0; !claimInstance(instance, status)) return status;

    const ChosenMachine chosen = chooseMachine(choice);
    if (!QtDesktop::waitForSystemTray(3000))
        printError(QStringLiteral(
            "системный трей не найден: значок и панель показать негде, Orvel работает без них"));

    QtDesktop desktop;
    auto runtime = std::make_shared<QtRuntime>();
    const auto journal = std::make_shared<JournalLoad>(journalFor(choice), true);
    std::shared_ptr<StatusController> controller = StatusController::create(
        desktop, std::make_unique<PanelState>(),
        [&] { return BatteryModel::create(runtime, withJournal(chosen.backend, journal)); });
    controller->launch();

    std::shared_ptr<BatteryModel> model = controller->model().shared_from_this();
    const std::shared_ptr<HistoryKeeper> keeper = HistoryKeeper::start(model, *runtime, journal);
    ChargeNotifier notifier(QDBusConnection::sessionBus(),
                            chargeLevelsFromDaemonConfig(
                                readTextFile("/etc/UPower/UPower.conf", 64 * 1024).value_or("")),
                            notificationsEnabled);
    const Subscription notices = sendChargeNotices(notifier, model);
    const Subscription deviceNotices = model->deviceBatteries.stream().sink(
        [&notifier](const DeviceBatteries& d) { notifier.applyDevices(d.peripherals); });
    const Subscription limitItems = offerChargeLimit(desktop, model);

    std::weak_ptr<StatusController> weak = controller;
    const auto reopen = [weak] {
        if (auto c = weak.lock()) c->reopen();
    };
    // Requests that came while the application started are taken now.
    instance.serve(reopen);
    desktop.onShowPanel(reopen);

    // A signal that came while the application started found no event loop to end.
    const int status = quitSignals.caught() ? 0 : QApplication::exec();
    // Nothing that is torn down from here on waits for a tool.
    Shell::stopAll();
    return status;
}

}  // namespace orvel
