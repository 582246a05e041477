#include "platform/history/HistoryKeeper.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

namespace orvel {

std::int64_t localUtcOffset(Date date) {
    const time_t t = std::chrono::system_clock::to_time_t(date);
    struct tm local {};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

JournalLoad::JournalLoad(std::filesystem::path path, bool write)
    : path_(std::move(path)), write_(write) {}

void JournalLoad::loadOnce(Date now) {
    if (loaded_) return;
    loaded_ = true;
    if (write_) journal_ = HistoryJournal::open(path_, now);
    history_ = journal_ ? journal_->history() : HistoryJournal::read(path_, now).history;
}

void JournalLoad::forgetWhenTaken() {
    if (historyTaken_ && opened_) history_ = StoredHistory();
}

StoredHistory JournalLoad::history(Date now) {
    std::lock_guard lock(mutex_);
    loadOnce(now);
    StoredHistory out = history_;
    historyTaken_ = true;
    forgetWhenTaken();
    return out;
}

JournalLoad::Opened JournalLoad::open(Date now) {
    std::lock_guard lock(mutex_);
    loadOnce(now);
    Opened out{std::move(journal_), history_};
    opened_ = true;
    forgetWhenTaken();
    return out;
}

// Writes the journal on a worker, one drain at a time, in the order the records came: a
// record that comes while a drain writes (or compacts the file) waits and goes in after, so
// a compaction never loses or splits one. Only the running drain touches the journal, or
// finish() when none runs.
class JournalWriter : public std::enable_shared_from_this<JournalWriter> {
  public:
    using Record = std::variant<StoredSample, CapacityPoint>;

    JournalWriter(std::unique_ptr<HistoryJournal> journal, Runtime& runtime)
        : runtime_(runtime), journal_(std::move(journal)) {}

    void write(const Record& record) {
        std::lock_guard lock(mutex_);
        queue_.push_back(record);
        if (scheduled_ || finishing_) return;
        scheduled_ = true;
        runtime_.runInBackground([self = shared_from_this()] { self->drain(); }, [] {});
    }

    // Writes what waits and closes the journal, here or at the end of the running drain.
    void finish() {
        std::lock_guard lock(mutex_);
        finishing_ = true;
        if (draining_) return;
        writeAll(queue_);
        queue_.clear();
        journal_.reset();
    }

  private:
    void drain() {
        std::unique_lock lock(mutex_);
        draining_ = true;
        while (!queue_.empty() && journal_) {
            std::vector<Record> batch;
            batch.swap(queue_);
            lock.unlock();
            writeAll(batch);
            lock.lock();
        }
        draining_ = false;
        scheduled_ = false;
        if (finishing_) journal_.reset();
    }

    void writeAll(const std::vector<Record>& records) {
        if (!journal_) return;
        // A failed write leaves the record out of the file; the next compaction does not
        // bring it back, as before.
        for (const Record& r : records)
            std::visit([this](const auto& x) { journal_->append(x); }, r);
    }

    Runtime& runtime_;
    std::mutex mutex_;
    std::vector<Record> queue_;
    bool scheduled_ = false;  // a drain is started or waits for a worker
    bool draining_ = false;
    bool finishing_ = false;
    std::unique_ptr<HistoryJournal> journal_;
};

HistoryKeeper::HistoryKeeper(std::weak_ptr<BatteryModel> model, Runtime& runtime)
    : model_(std::move(model)), runtime_(runtime) {}

HistoryKeeper::~HistoryKeeper() {
    if (writer_) writer_->finish();
}

std::shared_ptr<HistoryKeeper> HistoryKeeper::start(const std::shared_ptr<BatteryModel>& model,
                                                    Runtime& runtime,
                                                    std::shared_ptr<JournalLoad> load) {
    std::shared_ptr<HistoryKeeper> keeper(new HistoryKeeper(model, runtime));
    const Date now = runtime.now();
    std::weak_ptr<HistoryKeeper> weak = keeper;
    runtime.background(
        [load = std::move(load), now] {
            auto opened = std::make_shared<JournalLoad::Opened>(load->open(now));
            // The journal adds to its own copy on the worker, the keeper to this one on the
            // main thread; sharing one would make the second to add copy it all.
            opened->history = opened->history.detached();
            return opened;
        },
        [weak](std::shared_ptr<JournalLoad::Opened> opened) {
            if (auto self = weak.lock())
                self->attach(std::move(opened->journal), std::move(opened->history));
        });
    return keeper;
}

void HistoryKeeper::attach(std::unique_ptr<HistoryJournal> journal, StoredHistory history) {
    auto model = model_.lock();
    if (!model) return;
    if (journal) writer_ = std::make_shared<JournalWriter>(std::move(journal), runtime_);
    memory_ = std::move(history);
    loaded_ = true;
    publish(runtime_.now());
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

void HistoryKeeper::publish(Date now) {
    auto model = model_.lock();
    if (!model) return;
    if (HistoryJournal::dueForCompaction(memory_, now)) HistoryJournal::keepRetained(memory_, now);
    // A copy shares the samples: nothing is copied however long the history.
    model->stored.set(std::make_shared<const StoredHistory>(memory_));
}

void HistoryKeeper::historyChanged(const std::vector<PowerSample>& history) {
    auto model = model_.lock();
    if (!model || history.empty()) return;
    auto& samples = memory_.samples;
    // The history's power state is the snapshot's: it is emptied whenever that changes.
    const bool external = model->snap->externalConnected;
    auto next = history.begin();
    if (!samples.empty())
        next = std::upper_bound(history.begin(), history.end(), samples.back().date,
                                [](Date d, const PowerSample& p) { return d < p.date; });
    bool added = false;
    for (; next != history.end(); ++next) {
        const StoredSample s{next->date, next->watts, next->percent, external};
        // In date order, as the journal keeps them; a figure it cannot store is left out.
        if (!std::isfinite(s.watts)) continue;
        if (!samples.empty() && !(samples.back().date < s.date)) continue;
        samples.push_back(s);
        if (writer_) writer_->write(s);
        added = true;
    }
    if (added) publish(samples.back().date);
}

void HistoryKeeper::snapChanged(const BatterySnapshot& snap) {
    auto model = model_.lock();
    if (!model || !*model->available || snap.nominalCapacity <= 0) return;
    const Date now = *model->now;
    auto& points = memory_.capacity;
    if (!points.empty() &&
        (!isNewDay(points.back().date, now, localUtcOffset(now)) || !(points.back().date < now)))
        return;
    const CapacityPoint point{now, snap.nominalCapacity, snap.designCapacity};
    points.push_back(point);
    if (writer_) writer_->write(point);
    publish(now);
}

std::function<std::vector<PowerSample>()> journalPastSamples(
    std::shared_ptr<JournalLoad> load, std::function<std::optional<BatterySnapshot>()> battery,
    std::function<Date()> clock) {
    return [load = std::move(load), battery = std::move(battery), clock = std::move(clock)] {
        const Date now = clock();
        const StoredHistory stored = load->history(now);
        const auto reading = battery ? battery() : std::nullopt;
        if (!reading) return std::vector<PowerSample>{};
        return recentSamples(stored.samples, reading->externalConnected, now,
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
