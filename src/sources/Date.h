#pragma once

#include <chrono>

namespace orvel {

// A point in time as the system clock gives it; the model stamps every tick with one.
using Date = std::chrono::system_clock::time_point;

inline double secondsBetween(Date from, Date to) {
    return std::chrono::duration<double>(to - from).count();
}

inline Date addSeconds(Date date, double seconds) {
    return date +
           std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace orvel
