#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sources/Date.h"

// Display texts of durations, power, numbers and clock times. Numbers always use a full
// stop, whatever the process locale; absent values are "—".
namespace orvel::Fmt {

// Whole minutes, hours and minutes, or days and hours: "59 мин", "1 ч 1 мин", "2 д 0 ч".
std::string duration(std::optional<double> seconds);
std::string minutes(std::optional<std::int64_t> minutes);
// "12.4 Вт"
std::string watts(double watts);
// The value with that many decimals, rounded as printf does.
std::string num(double value, int decimals = 1);
// "09:05" today, otherwise "5 мая, 09:05"; in the system time zone.
std::string time(Date t);
// The same for a given current moment and time zone (an IANA id; empty: the system's).
std::string time(Date t, Date current, const std::string& timeZone);

}  // namespace orvel::Fmt
