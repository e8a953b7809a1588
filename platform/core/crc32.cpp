#include "platform/core/crc32.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qov::platform {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320;

// Eight tables: eight bytes a step where no carry-less multiplication is at hand.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    tables[0][i] = c;
  }
  for (std::size_t t = 1; t < tables.size(); ++t) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t previous = tables[t - 1][i];
      tables[t][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

// The register (not inverted) carried over the bytes.
std::uint32_t Sliced(std::uint32_t state, const unsigned char* p, std::size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    std::uint32_t low = 0, high = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 4);
    low ^= state;
    state = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^
            kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^
            kTables[2][(high >> 8) & 0xFF] ^ kTables[1][(high >> 16) & 0xFF] ^
            kTables[0][high >> 24];
  }
  for (; n > 0; ++p, --n) state = kTables[0][(state ^ *p) & 0xFF] ^ (state >> 8);
  return state;
}

#if defined(__x86_64__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QOV_CRC32_FOLDED 1

#define QOV_FOLDING __attribute__((target("pclmul,sse2")))

QOV_FOLDING inline __m128i Load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// A lane carried forward by the distance whose remainders `by` holds, onto the next one there.
QOV_FOLDING inline __m128i Fold(__m128i lane, __m128i by, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, by, 0x00), _mm_clmulepi64_si128(lane, by, 0x11)),
      next);
}

// Four 16-byte lanes folded forward over the bytes by carry-less multiplication, each by the
// remainders of x^(n+32) and x^(n-32) (n: the distance folded, reflected as the CRC is), then
// folded into one lane, whose 16 bytes are then carried through the register like the rest.
// At least 64 bytes.
QOV_FOLDING std::uint32_t Folded(std::uint32_t state, const unsigned char* p, std::size_t n) {
  const __m128i by64 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
  const __m128i by16 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = Fold(x0, by64, Load(p));
    x1 = Fold(x1, by64, Load(p + 16));
    x2 = Fold(x2, by64, Load(p + 32));
    x3 = Fold(x3, by64, Load(p + 48));
  }
  __m128i x = Fold(Fold(Fold(x0, by16, x1), by16, x2), by16, x3);
  for (; n >= 16; p += 16, n -= 16) x = Fold(x, by16, Load(p));
  unsigned char lane[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
  return Sliced(Sliced(0, lane, sizeof lane), p, n);
}

bool CanFold() {
  static const bool can = __builtin_cpu_supports("pclmul");
  return can;
}
#endif

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::uint32_t state = ~crc;
#ifdef QOV_CRC32_FOLDED
  if (bytes.size() >= 64 && CanFold()) return ~Folded(state, p, bytes.size());
#endif
  return ~Sliced(state, p, bytes.size());
}

}  // namespace qov::platform
