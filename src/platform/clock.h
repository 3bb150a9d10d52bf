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
// The local time of a moment in ISO 8601 with its offset from UTC: "2026-12-25T18:00:26+01:00".
std::string Iso8601(time_t seconds);
// Milliseconds on a clock that never goes back, for durations.
int64_t SteadyMilliseconds();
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
