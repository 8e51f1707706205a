#pragma once
// The clock the stores stamp their records with. Tests may replace it to get
// fixed times; everything else reads the system clock.

#include <chrono>
#include <cstdint>

namespace velmorin {

using StoreClock = std::chrono::system_clock::time_point (*)();

// The current time of the stores' clock.
std::chrono::system_clock::time_point store_now();

// Whole Unix seconds of a time point; 0 for a time before 1970.
int64_t unix_seconds(std::chrono::system_clock::time_point time);

// Installs a clock for the stores and returns the one it replaces; a null
// clock restores the system clock.
StoreClock set_store_clock(StoreClock clock);

}  // namespace velmorin
