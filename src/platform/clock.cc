#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace zep::clock {
namespace {

// A small linear congruential generator: one stream per run, seeded from the clock.
uint32_t& State() {
  static uint32_t state =
      static_cast<uint32_t>(std::time(nullptr)) ^
      static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return state;
}

}  // namespace

int32_t NowSeconds() {
  return static_cast<int32_t>(std::time(nullptr));
}

std::string Iso8601(time_t seconds) {
  struct tm tm {};
  localtime_r(&seconds, &tm);
  const long offset = tm.tm_gmtoff / 60;
  const int minutes = static_cast<int>((offset < 0 ? -offset : offset) % (24 * 60));
  // Room for every field at its widest, so nothing is ever cut.
  char text[128];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return text;
}

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int16_t WholeDaysSince(int32_t stamp) {
  const double seconds = static_cast<double>(NowSeconds()) - static_cast<double>(stamp);
  return static_cast<int16_t>(static_cast<int32_t>(seconds / 86400.0));
}

LocalTime ToLocalTime(time_t seconds) {
  struct tm tm {};
  localtime_r(&seconds, &tm);
  LocalTime local;
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  local.yearDay = tm.tm_yday + 1;
  return local;
}

std::string DayOfYear(time_t seconds) {
  // Three digits at least, whatever the number: no buffer to cut it short.
  const std::string digits = std::to_string(ToLocalTime(seconds).yearDay);
  return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

void DelayMs(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SeedRandom(unsigned seed) {
  // Mix in the steady clock so two runs in the same second draw different names.
  State() = seed ^
            static_cast<uint32_t>(
                static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
                2654435761u);
}

int RandomNumber() {
  uint32_t& state = State();
  state = state * 1103515245u + 12345u;
  return static_cast<int>((state >> 16) & 0x7FFF);
}

}  // namespace zep::clock
