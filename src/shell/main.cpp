// The menu-bar application. Options choose the machine it reads, or draw the panel without
// a desktop; they never change how the application behaves.

#include "model/BatteryModel.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <QDBusConnection>
#include <QDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/Machines.h"
#include "platform/history/HistoryKeeper.h"
#include "platform/runtime/ChargeNotifier.h"
#include "platform/runtime/QtRuntime.h"
#include "platform/runtime/TextFile.h"
#include "shell/EstimateTrace.h"
#include "shell/Headless.h"
#include "shell/MachineReadable.h"
#include "shell/QuitSignals.h"
#include "shell/SessionPlatform.h"
#include "shell/SingleInstance.h"
#include "shell/panel/PanelState.h"
#include "shell/tray/QtDesktop.h"
#include "shell/tray/StatusController.h"
#include "shell/tray/TrayMenu.h"
#include "sources/Shell.h"

namespace {

using namespace orvel;

constexpr char usage[] =
    "Использование: orvel [машина] [--render compact|expanded ФАЙЛ.png [--theme ТЕМА] [--size "
    "ШxВ]]\n"
    "                      [--report | --json [--apps] | --metrics] [--output ФАЙЛ]\n"
    "                      [--after ВРЕМЯ [--plug-in-at ВРЕМЯ]]\n"
    "\n"
    "Без параметров Orvel работает в системном трее и читает аккумулятор этого компьютера.\n"
    "\n"
    "Машина:\n"
    "  --simulate         смоделированный MacBook\n"
    "  --demo             смоделированный MacBook, который время от времени подключают к сети\n"
    "  --machine ПАПКА    папка, которая изображает Mac (ioreg, sysctl, usr/bin, usr/sbin)\n"
    "\n"
    "Без рабочего стола:\n"
    "  --render compact|expanded ФАЙЛ.png   нарисовать панель в PNG-файл\n"
    "      --theme Тёмная|Светлая|Системная оформление (по умолчанию сохранённое)\n"
    "      --size ШxВ                       размер развёрнутой панели в точках\n"
    "      --range \"30 мин\"|\"24 ч\"|\"7 дней\" период графика развёрнутой панели\n"
    "  --report           вывести текстом то, что показывает развёрнутая панель\n"
    "  --json             то же одним объектом JSON для программ (ключи по-английски, единицы СИ)\n"
    "      --apps         с приложениями (ждёт замер в 2 с)\n"
    "  --metrics          текущие показатели в текстовом формате Prometheus\n"
    "  --output ФАЙЛ      записать --json или --metrics в файл, заменив его целиком\n"
    "  --after ВРЕМЯ      сначала прожить столько смоделированного времени (30m, 1h30m)\n"
    "                     на смоделированном MacBook, затем рисовать\n"
    "  --plug-in-at ВРЕМЯ смоделированный MacBook подключают к сети через ВРЕМЯ\n"
    "  --estimate-trace ФАЙЛ.csv  прогнать запись разряда через модель и вывести по строке\n"
    "                     на каждое её показание: время Unix и «Осталось» в минутах\n"
    "  --help             эта справка\n";

struct Options {
    bool help = false;
    bool simulate = false;
    bool demo = false;
    std::optional<QString> machineDir;
    std::optional<QString> renderMode;
    std::optional<QString> renderFile;
    std::optional<QString> theme;
    std::optional<QString> size;
    std::optional<QString> range;
    bool report = false;
    std::optional<MachineFormat> machineFormat;
    bool apps = false;
    std::optional<QString> output;
    std::optional<std::chrono::seconds> after;
    std::optional<std::chrono::seconds> plugInAt;
    std::optional<QString> estimateTrace;
};

// Reads the options; an error text when they make no sense.
std::optional<QString> parse(const QStringList& args, Options& o) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](const char* what) -> std::optional<QString> {
            if (i + 1 >= args.size()) return std::nullopt;
            (void)what;
            return args[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--simulate") {
            o.simulate = true;
        } else if (a == "--demo") {
            o.simulate = o.demo = true;
        } else if (a == "--machine") {
            if (!(o.machineDir = value("ПАПКА"))) return QStringLiteral("--machine: нужна папка");
        } else if (a == "--render") {
            o.renderMode = value("режим");
            o.renderFile = value("файл");
            if (!o.renderMode || !o.renderFile)
                return QStringLiteral("--render: нужны режим (compact или expanded) и файл");
            if (*o.renderMode != "compact" && *o.renderMode != "expanded")
                return QStringLiteral("--render: режим должен быть compact или expanded");
        } else if (a == "--theme") {
            if (!(o.theme = value("тема"))) return QStringLiteral("--theme: нужна тема");
        } else if (a == "--size") {
            if (!(o.size = value("размер"))) return QStringLiteral("--size: нужен размер ШxВ");
        } else if (a == "--range") {
            if (!(o.range = value("период"))) return QStringLiteral("--range: нужен период");
        } else if (a == "--report") {
            o.report = true;
        } else if (a == "--json" || a == "--metrics") {
            if (o.machineFormat) return QStringLiteral("--json и --metrics нельзя указать вместе");
            o.machineFormat = a == "--json" ? MachineFormat::json : MachineFormat::metrics;
        } else if (a == "--apps") {
            o.apps = true;
        } else if (a == "--output") {
            if (!(o.output = value("файл"))) return QStringLiteral("--output: нужен файл");
        } else if (a == "--after") {
            const auto text = value("время");
            if (!text || !(o.after = parseDuration(*text)))
                return QStringLiteral("--after: нужно время до суток, например 30m или 1h30m");
        } else if (a == "--plug-in-at") {
            const auto text = value("время");
            if (!text || !(o.plugInAt = parseDuration(*text)))
                return QStringLiteral("--plug-in-at: нужно время до суток, например 20m");
        } else if (a == "--estimate-trace") {
            if (!(o.estimateTrace = value("файл")))
                return QStringLiteral("--estimate-trace: нужен файл записи");
        } else {
            return QStringLiteral("неизвестный параметр: %1").arg(a);
        }
    }
    if (o.estimateTrace && args.size() != 3)
        return QStringLiteral("--estimate-trace не сочетается с другими параметрами");
    if (o.simulate && o.machineDir)
        return QStringLiteral("--simulate и --machine нельзя указать вместе");
    if ((o.theme || o.size || o.range) && !o.renderMode)
        return QStringLiteral("--theme, --size и --range относятся к --render");
    // Replayed and real machines show what was measured: only the simulation can run ahead.
    if ((o.after || o.plugInAt) && !o.simulate)
        return QStringLiteral("--after и --plug-in-at относятся к --simulate и --demo");
    if (o.machineFormat && (o.renderMode || o.report))
        return QStringLiteral("--json и --metrics не сочетаются с --render и --report");
    if (o.apps && o.machineFormat != MachineFormat::json)
        return QStringLiteral("--apps относится к --json");
    if (o.output && !o.machineFormat)
        return QStringLiteral("--output относится к --json и --metrics");
    if (o.after && !o.renderMode && !o.report && !o.machineFormat)
        return QStringLiteral("--after относится к --render, --report, --json и --metrics");
    return std::nullopt;
}

SimulatedMac::Options simulation(const Options& o) {
    SimulatedMac::Options sim;
    if (o.demo) sim.plugCycle = std::chrono::seconds(90);
    sim.plugInAfter = o.plugInAt;
    return sim;
}

MachineChoice machineChoice(const Options& o) {
    MachineChoice choice;
    if (o.machineDir) choice.machineDir = o.machineDir->toStdString();
    if (o.simulate) choice.simulation = simulation(o);
    return choice;
}

bool hasDisplay() {
#ifdef Q_OS_LINUX
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;  // the window server of a logged-in user sets no variable
#endif
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    Options options;
    if (auto error = parse(args, options)) {
        printError(*error);
        std::fputs(usage, stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (options.estimateTrace) return runEstimateTrace(options.estimateTrace->toStdString());

    const bool headless = options.renderMode || options.report || options.machineFormat;
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!hasDisplay() && !platformChosen) {
        if (!headless) {
            printError(
                QStringLiteral("нет рабочего стола (DISPLAY и WAYLAND_DISPLAY не заданы); "
                               "без него работают --render, --report, --json и --metrics"));
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#ifdef Q_OS_LINUX
    if (!headless)
        if (const auto platform = preferredPlatform(SessionEnvironment::current()))
            qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
#endif

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    QApplication::setQuitOnLastWindowClosed(false);

    QuitSignals quitSignals;
    const MachineReadableRequest machineRequest{options.machineFormat.value_or(MachineFormat::json),
                                                options.apps, options.output};
    if (options.after && options.machineFormat) {
        const auto source = [&](bool details) {
            return simulatedModel(simulation(options), *options.after, details);
        };
        return runMachineReadable(source, machineRequest, true);
    }
    if (options.after) {
        const auto source = [&](bool details) {
            return simulatedModel(simulation(options), *options.after, details);
        };
        return runHeadless(source, options.renderMode, options.renderFile, options.theme,
                           options.size, options.report, options.range, true);
    }

    const ChosenMachine chosen = chooseMachine(machineChoice(options));

    if (options.machineFormat)
        return runMachineReadable(chosen.backend, machineRequest,
                                  HeadlessHistory{journalFor(machineChoice(options)), std::nullopt},
                                  true);
    if (headless)
        return runHeadless(chosen.backend, options.renderMode, options.renderFile, options.theme,
                           options.size, options.report,
                           HeadlessHistory{journalFor(machineChoice(options)), options.range},
                           true);

    const QString instancePath = SingleInstance::serverPath();
    if (SingleInstance::askRunning(instancePath)) return 0;

    if (!QtDesktop::waitForSystemTray(3000))
        printError(QStringLiteral(
            "системный трей не найден: значок и панель показать негде, Orvel работает без них"));

    QtDesktop desktop;
    auto runtime = std::make_shared<QtRuntime>();
    const auto journal = std::make_shared<JournalLoad>(journalFor(machineChoice(options)), true);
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
    const Subscription notices = model->snap.stream().sink(
        [&notifier, weak = std::weak_ptr<BatteryModel>(model)](const BatterySnapshot& s) {
            const auto m = weak.lock();
            // Heard before the model keeps the reading: the limit is judged on this one.
            notifier.apply(m && *m->available ? std::optional<BatterySnapshot>(s) : std::nullopt,
                           m && chargeHeldAt(s, *m->chargeControl));
        });

    const std::weak_ptr<BatteryModel> weakModel = model;
    desktop.menu().onChargeLimit(
        [weakModel]() -> std::optional<cards::ChargeLimitSwitch> {
            const auto m = weakModel.lock();
            return m ? cards::chargeLimitSwitch(*m) : std::nullopt;
        },
        [weakModel](bool on, std::optional<std::int64_t> end) {
            if (const auto m = weakModel.lock()) m->setChargeLimit(on, end);
        });
    // Heard before the model keeps the change: the item is read again once it has. The menu
    // reads it anew each time it opens too.
    const Subscription limitItem =
        model->chargeControl.stream().sink([&desktop](const std::optional<ChargeControl>&) {
            QMetaObject::invokeMethod(
                &desktop.menu(), [&desktop] { desktop.menu().refresh(); }, Qt::QueuedConnection);
        });
    const Subscription deviceNotices = model->deviceBatteries.stream().sink(
        [&notifier](const DeviceBatteries& d) { notifier.applyDevices(d.peripherals); });

    SingleInstance instance;
    std::weak_ptr<StatusController> weak = controller;
    if (!instance.listen(instancePath, [weak] {
            if (auto c = weak.lock()) c->reopen();
        }))
        printError(QStringLiteral("сокет для повторного запуска недоступен (%1): повторный запуск "
                                  "не найдёт этот экземпляр и откроет второй")
                       .arg(instance.errorString()));
    desktop.onShowPanel([weak] {
        if (auto c = weak.lock()) c->reopen();
    });

    const int status = app.exec();
    // Nothing that is torn down from here on waits for a tool.
    Shell::stopAll();
    return status;
}
