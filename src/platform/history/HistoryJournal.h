#pragma once

// The power history on disk: a header and fixed-size records, each with its own checksum,
// appended one write at a time. A torn last record, a bad record or a foreign file costs
// only what it holds; one process writes (an exclusive lock beside the file), any may read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/StoredHistory.h"

namespace orvel {

struct JournalRead {
    enum class Status { missing, ok, foreign };
    Status status = Status::missing;
    StoredHistory history;          // kept records, oldest first, within their retention
    std::size_t records = 0;        // whole records in the file
    std::size_t dropped = 0;        // whole records that failed their checksum or made no sense
    std::uintmax_t wholeBytes = 0;  // the header and the whole records
    std::uintmax_t fileBytes = 0;
};

class HistoryJournal {
  public:
    static constexpr std::size_t headerSize = 16;
    static constexpr std::size_t recordSize = 24;
    // Beyond the retention a little slack is allowed before the file is compacted.
    static constexpr std::size_t maxSamples = 66528;  // 7 days at one per 10 s, plus a tenth
    static constexpr std::size_t maxCapacityPoints = 800;
    // Anything larger is not a journal of ours.
    static constexpr std::uintmax_t maxFileBytes = 4u << 20;

    // $XDG_STATE_HOME/orvel (an absolute one only), else ~/.local/state/orvel; empty when
    // neither is known.
    static std::filesystem::path stateDirectory();
    // The journal of one machine in `directory`: "history.journal" for this computer, else
    // "history-<key>.journal" with the key reduced to a hash when it is not a plain word.
    static std::filesystem::path pathFor(const std::filesystem::path& directory,
                                         std::string_view machineKey);

    // Reads without locking or repairing anything.
    static JournalRead read(const std::filesystem::path& path, Date now);
    // What a file of these bytes holds.
    static JournalRead parse(const std::string& bytes, Date now);

    // Takes the writer's lock and opens the journal for appending: a foreign file is set
    // aside as "<name>.bad", a torn tail is cut, expired or bad records are compacted away.
    // Null when another process holds the lock or the folder cannot be made.
    static std::unique_ptr<HistoryJournal> open(const std::filesystem::path& path, Date now);

    ~HistoryJournal();
    HistoryJournal(const HistoryJournal&) = delete;
    HistoryJournal& operator=(const HistoryJournal&) = delete;

    // What the file holds, as loaded at open and appended since.
    const StoredHistory& history() const { return history_; }
    const std::filesystem::path& path() const { return path_; }
    // Whether the file was set aside as foreign at open.
    bool setAside() const { return setAside_; }

    // False when the write failed (the record is then not in the file).
    bool append(const StoredSample& sample);
    bool append(const CapacityPoint& point);

    // What a compaction at `now` leaves of `history` (the oldest beyond the retention, and a
    // flood's surplus, go), and whether one is due: the writer's file and a reader's memory
    // follow the same rule.
    static void keepRetained(StoredHistory& history, Date now);
    static bool dueForCompaction(const StoredHistory& history, Date now);

    // Encodes one record (exposed for tests that damage files).
    static std::string encode(const StoredSample& sample);
    static std::string encode(const CapacityPoint& point);
    static std::string header();

  private:
    HistoryJournal(std::filesystem::path path, int lockFd);
    bool appendRecord(const std::string& record, Date now);
    // The file at the path is the one we hold open, as long as we left it.
    bool untouched() const;
    // Rewrites the file with what `history_` holds, within retention as of `now`.
    bool compact(Date now);
    bool needsCompaction(Date now) const;

    std::filesystem::path path_;
    int lockFd_ = -1;
    int fd_ = -1;
    std::uintmax_t bytes_ = 0;  // the file's length as we wrote it
    bool setAside_ = false;
    StoredHistory history_;
};

// CRC-32 (IEEE, zlib's) of a byte range.
std::uint32_t crc32(const void* data, std::size_t size);

}  // namespace orvel
