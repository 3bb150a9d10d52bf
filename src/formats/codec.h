// Little-endian integers and fixed-width NUL-terminated texts inside record buffers. Every
// record layout encodes and decodes through these, so no struct ever goes to disk by memcpy and
// no text field is read past its width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zep::codec {

inline uint16_t GetUint16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t GetInt16(const uint8_t* p) {
  return static_cast<int16_t>(GetUint16(p));
}
inline uint32_t GetUint32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t GetInt32(const uint8_t* p) {
  return static_cast<int32_t>(GetUint32(p));
}

inline void PutUint16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutInt16(uint8_t* p, int16_t v) {
  PutUint16(p, static_cast<uint16_t>(v));
}
inline void PutUint32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutInt32(uint8_t* p, int32_t v) {
  PutUint32(p, static_cast<uint32_t>(v));
}

// Bytes as the characters a write takes.
inline std::string_view Chars(const uint8_t* p, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(p), size);
}
template <typename Bytes>
std::string_view Chars(const Bytes& bytes) {
  return Chars(bytes.data(), bytes.size());
}

// The text of a field of the given width: up to its NUL, and never more than width - 1
// characters, so a field without a NUL reads as if its last byte were one. The view points into
// the field.
inline std::string_view TextView(const uint8_t* p, size_t width) {
  const size_t most = width == 0 ? 0 : width - 1;
  const void* end = std::memchr(p, 0, most);
  const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - p) : most;
  return Chars(p, length);
}
// The field as PutText of its text leaves it: every byte after the text zero.
inline void ClearAfterText(uint8_t* p, size_t width) {
  const size_t length = TextView(p, width).size();
  std::memset(p + length, 0, width - length);
}
// Whether the field is as ClearAfterText leaves it.
inline bool IsClearAfterText(const uint8_t* p, size_t width) {
  size_t i = TextView(p, width).size();
  for (uint64_t word; i + sizeof word <= width; i += sizeof word) {
    std::memcpy(&word, p + i, sizeof word);
    if (word != 0) return false;
  }
  for (; i < width; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}
inline std::string GetText(const uint8_t* p, size_t width) {
  return std::string(TextView(p, width));
}

// Writes a text into a field: at most width - 1 characters, then zero bytes to the end.
inline void PutText(uint8_t* p, size_t width, std::string_view text) {
  size_t length = std::min(text.size(), width - 1);
  std::memcpy(p, text.data(), length);
  std::memset(p + length, 0, width - length);
}

// A text cut to what a field of the given width holds.
inline std::string FitText(std::string_view text, size_t width) {
  return std::string(text.substr(0, std::min(text.size(), width - 1)));
}

}  // namespace zep::codec
