// User entries laid out by hand, the one encoder every test that writes a user file uses: the
// 35-byte fixed part, then per BBS M / 3 + 1 words with three 5-bit choices each, the first in
// bits 14..10.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/little_endian.h"

namespace zep::testing {

struct HandUser {
  std::string name;
  int16_t words[5] = {0, 0, 0, 0, 0};  // doorWord1..doorWord5
  int32_t lastActive = 0;
  std::vector<std::vector<int>> slots;  // [bbs - 1][slot]
};

// One entry of a league of maxBbs BBSes with maxBooths booths each; extraBits are set in every
// slot word besides the choices.
inline std::string EncodeUserEntry(const HandUser& u, int maxBbs, int maxBooths,
                                   uint16_t extraBits = 0) {
  const int perBbs = maxBooths / 3 + 1;
  std::string out(35 + 2 * maxBbs * perBbs, '\0');
  out.replace(0, u.name.size(), u.name);
  const size_t wordOffsets[5] = {21, 23, 25, 27, 33};
  for (int i = 0; i < 5; ++i) PutLe(out, wordOffsets[i], static_cast<uint16_t>(u.words[i]), 2);
  PutLe(out, 29, static_cast<uint32_t>(u.lastActive), 4);
  for (int b = 0; b < maxBbs; ++b) {
    for (int g = 0; g < perBbs; ++g) {
      uint32_t word = extraBits;
      for (int k = 0; k < 3; ++k) {
        const size_t s = static_cast<size_t>(3 * g + k);
        const int v =
            b < static_cast<int>(u.slots.size()) && s < u.slots[b].size() ? u.slots[b][s] : 0;
        word |= static_cast<uint32_t>(v) << (10 - 5 * k);
      }
      PutLe(out, 35 + 2 * static_cast<size_t>(b * perBbs + g), word, 2);
    }
  }
  return out;
}

}  // namespace zep::testing
