#include "model/Fmt.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cmath>
#include <cstdio>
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
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

}  // namespace

std::string duration(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return kAbsent;
    const double m = *seconds / 60;
    if (m >= 9223372036854775808.0) return kAbsent;
    const auto n = static_cast<std::int64_t>(m);
    if (n <= 59) return digits(n) + " мин";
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
    const int length = std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
    uselocale(previous);
    if (length < 0 || length > kMaxNumberChars) return kAbsent;
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string time(Date t) {
    return time(t, std::chrono::system_clock::now(), std::string());
}

std::string time(Date t, Date current, const std::string& timeZone) {
    const auto toUDate = [](Date d) {
        return static_cast<UDate>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count());
    };
    std::unique_ptr<icu::TimeZone> zone(
        timeZone.empty() ? icu::TimeZone::createDefault()
                         : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    const icu::Locale russian("ru_RU");
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(*zone, russian, status));
    if (U_FAILURE(status)) return kAbsent;

    const auto day = [&](Date d) {
        calendar->setTime(toUDate(d), status);
        return std::pair(calendar->get(UCAL_EXTENDED_YEAR, status),
                         calendar->get(UCAL_DAY_OF_YEAR, status));
    };
    const bool today = day(t) == day(current);

    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(today ? "HH:mm" : "d MMM, HH:mm"),
                                 russian, status);
    if (U_FAILURE(status)) return kAbsent;
    format.setTimeZone(*zone);
    icu::UnicodeString text;
    format.format(toUDate(t), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace orvel::Fmt
