#include "sources/PowerLog.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "sources/Shell.h"
#include "sources/Text.h"

namespace orvel::PowerLog {

namespace {

using Text::isDigit;

const char* find(const char* from, const char* to, char byte) {
    const void* hit = std::memchr(from, byte, static_cast<std::size_t>(to - from));
    return hit ? static_cast<const char*>(hit) : to;
}

// Lines at every line terminator the log may use: LF, CR, CRLF, U+0085, U+2028, U+2029.
// The rare ones are looked up once ahead and remembered, so a plain log costs one memchr a line.
class Lines {
public:
    explicit Lines(std::string_view text)
        : p_(text.data()), end_(text.data() + text.size()), cr_(p_), c2_(p_), e2_(p_) {
        cr_ = find(p_, end_, '\r');
        c2_ = find(p_, end_, '\xC2');
        e2_ = find(p_, end_, '\xE2');
    }

    bool next(std::string_view& line) {
        if (p_ >= end_) return false;
        const char* stop = find(p_, end_, '\n');
        std::size_t terminator = stop < end_ ? 1 : 0;
        if (cr_ < p_) cr_ = find(p_, end_, '\r');
        if (cr_ < stop) {
            stop = cr_;
            terminator = cr_ + 1 < end_ && cr_[1] == '\n' ? 2 : 1;
        }
        if (c2_ < p_) c2_ = find(p_, end_, '\xC2');
        while (c2_ < stop) {
            if (c2_ + 1 < end_ && c2_[1] == '\x85') {
                stop = c2_;
                terminator = 2;
                break;
            }
            c2_ = find(c2_ + 1, end_, '\xC2');
        }
        if (e2_ < p_) e2_ = find(p_, end_, '\xE2');
        while (e2_ < stop) {
            if (e2_ + 2 < end_ && e2_[1] == '\x80' && (e2_[2] == '\xA8' || e2_[2] == '\xA9')) {
                stop = e2_;
                terminator = 3;
                break;
            }
            e2_ = find(e2_ + 1, end_, '\xE2');
        }
        line = std::string_view(p_, static_cast<std::size_t>(stop - p_));
        p_ = stop + terminator;
        return true;
    }

private:
    const char* p_;
    const char* end_;
    const char* cr_;  // next '\r' at or after the line start, or end_
    const char* c2_;  // next 0xC2 byte that may start U+0085
    const char* e2_;  // next 0xE2 byte that may start U+2028 or U+2029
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
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
        return true;
    case 0xC2:
        return b(1) == 0x85 || b(1) == 0xA0;
    case 0xE1:
        return b(1) == 0x9A && b(2) == 0x80;
    case 0xE2:
        return (b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) ||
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
    const std::int64_t seconds = daysFromCivil(year, static_cast<unsigned>(month),
                                               static_cast<unsigned>(day)) * 86400 +
                                 hour * 3600 + minute * 60 + second - offset;
    // The clock's ticks cover a few centuries around 1970; a stamp beyond them is no time.
    constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max());
    if (seconds >= limit.count() || seconds <= -limit.count()) return std::nullopt;
    return Date(std::chrono::seconds(seconds));
}

// "Charge: ?(\d+)", first match, read as a percentage.
std::optional<std::int64_t> chargeIn(std::string_view line) {
    static constexpr std::string_view key = "Charge:";
    for (auto at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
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
    for (auto at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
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

    const char* const end = log.data() + log.size();
    const char* nextUsing = log.data();  // next "Using " at or after the line, or end
    bool searched = false;
    Lines lines(log);
    std::string_view line;
    while (lines.next(line)) {
        // Cheap tests first: most entries name no power source and end here.
        if (line.size() < 26 || !isDigit(line[0])) continue;
        const char* const lineEnd = line.data() + line.size();
        if (!searched || nextUsing < line.data()) {
            nextUsing = findUsing(line.data(), end);
            searched = true;
        }
        if (nextUsing >= lineEnd) continue;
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
            return rest.starts_with(word) && (rest.size() == word.size() || whitespaceAt(rest, word.size()));
        };
        if (isEvent("Sleep")) {
            if (const auto seconds = secondsIn(line)) session->sleepSeconds += *seconds;
            pendingSleepCharge = chargeIn(line).value_or(-1);
        } else if (isEvent("Wake") || isEvent("DarkWake")) {
            if (pendingSleepCharge >= 0) {
                if (const auto charge = chargeIn(line))
                    session->sleepPercentDrop += std::max<std::int64_t>(pendingSleepCharge - *charge, 0);
            }
            pendingSleepCharge = -1;
        }
    }
    return session;
}

std::optional<BatterySession> currentSession(const Machine& machine) {
    return parse(Shell::run(machine.toolPath("/usr/bin/pmset"), {"-g", "log"}));
}

}  // namespace orvel::PowerLog
