#include "platform/store/secret_hash.h"

#include <array>
#include <stdexcept>
#include <vector>

#include "platform/core/crypto.h"

namespace qov::platform {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr int kIterations = 20000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string ToHex(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

bool FromHex(std::string_view text, std::vector<unsigned char>& out) {
  if (text.size() % 2) return false;
  out.clear();
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]);
    const int low = digit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return true;
}

bool Derive(std::string_view secret, const unsigned char* salt, size_t saltBytes, int iterations,
            unsigned char* hash) {
  return Pbkdf2HmacSha256(secret, salt, saltBytes, iterations, hash, kHashBytes);
}

}  // namespace

std::string HashSecret(std::string_view secret) {
  std::array<unsigned char, kSaltBytes> salt{};
  std::array<unsigned char, kHashBytes> hash{};
  if (!RandomBytes(salt.data(), salt.size()) ||
      !Derive(secret, salt.data(), salt.size(), kIterations, hash.data())) {
    throw std::runtime_error("the password hash could not be computed");
  }
  return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" +
         ToHex(salt.data(), salt.size()) + "$" + ToHex(hash.data(), hash.size());
}

bool VerifySecret(std::string_view secret, std::string_view record) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = record.find('$', start);
    parts.push_back(
        record.substr(start, end == std::string_view::npos ? record.npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  int iterations = 0;
  for (char c : parts[1]) {
    if (c < '0' || c > '9' || iterations > 10'000'000) return false;
    iterations = iterations * 10 + (c - '0');
  }
  std::vector<unsigned char> salt, expected;
  if (iterations <= 0 || !FromHex(parts[2], salt) || !FromHex(parts[3], expected) ||
      expected.size() != kHashBytes) {
    return false;
  }
  std::array<unsigned char, kHashBytes> hash{};
  if (!Derive(secret, salt.data(), salt.size(), iterations, hash.data())) return false;
  return EqualInConstantTime(hash.data(), expected.data(), kHashBytes);
}

}  // namespace qov::platform
