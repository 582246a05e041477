/*
 * Formats durations, numbers and times of day as short Russian texts. A value that cannot be shown
 * becomes a dash instead of an error, so callers can print any result as it is. Numbers go through
 * printf under a temporary "C" locale. Times take one of two paths: the C library for the system
 * zone, or ICU when a zone is named. Both show the clock time alone for the current day and put
 * the date before it otherwise.
 */
#include "model/Fmt.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

#ifdef __APPLE__
#include <xlocale.h>
#endif

namespace orvel::Fmt {

namespace {

const char* const kAbsent = "—";

std::string digits(std::int64_t n) {
    return std::to_string(n);
}

// Longer number texts are absent rather than cut.
constexpr int kMaxNumberChars = 400;

// The "C" locale: a full stop whatever the process's locale, which the toolkit sets from the
// user's environment.
locale_t cLocale() {
    // Created once on first use and never freed. It is null if creation fails, which num checks
    // before switching to it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Russian month abbreviations in a date ("5 мая"), as the ICU Russian locale writes them.
constexpr const char* kMonths[] = {"янв.", "февр.", "мар.",  "апр.", "мая",   "июн.",
                                   "июл.", "авг.",  "сент.", "окт.", "нояб.", "дек."};

bool localCalendar(Date d, std::tm& out) {
    // The library may round or truncate in to_time_t; flooring first keeps 12:59:59.9 from showing
    // as 13:00.
    const std::time_t s =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(d));
    return localtime_r(&s, &out) != nullptr;
}

// The system zone from the C library: the panel shows these every tick, and the ICU
// calendar and formatter cost several megabytes of memory and a few hundred microseconds.
std::string systemZoneTime(Date t, Date current) {
    std::tm at{}, now{};
    // The month indexes kMonths below, so it must lie within 0 to 11.
    if (!localCalendar(t, at) || !localCalendar(current, now) || at.tm_mon < 0 || at.tm_mon > 11)
        return kAbsent;
    char buffer[64];
    // The day of the year repeats annually, so the year has to match as well.
    const bool today = at.tm_year == now.tm_year && at.tm_yday == now.tm_yday;
    const int length =
        today ? std::snprintf(buffer, sizeof buffer, "%02d:%02d", at.tm_hour, at.tm_min)
              : std::snprintf(buffer, sizeof buffer, "%d %s, %02d:%02d", at.tm_mday,
                              kMonths[at.tm_mon], at.tm_hour, at.tm_min);
    if (length < 0 || length >= int(sizeof buffer)) return kAbsent;
    return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string duration(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return kAbsent;
    const double m = *seconds / 60;
    // This is 2^63, the first value too large for int64_t; converting it or anything above would
    // be undefined behaviour.
    if (m >= 9223372036854775808.0) return kAbsent;
    const auto n = static_cast<std::int64_t>(m);
    if (n <= 59) return digits(n) + " мин";
    // Days start at 48 hours, and minutes are then dropped: 3000 minutes gives 3000 / 1440 = 2
    // days and 50 % 24 = 2 hours, "2 д 2 ч". One minute short of the limit, 2879, still reads "47
    // ч 59 мин".
    if (n >= 2880) return digits(n / 1440) + " д " + digits((n / 60) % 24) + " ч";
    const std::int64_t h = n / 60;
    const std::int64_t r = n % 60;
    if (r != 0) return digits(h) + " ч " + digits(r) + " мин";
    return digits(h) + " ч";
}

std::string minutes(std::optional<std::int64_t> count) {
    if (!count) return kAbsent;
    return duration(static_cast<double>(*count) * 60);
}

std::string watts(double value) {
    return num(value, 1) + " Вт";
}

std::string num(double value, int decimals) {
    // printf rounds exactly, ties to even; only this thread's locale is switched.
    const int precision = decimals < 0 ? 0 : decimals;
    if (precision > kMaxNumberChars || !cLocale()) return kAbsent;
    char buffer[kMaxNumberChars + 1];
    const locale_t previous = uselocale(cLocale());
    // The result is the length the full text needs, even when the buffer cut it, so the check
    // below catches cut texts. The thread's own locale is restored before any return.
    const int length = std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
    uselocale(previous);
    if (length < 0 || length > kMaxNumberChars) return kAbsent;
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string time(Date t) {
    return time(t, std::chrono::system_clock::now(), std::string());
}

std::string time(Date t, Date current, const std::string& timeZone) {
    if (timeZone.empty()) return systemZoneTime(t, current);
    const auto toUDate = [](Date d) {
        return static_cast<UDate>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count());
    };
    // The caller owns what createTimeZone returns. ICU answers an unknown id with a GMT-based
    // zone, not null.
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    const icu::Locale russian("ru_RU");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(*zone, russian, status));
    if (U_FAILURE(status)) return kAbsent;

    const auto day = [&](Date d) {
        calendar->setTime(toUDate(d), status);
        return std::pair(calendar->get(UCAL_EXTENDED_YEAR, status),
                         calendar->get(UCAL_DAY_OF_YEAR, status));
    };
    // Both moments are split into year and day in the named zone, since midnight falls at
    // different instants in different zones.
    const bool today = day(t) == day(current);

    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(today ? "HH:mm" : "d MMM, HH:mm"),
                                 russian, status);
    // ICU calls do nothing once status holds a failure, so this one check covers the calendar
    // reads above as well as the formatter.
    if (U_FAILURE(status)) return kAbsent;
    // Without this the formatter would use the default zone, and its time could disagree with the
    // day test above.
    format.setTimeZone(*zone);
    icu::UnicodeString text;
    format.format(toUDate(t), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace orvel::Fmt
