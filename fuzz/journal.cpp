// Any bytes as a history journal: reading never fails, keeps only sound records in date
// order within their retention, and what it keeps reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/history/HistoryJournal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvel;
    const Date now = Date(std::chrono::seconds(1'800'000'000));
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // Half the other inputs behind a valid header, so the records themselves get exercised.
    if (size > 0 && (data[0] & 1) && bytes.rfind(HistoryJournal::header(), 0) != 0)
        bytes = HistoryJournal::header() + bytes.substr(1);

    const JournalRead r = HistoryJournal::parse(bytes, now);
    const auto& samples = r.history.samples;
    const auto& capacity = r.history.capacity;
    if (r.status != JournalRead::Status::ok && (!samples.empty() || !capacity.empty()))
        std::abort();
    if (samples.size() + capacity.size() + r.dropped > r.records) std::abort();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (i > 0 && samples[i].date < samples[i - 1].date) std::abort();
        if (samples[i].percent < 0 || samples[i].percent > 100) std::abort();
        if (secondsBetween(samples[i].date, now) > sampleRetention) std::abort();
    }
    for (const auto& p : capacity)
        if (p.maxCapacity <= 0) std::abort();

    std::string again = HistoryJournal::header();
    for (const auto& p : capacity) again += HistoryJournal::encode(p);
    for (const auto& s : samples) again += HistoryJournal::encode(s);
    const JournalRead back = HistoryJournal::parse(again, now);
    if (back.dropped != 0 || back.history != r.history) std::abort();
    return 0;
}
