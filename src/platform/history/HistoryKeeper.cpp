#include "platform/history/HistoryKeeper.h"

#include <time.h>

#include <algorithm>
#include <utility>

namespace orvel {

std::int64_t localUtcOffset(Date date) {
    const time_t t = std::chrono::system_clock::to_time_t(date);
    struct tm local {};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

HistoryKeeper::HistoryKeeper(std::weak_ptr<BatteryModel> model, std::filesystem::path path)
    : model_(std::move(model)), path_(std::move(path)) {}

std::shared_ptr<HistoryKeeper> HistoryKeeper::start(const std::shared_ptr<BatteryModel>& model,
                                                    Runtime& runtime, std::filesystem::path path,
                                                    bool write) {
    std::shared_ptr<HistoryKeeper> keeper(new HistoryKeeper(model, path));
    struct Opened {
        std::unique_ptr<HistoryJournal> journal;
        StoredHistory history;
    };
    const Date now = runtime.now();
    std::weak_ptr<HistoryKeeper> weak = keeper;
    runtime.background(
        [path, write, now] {
            Opened o;
            if (write) o.journal = HistoryJournal::open(path, now);
            if (o.journal)
                o.history = o.journal->history();
            else
                o.history = HistoryJournal::read(path, now).history;
            return std::make_shared<Opened>(std::move(o));
        },
        [weak](std::shared_ptr<Opened> o) {
            if (auto self = weak.lock()) self->attach(std::move(o->journal), std::move(o->history));
        });
    return keeper;
}

void HistoryKeeper::attach(std::unique_ptr<HistoryJournal> journal, StoredHistory history) {
    auto model = model_.lock();
    if (!model) return;
    journal_ = std::move(journal);
    if (!journal_) memory_ = std::move(history);
    loaded_ = true;
    publish();
    std::weak_ptr<HistoryKeeper> weak = weak_from_this();
    // Both streams deliver the current value at once: samples taken while the journal
    // loaded are written now.
    subscriptions_.push_back(model->history.stream().sink([weak](const auto& h) {
        if (auto self = weak.lock()) self->historyChanged(h);
    }));
    subscriptions_.push_back(model->snap.stream().sink([weak](const BatterySnapshot& s) {
        if (auto self = weak.lock()) self->snapChanged(s);
    }));
}

void HistoryKeeper::publish() {
    auto model = model_.lock();
    if (!model) return;
    model->stored.set(
        std::make_shared<const StoredHistory>(journal_ ? journal_->history() : memory_));
}

void HistoryKeeper::historyChanged(const std::vector<PowerSample>& history) {
    auto model = model_.lock();
    if (!model || history.empty()) return;
    const auto& samples = journal_ ? journal_->history().samples : memory_.samples;
    const std::optional<Date> last =
        samples.empty() ? std::nullopt : std::optional<Date>(samples.back().date);
    // The history's power state is the snapshot's: it is emptied whenever that changes.
    const bool external = model->snap->externalConnected;
    bool added = false;
    for (const PowerSample& p : history) {
        if (last && !(*last < p.date)) continue;
        const StoredSample s{p.date, p.watts, p.percent, external};
        if (journal_) {
            added |= journal_->append(s);
        } else if (memory_.samples.empty() || memory_.samples.back().date < s.date) {
            memory_.samples.push_back(s);
            added = true;
        }
    }
    if (added) publish();
}

void HistoryKeeper::snapChanged(const BatterySnapshot& snap) {
    auto model = model_.lock();
    if (!model || !*model->available || snap.nominalCapacity <= 0) return;
    const Date now = *model->now;
    const auto& points = journal_ ? journal_->history().capacity : memory_.capacity;
    if (!points.empty() && !isNewDay(points.back().date, now, localUtcOffset(now))) return;
    const CapacityPoint point{now, snap.nominalCapacity, snap.designCapacity};
    bool added = false;
    if (journal_) {
        added = journal_->append(point);
    } else if (points.empty() || points.back().date < now) {
        memory_.capacity.push_back(point);
        added = true;
    }
    if (added) publish();
}

std::function<std::vector<PowerSample>(const Machine&)> journalPastSamples(
    std::filesystem::path path,
    std::function<std::optional<BatterySnapshot>(const Machine&)> battery,
    std::function<Date()> clock) {
    return [path = std::move(path), battery = std::move(battery),
            clock = std::move(clock)](const Machine& machine) {
        const auto reading = battery ? battery(machine) : std::nullopt;
        if (!reading) return std::vector<PowerSample>{};
        const Date now = clock();
        const JournalRead journal = HistoryJournal::read(path, now);
        return recentSamples(journal.history.samples, reading->externalConnected, now,
                             BatteryModel::historyWindow);
    };
}

std::vector<PowerSample> mergePastSamples(const std::vector<PowerSample>& first,
                                          const std::vector<PowerSample>& second, double gap) {
    std::vector<PowerSample> out = first;
    for (const PowerSample& s : second) {
        auto it = std::lower_bound(first.begin(), first.end(), s.date,
                                   [](const PowerSample& a, Date d) { return a.date < d; });
        const bool near = (it != first.end() && secondsBetween(s.date, it->date) <= gap) ||
                          (it != first.begin() && secondsBetween((it - 1)->date, s.date) <= gap);
        if (!near) out.push_back(s);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const PowerSample& a, const PowerSample& b) { return a.date < b.date; });
    return out;
}

}  // namespace orvel
