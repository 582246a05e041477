#pragma once

// Drawing the panel into a PNG file and printing what the expanded panel shows, without a
// desktop, for any machine.

#include <QSizeF>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/BatteryModel.h"
#include "platform/simulated/SimulatedMac.h"
#include "shell/panel/PanelState.h"

namespace orvel {

// The model of `backend` on the Qt runtime, made once the backend has started, once its
// first background reads (settings, sleep preventers, session, identity and, with `details`,
// one app sample) have handed back their results; each wait ends at `bound`. Needs the
// application object. With a journal, its history is read too (never written): the stored
// record and the chart's first samples.
std::shared_ptr<BatteryModel> settledModel(
    Backend backend, bool details, std::chrono::milliseconds bound = std::chrono::seconds(15),
    const std::filesystem::path& journal = {});

// Tells the user on stderr, as "orvel: TEXT".
void printError(const QString& text);

// "WxH" in points (an "x", "X" or "×" between two positive numbers).
std::optional<QSizeF> parsePanelSize(const QString& text);
// 394 × 406 compact, 1150 × 765 expanded.
QSizeF defaultPanelSize(bool expanded);

// Draws the panel content for `model` at `size` points, `theme` applied as in the panel.
bool renderPanel(const std::shared_ptr<BatteryModel>& model, bool expanded, OrvelTheme theme,
                 QSizeF size, const QString& file, double devicePixelRatio = 1);

// The status item's tool tip and the status text, the four tiles and every card of the wide
// dashboard (without a reading: the notice and the cards that need none), one
// "title<TAB>value" line per row.
std::string panelReport(const BatteryModel& model);

// The chart range named by its label ("30 мин", "24 ч", "7 дней").
std::optional<ChartRange> chartRangeFromLabel(const QString& text);

// Where the stored history comes from, and the chart range to draw.
struct HeadlessHistory {
    std::filesystem::path journal;
    std::optional<QString> range;
};

// "30m", "90s", "1h30m": a number and a unit (h, m or s) per part, up to a day; absent
// when the text is none of these.
std::optional<std::chrono::seconds> parseDuration(const QString& text);

// Where the drawn model comes from: given whether the details are shown, the model in the
// state to draw. Needs the application object.
using ModelSource = std::function<std::shared_ptr<BatteryModel>(bool details)>;

// The model of a simulated Mac after `duration` of simulated time, its details shown when
// asked; no stored history, so every sample is one it took. Needs the application object.
std::shared_ptr<BatteryModel> simulatedModel(SimulatedMac::Options options,
                                             std::chrono::seconds duration, bool details);

// `orvel --render MODE FILE [--theme T] [--size WxH] [--range R]` or `orvel --report`; the
// exit status. lastUse: the process ends after this, so tools still running are killed rather
// than waited for (and no tool runs in this process again).
int runHeadless(Backend backend, const std::optional<QString>& renderMode,
                const std::optional<QString>& renderFile, const std::optional<QString>& theme,
                const std::optional<QString>& size, bool report,
                const HeadlessHistory& history = {}, bool lastUse = false);
int runHeadless(const ModelSource& source, const std::optional<QString>& renderMode,
                const std::optional<QString>& renderFile, const std::optional<QString>& theme,
                const std::optional<QString>& size, bool report,
                const std::optional<QString>& range = std::nullopt, bool lastUse = false);

}  // namespace orvel
