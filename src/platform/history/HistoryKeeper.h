#pragma once

// Keeps the history journal in step with a model from outside it: loads the journal in the
// background, hands it to the model's `stored`, then appends each new power sample and a
// daily point of maximum capacity.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/BatteryModel.h"
#include "platform/history/HistoryJournal.h"

namespace orvel {

class HistoryKeeper : public std::enable_shared_from_this<HistoryKeeper> {
  public:
    // write: take the writer's lock (a second process, or one that only draws, reads).
    static std::shared_ptr<HistoryKeeper> start(const std::shared_ptr<BatteryModel>& model,
                                                Runtime& runtime, std::filesystem::path path,
                                                bool write);

    HistoryKeeper(const HistoryKeeper&) = delete;
    HistoryKeeper& operator=(const HistoryKeeper&) = delete;

    bool loaded() const { return loaded_; }
    // Whether this process holds the writer's lock.
    bool writing() const { return journal_ != nullptr; }

  private:
    HistoryKeeper(std::weak_ptr<BatteryModel> model, std::filesystem::path path);
    void attach(std::unique_ptr<HistoryJournal> journal, StoredHistory history);
    void historyChanged(const std::vector<PowerSample>& history);
    void snapChanged(const BatterySnapshot& snap);
    void publish();

    std::weak_ptr<BatteryModel> model_;
    std::filesystem::path path_;
    std::unique_ptr<HistoryJournal> journal_;
    // What a process without the lock has seen (the writer's is in the journal).
    StoredHistory memory_;
    bool loaded_ = false;
    std::vector<Subscription> subscriptions_;
};

// The model's reader of earlier samples from the journal at `path`: the samples of the
// power state `battery` reads now, within the model's window before `clock`'s now.
std::function<std::vector<PowerSample>(const Machine&)> journalPastSamples(
    std::filesystem::path path,
    std::function<std::optional<BatterySnapshot>(const Machine&)> battery,
    std::function<Date()> clock = [] { return std::chrono::system_clock::now(); });

// Earlier samples from two sources: all of `first`, and those of `second` that fall where
// `first` has none (no sample of `first` within `gap` seconds), oldest first.
std::vector<PowerSample> mergePastSamples(const std::vector<PowerSample>& first,
                                          const std::vector<PowerSample>& second, double gap = 30);

// The local time's offset from UTC at `date`, in seconds.
std::int64_t localUtcOffset(Date date);

}  // namespace orvel
