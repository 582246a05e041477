#pragma once

// Keeps the history journal in step with a model from outside it: loads the journal in the
// background, hands it to the model's `stored`, then appends each new power sample and a
// daily point of maximum capacity. The main thread only adds to the history in memory; the
// file is written, and compacted, on a worker.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "model/BatteryModel.h"
#include "platform/history/HistoryJournal.h"

namespace orvel {

// The journal read once at start for both that need it, the model's reader of earlier
// samples and the keeper: whichever asks first reads the file (blocking, so off the main
// thread), the other gets what it read.
class JournalLoad {
  public:
    // write: take the writer's lock and open the journal for appending (else, or when another
    // process holds the lock, only read it).
    JournalLoad(std::filesystem::path path, bool write);

    const std::filesystem::path& path() const { return path_; }
    // What the journal held at start; `now` dates the read if it happens now.
    StoredHistory history(Date now);
    struct Opened {
        std::unique_ptr<HistoryJournal> journal;  // null when only read
        StoredHistory history;
    };
    // The keeper's part: the open journal and what it held. Once.
    Opened open(Date now);

  private:
    void loadOnce(Date now);
    // Once both have what they asked for, the start's history is let go of.
    void forgetWhenTaken();

    std::mutex mutex_;
    std::filesystem::path path_;
    bool write_;
    bool loaded_ = false;
    bool historyTaken_ = false;
    bool opened_ = false;
    std::unique_ptr<HistoryJournal> journal_;
    StoredHistory history_;
};

class JournalWriter;

class HistoryKeeper : public std::enable_shared_from_this<HistoryKeeper> {
  public:
    // On the journal the model's reader of earlier samples loads too (withJournal); a load
    // that writes takes the writer's lock, else (a second process, or one that only draws)
    // the keeper only reads. `runtime` must outlive the keeper.
    static std::shared_ptr<HistoryKeeper> start(const std::shared_ptr<BatteryModel>& model,
                                                Runtime& runtime,
                                                std::shared_ptr<JournalLoad> load);
    // What is still waiting to be written is written (by the worker writing then, else here).
    ~HistoryKeeper();

    HistoryKeeper(const HistoryKeeper&) = delete;
    HistoryKeeper& operator=(const HistoryKeeper&) = delete;

    bool loaded() const { return loaded_; }
    // Whether this process holds the writer's lock.
    bool writing() const { return writer_ != nullptr; }

  private:
    HistoryKeeper(std::weak_ptr<BatteryModel> model, Runtime& runtime);
    void attach(std::unique_ptr<HistoryJournal> journal, StoredHistory history);
    void historyChanged(const std::vector<PowerSample>& history);
    void snapChanged(const BatterySnapshot& snap);
    // Drops what the journal's compaction drops, then hands the model the history.
    void publish(Date now);

    std::weak_ptr<BatteryModel> model_;
    Runtime& runtime_;
    std::shared_ptr<JournalWriter> writer_;  // null while loading and for a reader
    // What the model is shown: the journal's records as loaded, and those added since.
    StoredHistory memory_;
    bool loaded_ = false;
    std::vector<Subscription> subscriptions_;
};

// The model's reader of earlier samples from the journal: the samples of the power state
// `battery` reads now, within the model's window before `clock`'s now.
std::function<std::vector<PowerSample>()> journalPastSamples(
    std::shared_ptr<JournalLoad> load, std::function<std::optional<BatterySnapshot>()> battery,
    std::function<Date()> clock = [] { return std::chrono::system_clock::now(); });

// Earlier samples from two sources: all of `first`, and those of `second` that fall where
// `first` has none (no sample of `first` within `gap` seconds), oldest first.
std::vector<PowerSample> mergePastSamples(const std::vector<PowerSample>& first,
                                          const std::vector<PowerSample>& second, double gap = 30);

// The local time's offset from UTC at `date`, in seconds.
std::int64_t localUtcOffset(Date date);

}  // namespace orvel
