// Whole days between a time stamp and now: truncated toward zero both ways.
#include "platform/clock.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zep::testing
