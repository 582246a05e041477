/*
 * Turns a request into a PNG picture of the panel, a text report, or both, and gives the exit
 * status. Options are checked first, so a bad one ends with status 2 before a model is made. A
 * source then supplies the model, either settled on the Qt runtime or carried through simulated
 * time, and the same model serves both the picture and the report. To settle, a wrapper around the
 * runtime counts the callbacks still due, and an event loop runs until that count is zero or the
 * time bound has passed.
 */
#include "shell/Headless.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <sstream>
#include <utility>

#include "cards/CardTable.h"
#include "cards/Summary.h"
#include "model/Fmt.h"
#include "platform/Machines.h"
#include "platform/history/HistoryKeeper.h"
#include "platform/runtime/QtRuntime.h"
#include "platform/simulated/SimulatedTime.h"
#include "shell/panel/OrvelPanel.h"
#include "shell/tray/StatusBattery.h"
#include "sources/Shell.h"
#include "ui/Hosting.h"

namespace orvel {

namespace {

// The Qt runtime, counting what it still owes the main thread: posted actions and
// background tasks whose results have not been handed back yet.
class SettlingRuntime : public Runtime {
  public:
    // Each queued closure holds its own reference to the counter, so one that runs after this
    // object is gone still has a valid number to lower.
    SettlingRuntime() : runtime_(std::make_shared<QtRuntime>()), owed_(std::make_shared<int>(0)) {}

    Date now() const override { return runtime_->now(); }
    void post(Task fn) override {
        // Counted before the handover, so the action is already owed when the next poll looks.
        ++*owed_;
        runtime_->post([owed = owed_, fn = std::move(fn)] {
            fn();
            // Lowered only after fn() returns. If fn posts another action, the count goes 1, 2, 1,
            // 0, so a chain of actions does not look finished between two links.
            --*owed;
        });
    }
    std::shared_ptr<RepeatingTimer> startRepeating(std::chrono::milliseconds period,
                                                   Task fn) override {
        // Not counted: a repeating timer has no last run, so counting it would hold settledModel
        // until its bound.
        return runtime_->startRepeating(period, std::move(fn));
    }
    void runInBackground(Task work, Task onMainThread) override {
        ++*owed_;
        // The count is a plain int without a lock, so it is lowered in the main-thread half and
        // not in the work itself.
        runtime_->runInBackground(std::move(work), [owed = owed_, then = std::move(onMainThread)] {
            then();
            --*owed;
        });
    }
    // Not counted either: a wake may not come at all.
    void onWake(Task fn) override { runtime_->onWake(std::move(fn)); }

    int owed() const { return *owed_; }

  private:
    std::shared_ptr<QtRuntime> runtime_;
    std::shared_ptr<int> owed_;
};

void printLine(std::ostringstream& out, const std::string& title, const std::string& value) {
    out << title << '\t' << value << '\n';
}

}  // namespace

void printError(const QString& text) {
    std::fprintf(stderr, "orvel: %s\n", text.toUtf8().constData());
}

// Waits twice, first for the backend to start and then for the runtime to owe nothing. Each wait
// has its own bound, so the default allows 15 s + 15 s = 30 s. Running out of time is not an error
// here: the model is returned as it then stands.
std::shared_ptr<BatteryModel> settledModel(Backend backend, bool details,
                                           std::chrono::milliseconds bound,
                                           const std::filesystem::path& journal) {
    // Runs the event loop until done(), for `bound` at most.
    const auto runUntil = [bound](const std::function<bool()>& done) {
        // A condition already met returns at once, without waiting for the first 10 ms tick.
        if (done()) return;
        QEventLoop loop;
        QTimer poll;
        QTimer limit;
        limit.setSingleShot(true);
        // Capturing by reference is fine because the loop and both timers are locals that end
        // together with this call.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
        // Quits whether or not done() holds, so callers cannot tell a timeout from success.
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start(10);
        limit.start(bound);
        loop.exec();
    };
    // The first reading is the sources' own, not the kernel's in the daemon's stead.
    if (const auto starting = backend.starting) runUntil([&starting] { return !starting(); });

    auto runtime = std::make_shared<SettlingRuntime>();
    // Stays null without a journal, and then no keeper is started. Otherwise the model's backend
    // and the keeper share this one load.
    const auto load = journal.empty() ? nullptr : std::make_shared<JournalLoad>(journal, false);
    auto model = BatteryModel::create(runtime, withJournal(std::move(backend), load));
    // Must come before the last wait, so that the app sample it brings about is waited for too.
    if (details) model->detailsVisible.set(true);
    // Declared outside the condition so that the keeper lives through the wait below.
    std::shared_ptr<HistoryKeeper> keeper;
    if (load) keeper = HistoryKeeper::start(model, *runtime, load);
    runUntil([&runtime] { return runtime->owed() == 0; });
    return model;
}

// Both numbers may have decimals and spaces around them: "1150 x 765.5" gives 1150 and 765.5. A
// sign or a missing number fails the pattern, while "0x300" matches it and is then refused by the
// range check. The limits 1 and 10000 themselves are accepted.
std::optional<QSizeF> parsePanelSize(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d+(?:\\.\\d+)?)\\s*[xX×]\\s*(\\d+(?:\\.\\d+)?)\\s*$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const double w = m.captured(1).toDouble();
    const double h = m.captured(2).toDouble();
    // Beyond any screen: refuse rather than allocate a huge picture.
    if (w < 1 || h < 1 || w > 10000 || h > 10000) return std::nullopt;
    return QSizeF(w, h);
}

QSizeF defaultPanelSize(bool expanded) {
    return expanded ? QSizeF(1150, 765) : compactPanelSize;
}

bool renderPanel(const std::shared_ptr<BatteryModel>& model, bool expanded, OrvelTheme theme,
                 QSizeF size, const QString& file, double devicePixelRatio) {
    // The view keeps a pointer to this state, so it must stay in scope until renderToPng returns.
    PanelState state;
    state.expanded.set(expanded);
    state.theme.set(theme);
    const ui::View view = orvelPanel(
                              state, [] {}, [] {})
                              .environmentObject(model);
    // orvelPanel sets a scheme only for a theme that names one, so the renderer is always given a
    // definite dark or light as well.
    const ui::ColorScheme scheme =
        resolvedScheme(theme) == ColorScheme::dark ? ui::ColorScheme::dark : ui::ColorScheme::light;
    return ui::renderToPng(view, size, file, devicePixelRatio, scheme);
}

std::optional<ChartRange> chartRangeFromLabel(const QString& text) {
    for (ChartRange range : allChartRanges) {
        const std::string_view label = rangeLabel(range);
        // Built with an explicit length, since a string_view need not end in a zero byte. The
        // match is exact: "24ч" without the space is not found.
        if (text == QString::fromUtf8(label.data(), qsizetype(label.size()))) return range;
    }
    return std::nullopt;
}

namespace {

// The stored history, once read: the span it covers and how many points it holds.
void printHistory(std::ostringstream& out, const BatteryModel& model) {
    // Null means no history was read, and then even the heading is left out. An empty history
    // still prints its heading, a dash and the counts.
    const SharedHistory stored = model.stored.get();
    if (!stored) return;
    out << "== История\n";
    // The first and last samples are taken as the ends of the period, which holds only while the
    // samples are in time order.
    const auto& samples = stored->samples;
    const Date now = model.now.get();
    if (samples.empty())
        printLine(out, "Период", "—");
    else
        printLine(out, "Период",
                  Fmt::time(samples.front().date, now, "") + " — " +
                      Fmt::time(samples.back().date, now, ""));
    printLine(out, "Точек", std::to_string(samples.size()));
    printLine(out, "Точек ёмкости", std::to_string(stored->capacity.size()));
}

// The cards in the order the dashboard of that layout shows them, row by row.
void printCards(std::ostringstream& out, const BatteryModel& model, cards::DashboardLayout layout) {
    for (const auto& row : cards::dashboardRows(layout))
        for (cards::CardKind kind : row)
            out << cards::formatListing(cards::cardEntry(kind).listing(model));
}

}  // namespace

// The tool tip line comes first in both cases; the history is printed only when there is a
// reading.
std::string panelReport(const BatteryModel& model) {
    std::ostringstream out;
    const StatusBattery status =
        StatusBattery::from(model.snap.get(), model.available.get(), model.chargeHeld());
    out << status.toolTip().toStdString() << '\n';
    if (model.available.get()) {
        out << cards::formatSummary(cards::summaryContent(model));
        printCards(out, model, cards::DashboardLayout::wide);
        printHistory(out, model);
    } else {
        out << noDataNotice.toStdString() << '\n';
        printCards(out, model, cards::DashboardLayout::withoutReading);
    }
    return out.str();
}

// One pattern checks the whole text and the other walks its parts: "1h30m" gives 3600 + 30 × 60 =
// 5400 s. Units may repeat or come in any order, "0s" is accepted, and "30" fails for want of a
// unit. "24h" passes, but "24h1s" goes over the limit.
std::optional<std::chrono::seconds> parseDuration(const QString& text) {
    // Six digits at most keep every part far from overflow, even 999999 hours in seconds.
    static const QRegularExpression whole(QStringLiteral("^(?:\\d{1,6}[hms])+$"));
    static const QRegularExpression part(QStringLiteral("(\\d+)([hms])"));
    if (!whole.match(text).hasMatch()) return std::nullopt;
    std::chrono::seconds total{0};
    for (auto it = part.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const std::chrono::seconds unit = m.captured(2) == "h"   ? std::chrono::hours(1)
                                          : m.captured(2) == "m" ? std::chrono::minutes(1)
                                                                 : std::chrono::seconds(1);
        total += m.captured(1).toLongLong() * unit;
        // Each simulated second costs work: a day is already far more than a picture needs.
        if (total > std::chrono::hours(24)) return std::nullopt;
    }
    return total;
}

// The start is set back by the duration, so 30 minutes asked for at 14:00 run from 13:30 to 14:00.
// The clock is cut to whole seconds first.
std::shared_ptr<BatteryModel> simulatedModel(SimulatedMac::Options options,
                                             std::chrono::seconds duration, bool details) {
    options.runTimer = false;
    // The simulated time ends now, so the times on the panel read as this machine's clock.
    options.start =
        std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) -
        duration;
    MachineChoice choice;
    choice.simulation = options;
    SimulatedTime time(chooseMachine(choice).simulated);
    time.pass(duration);
    if (details) time.showDetails();
    return time.model();
}

int runHeadless(Backend backend, const std::optional<QString>& renderMode,
                const std::optional<QString>& renderFile, const std::optional<QString>& theme,
                const std::optional<QString>& size, bool report, const HeadlessHistory& history,
                bool lastUse) {
    // Moves the backend out, so this source can give a model only once; the overload below calls
    // it a single time.
    const auto source = [&backend, &history](bool details) {
        return settledModel(std::move(backend), details, std::chrono::seconds(15), history.journal);
    };
    return runHeadless(source, renderMode, renderFile, theme, size, report, history.range, lastUse);
}

int runHeadless(const ModelSource& source, const std::optional<QString>& renderMode,
                const std::optional<QString>& renderFile, const std::optional<QString>& theme,
                const std::optional<QString>& size, bool report,
                const std::optional<QString>& rangeText, bool lastUse) {
    // Any mode other than "expanded" is drawn compact.
    const bool expanded = renderMode && *renderMode == QStringLiteral("expanded");
    std::optional<OrvelTheme> chosen;
    if (theme) {
        chosen = themeFromRawValue(*theme);
        if (!chosen) {
            printError(QStringLiteral("--theme: тема должна быть Тёмная, Светлая или Системная"));
            return 2;
        }
    }
    QSizeF panelSize = defaultPanelSize(expanded);
    if (size) {
        const auto parsed = parsePanelSize(*size);
        if (!parsed) {
            printError(QStringLiteral("--size: нужен размер ШxВ, например 1150x765"));
            return 2;
        }
        panelSize = *parsed;
    }
    std::optional<ChartRange> range;
    if (rangeText) {
        range = chartRangeFromLabel(*rangeText);
        if (!range) {
            printError(QStringLiteral("--range: период должен быть 30 мин, 24 ч или 7 дней"));
            return 2;
        }
    }
    if (renderMode && !renderFile) {
        printError(QStringLiteral("--render: нужен файл"));
        return 2;
    }

    ui::ensureFonts();
    // Details are asked for only when something will show them; a compact picture alone goes
    // without. The source must not return null.
    const auto model = source(expanded || report);
    if (range) model->chartRange.set(*range);

    // A picture that cannot be written sets status 1 but does not stop the report.
    int status = 0;
    if (renderMode) {
        const OrvelTheme applied = chosen.value_or(storedTheme());
        if (!renderPanel(model, expanded, applied, panelSize, *renderFile)) {
            printError(QStringLiteral("не удалось записать %1").arg(*renderFile));
            status = 1;
        }
    }
    if (report) {
        const std::string text = panelReport(*model);
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Flushed here so that the report is out before the tools are stopped.
        std::fflush(stdout);
    }
    // The model goes next, and its runtime waits for its workers: none may wait on a tool.
    if (lastUse) Shell::stopAll();
    return status;
}

}  // namespace orvel
