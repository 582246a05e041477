#include "sources/PowerLog.h"

#include <algorithm>
#include <cstring>

#include "sources/Shell.h"
#include "sources/Text.h"

namespace orvel::PowerLog {

namespace {

using Text::isDigit;

const char* find(const char* from, const char* to, char byte) {
    const void* hit = std::memchr(from, byte, static_cast<std::size_t>(to - from));
    return hit ? static_cast<const char*>(hit) : to;
}

const char* findLast(const char* from, const char* to, char byte) {
#if defined(__GLIBC__)
    const void* hit = ::memrchr(from, byte, static_cast<std::size_t>(to - from));
    return hit ? static_cast<const char*>(hit) : nullptr;
#else
    while (to > from)
        if (*--to == byte) return to;
    return nullptr;
#endif
}

// The first `needle` in `hay` at or after `from`, or npos.
std::size_t findText(std::string_view hay, std::string_view needle, std::size_t from) {
    if (from > hay.size()) return std::string_view::npos;
    const void* hit = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data())
               : std::string_view::npos;
}

// Length of the line terminator other than LF starting at p (CR, CRLF, U+0085, U+2028,
// U+2029), or 0.
std::size_t rareTerminatorAt(const char* p, const char* end) {
    switch (*p) {
        case '\r':
            return p + 1 < end && p[1] == '\n' ? 2 : 1;
        case '\xC2':
            return p + 1 < end && p[1] == '\x85' ? 2 : 0;
        case '\xE2':
            return p + 2 < end && p[1] == '\x80' && (p[2] == '\xA8' || p[2] == '\xA9') ? 3 : 0;
        default:
            return 0;
    }
}

// The first CR, CRLF, U+0085, U+2028 or U+2029 in [p, to), skipping eight plain ASCII bytes
// at a time; `to` when there is none. `length` is the terminator's length.
const char* findRareTerminator(const char* p, const char* to, const char* end,
                               std::size_t& length) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    while (p < to) {
        if (to - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            const std::uint64_t cr = w ^ (ones * '\r');
            if (!(((cr - ones) & ~cr & highs) | (w & highs))) {
                p += 8;
                continue;
            }
        }
        if ((length = rareTerminatorAt(p, end)) != 0) return p;
        ++p;
    }
    return to;
}

// Lines end at LF, CR, CRLF, U+0085, U+2028 or U+2029. The parser jumps from one "Using " to
// the next and asks for the line around it; every byte is looked at a bounded number of times
// over the whole log, whatever its terminators.
class Lines {
  public:
    explicit Lines(std::string_view text) : end_(text.data() + text.size()), lf_(text.data()) {}

    // The line holding `at`, where `from` (at or before it) starts a line; `next` becomes the
    // start of the line after it.
    std::string_view around(const char* from, const char* at, const char*& next) {
        const char* start = findLast(from, at, '\n');
        start = start ? start + 1 : from;
        std::size_t length = 0;
        for (const char* q; (q = findRareTerminator(start, at, end_, length)) < at;)
            start = q + length;

        if (lf_ <= at)
            lf_ = find(at, end_, '\n');  // may lie far ahead when the log ends lines with CR
        const char* stop = findRareTerminator(at, lf_, end_, length);
        if (stop == lf_) length = stop < end_ ? 1 : 0;
        next = stop + length;
        return {start, static_cast<std::size_t>(stop - start)};
    }

  private:
    const char* end_;
    const char* lf_;  // the next LF at or after the last `at`, or end_
};

constexpr std::string_view usingText = "Using ";

const char* findUsing(const char* from, const char* to) {
    while (to - from >= static_cast<std::ptrdiff_t>(usingText.size())) {
        from = find(from, to, 'U');
        if (to - from < static_cast<std::ptrdiff_t>(usingText.size())) break;
        if (std::memcmp(from, usingText.data(), usingText.size()) == 0) return from;
        ++from;
    }
    return to;
}

// Byte offset where character `n` (counted from 0) begins, the line's size when it has exactly
// n characters, npos when fewer. Characters are code points: UTF-8 continuation bytes do not
// start one.
std::size_t charOffset(std::string_view line, std::size_t n) {
    if (line.size() >= n) {
        std::size_t i = 0;
        while (i < n && static_cast<unsigned char>(line[i]) < 0x80) ++i;
        if (i == n) return n;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (count == n) return i;
        ++count;
    }
    return count == n ? line.size() : std::string_view::npos;
}

bool whitespaceAt(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    switch (b(0)) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
            return true;
        case 0xC2:
            return b(1) == 0x85 || b(1) == 0xA0;
        case 0xE1:
            return b(1) == 0x9A && b(2) == 0x80;
        case 0xE2:
            return (b(1) == 0x80 &&
                    (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) ||
                   (b(1) == 0x81 && b(2) == 0x9F);
        case 0xE3:
            return b(1) == 0x80 && b(2) == 0x80;
        default:
            return false;
    }
}

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "yyyy-MM-dd HH:mm:ss Z" with a numeric offset, as the first 25 characters of an entry.
std::optional<Date> parseStamp(std::string_view s) {
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd sdddd";
    if (s.size() < shape.size()) return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = s[i];
        const bool ok = shape[i] == 'd'   ? isDigit(c)
                        : shape[i] == 's' ? c == '+' || c == '-'
                                          : c == shape[i];
        if (!ok) return std::nullopt;
    }
    const auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[at + i] - '0');
        return v;
    };
    const int year = num(0, 4), month = num(5, 2), day = num(8, 2);
    const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    const int offsetHours = num(21, 2), offsetMinutes = num(23, 2);
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59 ||
        offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    const int offset = (s[20] == '-' ? -1 : 1) * (offsetHours * 3600 + offsetMinutes * 60);
    const std::int64_t seconds =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
        hour * 3600 + minute * 60 + second - offset;
    // The clock's ticks cover a few centuries around 1970; a stamp beyond them is no time.
    constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max());
    if (seconds >= limit.count() || seconds <= -limit.count()) return std::nullopt;
    return Date(std::chrono::seconds(seconds));
}

// "Charge: ?(\d+)", first match, read as a percentage.
std::optional<std::int64_t> chargeIn(std::string_view line) {
    static constexpr std::string_view key = "Charge:";
    for (auto at = findText(line, key, 0); at != std::string_view::npos;
         at = findText(line, key, at + 1)) {
        auto p = at + key.size();
        if (p < line.size() && line[p] == ' ') ++p;
        auto q = p;
        while (q < line.size() && isDigit(line[q])) ++q;
        if (q == p) continue;
        const auto value = Text::parseInt(line.substr(p, q - p));
        if (!value || *value > 100) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// "(\d+) secs", first match, as seconds.
std::optional<double> secondsIn(std::string_view line) {
    static constexpr std::string_view key = " secs";
    for (auto at = findText(line, key, 0); at != std::string_view::npos;
         at = findText(line, key, at + 1)) {
        auto p = at;
        while (p > 0 && isDigit(line[p - 1])) --p;
        if (p == at) continue;
        return Text::parseDouble(line.substr(p, at - p));
    }
    return std::nullopt;
}

}  // namespace

std::optional<BatterySession> parse(std::string_view log) {
    std::optional<BatterySession> session;
    // Charge on the latest sleep entry no wake has answered yet; -1 when there is none.
    std::int64_t pendingSleepCharge = -1;

    // Entries that name no power source have no effect, so only lines with "Using " are read.
    const char* const end = log.data() + log.size();
    const char* from = log.data();  // start of the first line not yet read
    Lines lines(log);
    for (const char* nextUsing = findUsing(from, end); nextUsing < end;
         nextUsing = findUsing(from, end)) {
        const std::string_view line = lines.around(from, nextUsing, from);
        if (line.size() < 26 || !isDigit(line[0])) continue;
        const char* const lineEnd = line.data() + line.size();
        const std::size_t eventAt = charOffset(line, 26);
        if (eventAt == std::string_view::npos) continue;

        bool onAC = false, onBattery = false;
        for (const char* u = nextUsing; u < lineEnd; u = findUsing(u + 1, lineEnd)) {
            const std::string_view source(u + usingText.size(),
                                          static_cast<std::size_t>(lineEnd - u) - usingText.size());
            onAC = onAC || source.starts_with("AC");
            onBattery = onBattery || source.starts_with("Batt") || source.starts_with("BATT");
        }
        if (onAC) {
            session.reset();
            pendingSleepCharge = -1;
            continue;
        }
        if (!onBattery) continue;

        if (!session) {
            const auto stamp = parseStamp(line);
            if (!stamp) continue;
            session = BatterySession{*stamp, chargeIn(line), 0, 0};
        }

        const std::string_view rest = line.substr(eventAt);
        const auto isEvent = [&](std::string_view word) {
            return rest.starts_with(word) &&
                   (rest.size() == word.size() || whitespaceAt(rest, word.size()));
        };
        if (isEvent("Sleep")) {
            if (const auto seconds = secondsIn(line)) session->sleepSeconds += *seconds;
            pendingSleepCharge = chargeIn(line).value_or(-1);
        } else if (isEvent("Wake") || isEvent("DarkWake")) {
            if (pendingSleepCharge >= 0) {
                if (const auto charge = chargeIn(line))
                    session->sleepPercentDrop +=
                        std::max<std::int64_t>(pendingSleepCharge - *charge, 0);
            }
            pendingSleepCharge = -1;
        }
    }
    return session;
}

std::optional<BatterySession> currentSession(const Machine& machine) {
    const auto output = Shell::run(machine.toolPath("/usr/bin/pmset"), {"-g", "log"});
    if (!output) return std::nullopt;
    return parse(*output);
}

}  // namespace orvel::PowerLog
