// The clock: seconds since 1970, local time (which follows TZ), the day of the year, a delay,
// and the pseudo-random numbers that name packets.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace zep::clock {

struct LocalTime {
  int year = 1970;  // full year
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int yearDay = 1;  // 1..366
};

int32_t NowSeconds();
// Whole days from a time stamp to now, truncated toward zero (negative for a time to come).
int16_t WholeDaysSince(int32_t stamp);
LocalTime ToLocalTime(time_t seconds);
// Three digits "001" to "366" of the local date of the given time, as "%j" gives them.
std::string DayOfYear(time_t seconds);
void DelayMs(int milliseconds);
// Seeds the generator; pseudo-random numbers 0..32767 follow.
void SeedRandom(unsigned seed);
int RandomNumber();

}  // namespace zep::clock
