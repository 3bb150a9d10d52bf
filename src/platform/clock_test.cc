// Whole days between a time stamp and now: truncated toward zero both ways.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace zep::testing {
namespace {

TEST(WholeDaysSince, CountsWholeDaysTowardZero) {
  struct Case {
    int32_t secondsAgo;
    int16_t days;
  } cases[] = {{0, 0},      {1, 0},         {86399, 0},       {86400, 1},
               {86401, 1},  {47 * 3600, 1}, {90 * 86400, 90}, {-100, 0},
               {-86399, 0}, {-86400, -1},   {-86400 * 3, -3}, {-86400 * 3 - 5, -3}};
  for (const Case& c : cases) {
    int32_t before;
    int16_t days;
    do {  // the same second throughout
      before = clock::NowSeconds();
      days = clock::WholeDaysSince(before - c.secondsAgo);
    } while (clock::NowSeconds() != before);
    EXPECT_EQ(days, c.days) << c.secondsAgo;
  }
}

// The run log's time: local time with its offset from UTC, whichever side of it the zone is
// (zones written out, so no time-zone database is needed).
TEST(Iso8601, GivesLocalTimeWithItsOffset) {
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  const struct {
    const char* zone;
    const char* text;
  } cases[] = {{"UTC0", "2026-12-25T18:00:26+00:00"},
               {"CET-1", "2026-12-25T19:00:26+01:00"},
               {"NST3:30", "2026-12-25T14:30:26-03:30"},
               {"IST-5:30", "2026-12-25T23:30:26+05:30"}};
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(clock::Iso8601(1798221626), c.text) << c.zone;
  }
  if (saved) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace zep::testing
