// The menu-bar application. Options choose the machine it reads, or draw the panel without
// a desktop; they never change how the application behaves.

#include "model/BatteryModel.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/Machines.h"
#include "shell/EstimateTrace.h"
#include "shell/Headless.h"
#include "shell/MachineReadable.h"
#include "shell/QuitSignals.h"
#include "shell/SessionPlatform.h"
#include "shell/TrayApplication.h"

namespace {

using namespace orvel;

// Goes to stdout for --help and to stderr after an error in the arguments. parse() does not read
// it, so a new option has to be added in both places.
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

// What parse() found, as plain data. An empty optional means the option was not given, which is
// what the checks at the end of parse() test.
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
    // Starts after the program name.
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument whatever it looks like and moves i past it, so the loop does not
        // read it as an option: after --output, the word --apps is a file name. At the end of the
        // list it returns nothing and i stays.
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
            // Sets both flags, so later checks need to ask only about simulate.
            o.simulate = o.demo = true;
        } else if (a == "--machine") {
            if (!(o.machineDir = value("ПАПКА"))) return QStringLiteral("--machine: нужна папка");
        } else if (a == "--render") {
            // Both values are taken before either is checked; with only a mode given, the file is
            // the one missing.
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
            // The first of the two fills machineFormat, so a second one is refused, whichever it
            // is.
            if (o.machineFormat) return QStringLiteral("--json и --metrics нельзя указать вместе");
            o.machineFormat = a == "--json" ? MachineFormat::json : MachineFormat::metrics;
        } else if (a == "--apps") {
            o.apps = true;
        } else if (a == "--output") {
            if (!(o.output = value("файл"))) return QStringLiteral("--output: нужен файл");
        } else if (a == "--after") {
            const auto text = value("время");
            // A missing value and one that parseDuration() cannot read end in the same message.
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
    // The combinations are checked after the loop, so the order of the options does not matter.
    // The count of 3 is the program name, the option and its file, which leaves no room for
    // anything else.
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
    // An empty optional also differs from json, so --apps on its own is refused too.
    if (o.apps && o.machineFormat != MachineFormat::json)
        return QStringLiteral("--apps относится к --json");
    if (o.output && !o.machineFormat)
        return QStringLiteral("--output относится к --json и --metrics");
    // Only runWithoutDesktop() looks at o.after; a tray run would pass over it silently.
    // --plug-in-at has no such check, since it reaches the tray's simulation through
    // machineChoice().
    if (o.after && !o.renderMode && !o.report && !o.machineFormat)
        return QStringLiteral("--after относится к --render, --report, --json и --metrics");
    // The texts of --theme, --size and --range are not checked here; runHeadless() gets them as
    // typed.
    return std::nullopt;
}

// Used for the chosen machine and for the run ahead alike, so both simulate the same Mac from the
// same options.
SimulatedMac::Options simulation(const Options& o) {
    SimulatedMac::Options sim;
    if (o.demo) sim.plugCycle = std::chrono::seconds(90);
    sim.plugInAfter = o.plugInAt;
    return sim;
}

// parse() refuses --machine together with a simulation, so at most one of the two fields is set;
// with neither option both keep their defaults.
MachineChoice machineChoice(const Options& o) {
    MachineChoice choice;
    if (o.machineDir) choice.machineDir = o.machineDir->toStdString();
    if (o.simulate) choice.simulation = simulation(o);
    return choice;
}

bool hasDisplay() {
#ifdef Q_OS_LINUX
    // One of the two is enough. A variable that is set but empty counts as missing.
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return true;  // the window server of a logged-in user sets no variable
#endif
}

// Decides between runWithoutDesktop() and the tray. --after needs no mention, because parse()
// accepts it only along with one of these.
bool headless(const Options& o) {
    return o.renderMode || o.report || o.machineFormat;
}

// The toolkit's platform for the run: offscreen without a desktop (a run without one that
// needs one fails), else the session's own. An exit status when the run cannot go on.
std::optional<int> choosePlatform(const Options& o) {
    // Read before this function writes the variable itself. A platform the user named lets even a
    // tray run go on without a display variable.
    const bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (!hasDisplay() && !platformChosen) {
        if (!headless(o)) {
            printError(
                QStringLiteral("нет рабочего стола (DISPLAY и WAYLAND_DISPLAY не заданы); "
                               "без него работают --render, --report, --json и --metrics"));
            return 1;
        }
        // Reached only by a headless run with neither a display nor a platform of the user's
        // choosing; Qt's offscreen platform needs no window system.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#ifdef Q_OS_LINUX
    if (!headless(o))
        if (const auto platform = preferredPlatform(SessionEnvironment::current()))
            qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(*platform));
#endif
    return std::nullopt;
}

// A picture, the report or the machine-readable figures, of the simulated Mac run ahead or of
// the chosen machine.
int runWithoutDesktop(const Options& o) {
    // The json fallback only fills the field: the request is used solely where o.machineFormat is
    // set.
    const MachineReadableRequest request{o.machineFormat.value_or(MachineFormat::json), o.apps,
                                         o.output};
    if (o.after) {
        // Builds the simulated model when the runner calls it, and the runner says whether details
        // are wanted. The dereference of o.after holds because this branch has tested it.
        const auto source = [&](bool details) {
            return simulatedModel(simulation(o), *o.after, details);
        };
        if (o.machineFormat) return runMachineReadable(source, request, true);
        return runHeadless(source, o.renderMode, o.renderFile, o.theme, o.size, o.report, o.range,
                           true);
    }
    const MachineChoice choice = machineChoice(o);
    const ChosenMachine chosen = chooseMachine(choice);
    // No range goes along here, since parse() allows --range only with --render and refuses
    // --render together with a machine format.
    if (o.machineFormat)
        return runMachineReadable(chosen.backend, request,
                                  HeadlessHistory{journalFor(choice), std::nullopt}, true);
    return runHeadless(chosen.backend, o.renderMode, o.renderFile, o.theme, o.size, o.report,
                       HeadlessHistory{journalFor(choice), o.range}, true);
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    // Arguments are read before QApplication exists, so help, argument errors and the estimate
    // trace work without any display.
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    Options options;
    // An error wins over --help: with an unknown option beside it, the usage goes to stderr and
    // the status is 2.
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
    // Has to come before QApplication is constructed, which is when Qt reads QT_QPA_PLATFORM.
    if (const auto status = choosePlatform(options)) return *status;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setOrganizationName(QStringLiteral("Orvel"));
    // The application lives on in the tray; by default Qt would quit once its last window is
    // closed.
    QApplication::setQuitOnLastWindowClosed(false);

    // Made before the run starts, so that runInTray() can see a signal that came during startup
    // and skip the event loop. Being declared after app, it is destroyed before it.
    QuitSignals quitSignals;
    if (headless(options)) return runWithoutDesktop(options);
    return runInTray(machineChoice(options), quitSignals);
}
