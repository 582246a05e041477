/*
 * Keeps power samples and capacity points in one append-only binary file and mirrors them in
 * memory. Reading goes from read() through parse() to decode(), which keeps the good records still
 * within retention. Writing starts at open(), which takes a lock, loads the file and repairs it;
 * each append() then writes a record to the file before adding it to history_. compact() rewrites
 * the file from history_ whenever it is damaged, changed by others or overgrown. bytes_ holds the
 * expected length of the file, and appends rely on it to notice foreign changes.
 */
#include "platform/history/HistoryJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include <zlib.h>

#include "platform/runtime/TextFile.h"

namespace orvel {

namespace {

constexpr char magic[8] = {'O', 'R', 'V', 'L', 'H', 'I', 'S', 'T'};
constexpr std::uint32_t version = 1;
constexpr std::uint8_t sampleKind = 1;
constexpr std::uint8_t capacityKind = 2;
// How far ahead of the clock a record may stand (a clock set back a little).
constexpr double futureSlack = 120;
// Expired or surplus records are tolerated this long (an hour of samples) before the file
// is compacted, so a compaction is followed by an hour of plain appends.
constexpr double expirySlack = 3600;
// Applies to both series: compaction falls due at 66889 samples or at 1161 capacity points.
constexpr std::size_t surplusSlack = 360;

// Least significant byte first, whatever the machine's own order. It overwrites bytes in place, so
// the caller must have made `out` long enough.
void put32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char((v >> (8 * i)) & 0xff);
}
void put64(std::string& out, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = char((v >> (8 * i)) & 0xff);
}
std::uint32_t get32(const unsigned char* p) {
    std::uint32_t v = 0;
    // Widened before the shift: a plain byte would become a signed int, and shifting it by 24
    // could reach the sign bit.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(p[i]) << (8 * i);
    return v;
}
std::uint64_t get64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

// Anything finer than a millisecond is cut off, so a date read back can be slightly earlier than
// the one appended.
std::int64_t millis(Date d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count();
}
Date fromMillis(std::int64_t ms) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(ms)));
}

// Adds one record to `out`.
void putRecord(std::string& out, Date date, std::uint32_t a, std::uint32_t b, std::uint8_t kind,
               std::uint8_t flags) {
    // Layout by offset: date 0, a 8, b 12, kind 16, flags 17, two zero bytes 18, checksum 20.
    // decode() refuses a record whose two spare bytes are not zero.
    const std::size_t at = out.size();
    out.resize(at + HistoryJournal::recordSize, '\0');
    put64(out, at, std::uint64_t(millis(date)));
    put32(out, at + 8, a);
    put32(out, at + 12, b);
    out[at + 16] = char(kind);
    out[at + 17] = char(flags);
    // Comes last because it covers the 20 bytes before it, the spare ones included.
    put32(out, at + 20, crc32(out.data() + at, 20));
}

std::uint32_t floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}
float bitsFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Decodes what follows the header; sorts by date when a clock moved backwards.
void decode(const std::string& bytes, Date now, JournalRead& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // The division leaves out a torn tail: 74 bytes give (74 - 16) / 24 = 2 records and wholeBytes
    // 64, so the last 10 bytes are ignored here and cut in open().
    const std::size_t count =
        (bytes.size() - HistoryJournal::headerSize) / HistoryJournal::recordSize;
    out.records = count;
    out.wholeBytes = HistoryJournal::headerSize + count * HistoryJournal::recordSize;
    bool sorted = true;
    std::vector<StoredSample> samples;
    std::vector<CapacityPoint> points;
    samples.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* r = p + HistoryJournal::headerSize + i * HistoryJournal::recordSize;
        // Records have a fixed size, so a bad one is stepped over and the next is still found at
        // its place.
        if (get32(r + 20) != crc32(r, 20) || r[18] != 0 || r[19] != 0) {
            ++out.dropped;
            continue;
        }
        // A time no journal of ours wrote, and beyond what the clock's nanoseconds can hold.
        constexpr std::int64_t earliestMillis = 946'684'800'000;  // 2000-01-01
        constexpr std::int64_t latestMillis = 7'258'118'400'000;  // 2200-01-01
        // Signed, so that a set top bit gives a negative time, which the range check refuses.
        const auto ms = std::int64_t(get64(r));
        if (ms < earliestMillis || ms > latestMillis) {
            ++out.dropped;
            continue;
        }
        const Date date = fromMillis(ms);
        const double age = secondsBetween(date, now);
        const std::uint8_t kind = r[16];
        if (kind == sampleKind) {
            const double watts = bitsFloat(get32(r + 8));
            const auto percent = std::int32_t(get32(r + 12));
            if (!std::isfinite(watts) || percent < 0 || percent > 100 || r[17] > 1) {
                ++out.dropped;
                continue;
            }
            // Not counted as dropped, since the record is sound. open() still notices it, because
            // fewer records are kept than were read. A sample 100 seconds ahead of the clock
            // stays, one 130 seconds ahead does not.
            if (age > sampleRetention || age < -futureSlack) continue;
            // Dates are compared within one series only: compact() writes all points before all
            // samples, so the file as a whole need not be in date order.
            if (!samples.empty() && date < samples.back().date) sorted = false;
            samples.push_back(StoredSample{date, watts, percent, r[17] == 1});
        } else if (kind == capacityKind) {
            const auto max = std::int32_t(get32(r + 8));
            const auto design = std::int32_t(get32(r + 12));
            if (max <= 0 || design < 0 || r[17] != 0) {
                ++out.dropped;
                continue;
            }
            if (age > capacityRetention || age < -futureSlack) continue;
            if (!points.empty() && date < points.back().date) sorted = false;
            points.push_back(CapacityPoint{date, max, design});
        } else {
            ++out.dropped;
        }
    }
    if (!sorted) {
        // The sort is stable, so records with equal dates keep their order in the file.
        auto byDate = [](const auto& a, const auto& b) { return a.date < b.date; };
        std::stable_sort(samples.begin(), samples.end(), byDate);
        std::stable_sort(points.begin(), points.end(), byDate);
    }
    out.history.samples = SharedLog<StoredSample>(samples);
    out.history.capacity = SharedLog<CapacityPoint>(points);
}

bool looksLikeOurHeader(const std::string& bytes) {
    const std::string ours = HistoryJournal::header();
    // Compares only as much as there is, so an empty file matches too and counts as a journal not
    // yet begun.
    const std::size_t n = std::min(bytes.size(), ours.size());
    return bytes.compare(0, n, ours, 0, n) == 0;
}

// The product wraps modulo 2^64, as unsigned arithmetic does. The result becomes part of a file
// name, so a change here would leave existing journals under names that pathFor() no longer gives.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The folder is ours to write in: the folder itself (a link to one is not), owned by us, and
// closed to others once we have seen it. A folder of someone else's is only read.
bool ownStateFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // The owner is checked before the mode is touched. A folder of ours with mode 0755 has 055
    // left after the mask and is set to 0700; one that is already 0700 is left alone.
    const bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                      ((info.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return ours;
}

}  // namespace

std::uint32_t crc32(const void* data, std::size_t size) {
    return std::uint32_t(::crc32_z(0, static_cast<const Bytef*>(data), size));
}

// Eight magic bytes, then the version at 8 and the record size at 12. parse() compares all 16, so
// changing any of them turns existing files into foreign ones, which open() sets aside.
std::string HistoryJournal::header() {
    std::string out(headerSize, '\0');
    std::memcpy(out.data(), magic, 8);
    put32(out, 8, version);
    put32(out, 12, std::uint32_t(recordSize));
    return out;
}

namespace {

// Watts are narrowed to a float, so they come back with less precision. The percentage is clamped
// to the range decode() accepts: 104 is stored as 100.
void putSample(std::string& out, const StoredSample& s) {
    putRecord(out, s.date, floatBits(float(s.watts)),
              std::uint32_t(std::int32_t(std::clamp<std::int64_t>(s.percent, 0, 100))), sampleKind,
              s.externalConnected ? 1 : 0);
}

// Capacities are clamped to 0..INT32_MAX, so a negative design capacity is stored as 0. A maximum
// of 0 would be refused by decode(); append() turns such a point away beforehand.
void putPoint(std::string& out, const CapacityPoint& p) {
    auto clamp32 = [](std::int64_t v) {
        return std::uint32_t(std::int32_t(std::clamp<std::int64_t>(v, 0, INT32_MAX)));
    };
    putRecord(out, p.date, clamp32(p.maxCapacity), clamp32(p.designCapacity), capacityKind, 0);
}

}  // namespace

std::string HistoryJournal::encode(const StoredSample& s) {
    std::string out;
    putSample(out, s);
    return out;
}

std::string HistoryJournal::encode(const CapacityPoint& p) {
    std::string out;
    putPoint(out, p);
    return out;
}

std::filesystem::path HistoryJournal::stateDirectory() {
    // A relative XDG_STATE_HOME is invalid and ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::filesystem::path(state) / "orvel";
    // HOME too must be absolute, or the journal's place would depend on the working directory.
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "state" / "orvel";
    return {};
}

std::filesystem::path HistoryJournal::pathFor(const std::filesystem::path& directory,
                                              std::string_view machineKey) {
    if (directory.empty()) return {};
    if (machineKey.empty()) return directory / "history.journal";
    // Only these characters go into the name unchanged, so a slash or dot in a key cannot lead out
    // of the directory. "ab-12" gives history-ab-12.journal, while "AB" is hashed for its
    // capitals.
    const bool plain = std::all_of(machineKey.begin(), machineKey.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (plain && machineKey.size() <= 32)
        return directory / ("history-" + std::string(machineKey) + ".journal");
    // Sixteen hex digits and the closing null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", (unsigned long long)fnv1a(machineKey));
    return directory / ("history-" + std::string(hex) + ".journal");
}

JournalRead HistoryJournal::read(const std::filesystem::path& path, Date now) {
    JournalRead out;
    if (path.empty()) return out;
    // Like every reader: a FIFO or device in the journal's place must not hold the caller up.
    const int fd = openRegularFile(path.c_str(), O_NOFOLLOW);
    if (fd < 0) {
        // Only a file that does not exist stays `missing`. Other failures count as foreign, so
        // open() moves what stands there out of the way.
        if (errno != ENOENT) out.status = JournalRead::Status::foreign;
        return out;
    }
    struct stat st {};
    std::string bytes;
    const bool sized = ::fstat(fd, &st) == 0 && std::uintmax_t(st.st_size) <= maxFileBytes;
    // One byte past the cap tells a file that grew since fstat from one that did not.
    const bool read = sized && appendFileContent(fd, maxFileBytes + 1, bytes);
    ::close(fd);
    if (!read || bytes.size() > maxFileBytes) {
        out.status = JournalRead::Status::foreign;
        out.fileBytes = std::max<std::uintmax_t>(std::uintmax_t(st.st_size), bytes.size());
        return out;
    }
    return parse(bytes, now);
}

// Checks the size first, then the header, and only then decodes, as decode() relies on a complete
// header. The size limit is tested here as well because callers may pass bytes that did not come
// through read().
JournalRead HistoryJournal::parse(const std::string& bytes, Date now) {
    JournalRead out;
    out.fileBytes = bytes.size();
    if (bytes.size() > maxFileBytes) {
        out.status = JournalRead::Status::foreign;
        return out;
    }
    // A file holding just "ORVLH" is missing, as it begins like our header; five other bytes make
    // it foreign.
    if (bytes.size() < headerSize) {
        // Cut while its header was being written: nothing was in it yet.
        out.status =
            looksLikeOurHeader(bytes) ? JournalRead::Status::missing : JournalRead::Status::foreign;
        return out;
    }
    if (bytes.compare(0, headerSize, header()) != 0) {
        out.status = JournalRead::Status::foreign;
        return out;
    }
    out.status = JournalRead::Status::ok;
    decode(bytes, now, out);
    return out;
}

HistoryJournal::HistoryJournal(std::filesystem::path path, int lockFd)
    : path_(std::move(path)), lockFd_(lockFd) {}

HistoryJournal::~HistoryJournal() {
    if (fd_ >= 0) ::close(fd_);
    if (lockFd_ >= 0) ::close(lockFd_);  // releases the lock
}

std::unique_ptr<HistoryJournal> HistoryJournal::open(const std::filesystem::path& path, Date now) {
    if (path.empty()) return nullptr;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return nullptr;
    if (!ownStateFolder(path.parent_path())) return nullptr;

    // The lock is on a file of its own, so it holds on while compact() replaces and reopens the
    // journal. It is taken before the journal is read, so that no other writer holding it can
    // change the file between reading and repair.
    const std::string lockPath = path.string() + ".lock";
    const int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) return nullptr;
    // Does not wait: a second writer gets null at once.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockFd);
        return nullptr;
    }
    // From here the object owns lockFd, and each early return below releases the lock through the
    // destructor.
    std::unique_ptr<HistoryJournal> journal(new HistoryJournal(path, lockFd));

    JournalRead loaded = read(path, now);
    if (loaded.status == JournalRead::Status::foreign) {
        // An earlier ".bad" file is replaced. If the rename fails the file is removed instead. The
        // emptied `loaded` then counts as not clean, so compact() writes a new journal.
        std::filesystem::rename(path, path.string() + ".bad", ec);
        if (ec) std::filesystem::remove(path, ec);
        journal->setAside_ = true;
        loaded = JournalRead{};
    }
    journal->history_ = std::move(loaded.history);
    // The count catches expired records, which are not in `dropped`: 100 read and 98 kept means a
    // rewrite. A missing file is not clean either, which is how a new journal gets its header.
    const bool clean =
        loaded.status == JournalRead::Status::ok && loaded.dropped == 0 &&
        journal->history_.samples.size() + journal->history_.capacity.size() == loaded.records;
    if (!clean) {
        if (!journal->compact(now)) return nullptr;
        return journal;
    }
    journal->fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (journal->fd_ < 0) return nullptr;
    // A record torn by a crash would shift every later one.
    if (loaded.fileBytes != loaded.wholeBytes &&
        ::ftruncate(journal->fd_, off_t(loaded.wholeBytes)) != 0)
        return nullptr;
    // From now on untouched() compares the file's length with this, so it must be the length after
    // the cut.
    journal->bytes_ = loaded.wholeBytes;
    // read() has already left out expired records as of the same `now`, so only a surplus in
    // number can make this true.
    if (journal->needsCompaction(now) && !journal->compact(now)) return nullptr;
    return journal;
}

bool HistoryJournal::needsCompaction(Date now) const {
    return dueForCompaction(history_, now);
}

bool HistoryJournal::dueForCompaction(const StoredHistory& history, Date now) {
    const auto& s = history.samples;
    const auto& c = history.capacity;
    if (s.size() > maxSamples + surplusSlack || c.size() > maxCapacityPoints + surplusSlack)
        return true;
    // Looking at the front alone is enough because the series is in date order, oldest first.
    if (!s.empty() && secondsBetween(s.front().date, now) > sampleRetention + expirySlack)
        return true;
    // Capacity points get a day of slack (86400 seconds), where samples get an hour.
    if (!c.empty() && secondsBetween(c.front().date, now) > capacityRetention + 86400) return true;
    return false;
}

namespace {

// How many of the oldest entries (the series is in date order) are older than `retention`.
template <class Series>
std::size_t expiredCount(const Series& series, Date now, double retention) {
    // Stops at the first entry still within retention. When there is none it returns the full
    // length, and the whole series goes.
    const auto kept = std::find_if(series.begin(), series.end(), [&](const auto& x) {
        return secondsBetween(x.date, now) <= retention;
    });
    return std::size_t(kept - series.begin());
}

}  // namespace

// Age goes first, then number: of 70000 samples all within retention, the oldest 3472 are dropped
// to leave 66528.
void HistoryJournal::keepRetained(StoredHistory& history, Date now) {
    auto& s = history.samples;
    auto& c = history.capacity;
    s.dropFront(expiredCount(s, now, sampleRetention));
    c.dropFront(expiredCount(c, now, capacityRetention));
    // A flood of samples keeps only the newest.
    if (s.size() > maxSamples) s.dropFront(s.size() - maxSamples);
    if (c.size() > maxCapacityPoints) c.dropFront(c.size() - maxCapacityPoints);
}

// Trims history_ first, then writes it out whole, so memory and file agree afterwards. Records not
// yet in history_ are not written.
bool HistoryJournal::compact(Date now) {
    keepRetained(history_, now);
    const auto& s = history_.samples;
    const auto& c = history_.capacity;
    std::string bytes = header();
    bytes.reserve(headerSize + (s.size() + c.size()) * recordSize);
    for (const auto& point : c) putPoint(bytes, point);
    for (const auto& sample : s) putSample(bytes, sample);

    // On failure fd_ and bytes_ stay as they were and still describe the file held open.
    if (!replaceFile(path_.c_str(), bytes)) return false;
    // The old descriptor may belong to a file no longer at the path, so the path is opened again.
    // If that fails fd_ is -1, and the next appendRecord() tries a compaction first.
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    bytes_ = bytes.size();
    return fd_ >= 0;
}

// Needs an open fd_, which the caller checks first. lstat looks at the name itself, so a link put
// in the journal's place does not pass. A file of 88 bytes where 64 were written counts as
// touched.
bool HistoryJournal::untouched() const {
    struct stat open {
    }, named{};
    return ::fstat(fd_, &open) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino && S_ISREG(named.st_mode) &&
           std::uintmax_t(open.st_size) == bytes_;
}

// The new record must not be in history_ yet: a compaction in here would write it, and the append
// below would then write it a second time.
bool HistoryJournal::appendRecord(const std::string& bytes, Date now) {
    // Someone else wrote to the file, cut it or put another in its place: appending to it
    // would shift every later record or write where no reader looks. What we hold is
    // written afresh, and that is the journal from then on.
    if (fd_ < 0 || !untouched())
        if (!compact(now)) return false;
    // read() takes a larger file for foreign, so the limit must hold before the write. Compaction
    // may make room; if it does not, the record is refused.
    if (bytes_ + bytes.size() > maxFileBytes && !compact(now)) return false;
    if (bytes_ + bytes.size() > maxFileBytes) return false;
    if (!writeFileContent(fd_, bytes)) {
        // A part of a record would shift every later one: take it back.
        if (::ftruncate(fd_, off_t(bytes_)) != 0) {
            ::close(fd_);
            // Marks the journal as closed, so the next appendRecord() rewrites the file from
            // history_ instead of writing behind the torn record.
            fd_ = -1;
        }
        return false;
    }
    // Counted only once the whole record is written; until then bytes_ is the length to cut back
    // to.
    bytes_ += bytes.size();
    return true;
}

// The file comes before memory, so a sample whose write failed is not in history_ and no later
// compaction brings it back. The sample's own date serves as the clock.
bool HistoryJournal::append(const StoredSample& sample) {
    if (!std::isfinite(sample.watts)) return false;
    // The file stays in date order: a sample behind the last one (a clock set back) is
    // not kept.
    if (!history_.samples.empty() && sample.date <= history_.samples.back().date) return false;
    if (!appendRecord(encode(sample), sample.date)) return false;
    history_.samples.push_back(sample);
    // Runs after the push, so that the rewritten file includes this sample. A failure here does
    // not change the result, as the record was already written.
    if (needsCompaction(sample.date)) compact(sample.date);
    return true;
}

// Unlike the sample version it does not check whether a compaction is due; the next sample
// appended or the next open() does that for both series.
bool HistoryJournal::append(const CapacityPoint& point) {
    if (point.maxCapacity <= 0) return false;
    if (!history_.capacity.empty() && point.date <= history_.capacity.back().date) return false;
    if (!appendRecord(encode(point), point.date)) return false;
    history_.capacity.push_back(point);
    return true;
}

}  // namespace orvel
