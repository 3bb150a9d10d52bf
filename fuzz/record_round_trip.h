// The fuzz target of one fixed-size record layout: any bytes decode, and the record encodes to a
// fixed point that keeps every byte of the input or zeroes it (numbers stay, a text keeps its
// characters up to its terminator, what follows becomes zero). A decoder reading past its field
// or an encoder writing a field at another offset than its decoder reads breaks this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/support.h"

namespace zep::fuzz {

template <typename Record>
int RecordRoundTrip(const uint8_t* data, size_t size) {
  typename Record::Bytes bytes{};
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  const typename Record::Bytes once = Record::Decode(bytes).Encode();
  const typename Record::Bytes twice = Record::Decode(once).Encode();
  Check(once == twice, "a decoded record does not encode to the same bytes again");
  for (size_t i = 0; i < bytes.size(); ++i) {
    Check(once[i] == bytes[i] || once[i] == 0, "encoding a decoded record changed a byte");
  }
  return 0;
}

}  // namespace zep::fuzz

// The whole fuzz target of a record layout.
#define ZEP_FUZZ_RECORD(Record)                                             \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    return zep::fuzz::RecordRoundTrip<Record>(data, size);                  \
  }
