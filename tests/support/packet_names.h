// The check every test makes of a packet name the program chose: "zep", five lower-case letters
// of which the second is never 'l' or 't', and the day of the year as the extension.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zep::testing {

inline void ExpectPacketName(const std::string& name, const std::string& day) {
  SCOPED_TRACE(name);
  ASSERT_EQ(name.size(), 12u);
  EXPECT_EQ(name.substr(0, 3), "zep");
  for (size_t i = 3; i < 8; ++i) EXPECT_TRUE(name[i] >= 'a' && name[i] <= 'z');
  EXPECT_NE(name[4], 'l');
  EXPECT_NE(name[4], 't');
  EXPECT_EQ(name.substr(8), "." + day);
}

}  // namespace zep::testing
