// Little-endian fields and fixed-width texts laid out by hand, for tests that write and read
// league files byte by byte instead of through the program's own layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zep::testing {

// Writes the low width bytes of value at offset, lowest first.
inline void PutLe(std::string& bytes, size_t offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

inline uint32_t GetLe(const std::string& bytes, size_t offset, int width) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  }
  return value;
}

inline uint16_t Word(const std::string& bytes, size_t offset) {
  return static_cast<uint16_t>(GetLe(bytes, offset, 2));
}

inline int32_t Dword(const std::string& bytes, size_t offset) {
  return static_cast<int32_t>(GetLe(bytes, offset, 4));
}

// A 16-bit and a 32-bit field on their own.
inline std::string I16(int v) {
  std::string s(2, '\0');
  PutLe(s, 0, static_cast<uint32_t>(v), 2);
  return s;
}
inline std::string I32(int32_t v) {
  std::string s(4, '\0');
  PutLe(s, 0, static_cast<uint32_t>(v), 4);
  return s;
}

// A text field: the text, then NULs to the width (a text as long as the width has no NUL).
inline std::string Text(const std::string& text, size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, '\0');
  return field;
}

}  // namespace zep::testing
