#pragma once
// What every export of the IIS 7 libraries shares: no exception crosses the C boundary, and the
// out-parameters and buffers are written only when the whole call succeeded.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "iis7/ahadmin_abi.h"

namespace qov::iis7 {

template <class Fn>
IisBool Attempt(Fn&& fn) noexcept {
  try {
    fn();
    return 1;
  } catch (...) {
    return 0;
  }
}

inline std::string Text(const char* text) { return text ? std::string(text) : std::string(); }

// A number result; a missing out-parameter or a value that does not fit fails the call.
template <class T>
void Store(std::int32_t* out, T value) {
  if (!out || value < INT32_MIN || value > INT32_MAX) throw std::runtime_error("No room");
  *out = static_cast<std::int32_t>(value);
}

// Copies at most size - 1 bytes and a terminating zero; a missing buffer fails the call.
inline void CopyText(const std::string& text, char* buffer, std::int32_t size) {
  if (!buffer || size <= 0) throw std::runtime_error("No buffer");
  std::size_t length = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  // Never half a character.
  if (length < text.size()) {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace qov::iis7
