#include "settings/configuration/CryptoCAPICOM.h"

#include <openssl/rand.h>

#include <cstdio>

#include "platform/capicom/capicom_error.h"
#include "platform/capicom/encrypted_data.h"
#include "platform/capicom/hashed_data.h"
#include "platform/com/com_error.h"
#include "platform/com/com_registry.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace qov::settings {
namespace {

using platform::ComError;
namespace capicom = platform::capicom;

constexpr const char* kLibrarySource = "Configuration";

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Runs a cipher step; the stand-in's errors reach the caller as the automation error CAPICOM
// raises.
template <class Body>
auto CallCapicom(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const capicom::CapicomError& error) {
    throw ComError(error.Number(), error.Source(), error.Description());
  }
}

std::string HashedSecret(std::string_view keyText, std::int32_t number,
                         std::string_view passPhrase) {
  return CallCapicom([&] {
    capicom::HashedData hashed;
    hashed.Hash(SecretText(keyText, number, passPhrase));
    return hashed.Value();
  });
}

}  // namespace

std::string FixedKeyText() {
  platform::RegValue value;
  if (platform::ComRegistry().QueryValue(platform::RegRoot::LocalMachine, kConfigurationKey,
                                         kFixedKeyTextValue, value,
                                         platform::kKeyWow64_64Key) == platform::kErrorSuccess &&
      !value.AsString().empty()) {
    return value.AsString();
  }
  return kDefaultFixedKeyText;
}

std::string SecretText(std::string_view keyText, std::int32_t number, std::string_view passPhrase) {
  return std::string(keyText) + std::to_string(number) + std::string(passPhrase);
}

std::int32_t GerarNumeroAleatorio() {
  // Rejection sampling keeps every number from 0 to the maximum equally likely.
  constexpr std::uint32_t kRange = kRandomNumberMax + 1;
  constexpr std::uint32_t kLimit = (0xFFFFFFFFu / kRange) * kRange;
  for (;;) {
    std::uint32_t drawn = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&drawn), sizeof drawn) != 1) {
      throw ComError(platform::kEFail, kLibrarySource, "The random number generator failed.");
    }
    if (drawn < kLimit) return static_cast<std::int32_t>(drawn % kRange);
  }
}

ByteArray TextoParaBytes(std::string_view text) {
  const std::string ansi = platform::Utf8ToAnsi(text);
  return ByteArray(ansi.begin(), ansi.end());
}

std::string BytesParaTexto(const ByteArray& bytes) {
  return platform::AnsiToUtf8(std::string(bytes.begin(), bytes.end()));
}

std::string BytesParaDigitos(const ByteArray& bytes) {
  std::string digits;
  digits.reserve(bytes.size() * 3);
  char group[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(group, sizeof group, "%03u", static_cast<unsigned>(byte));
    digits += group;
  }
  return digits;
}

ByteArray DigitosParaBytes(std::string_view digits) {
  // round(length / 3) with halves to even: a remainder of 1 drops the last digit, a remainder
  // of 2 makes a short last group.
  const std::size_t count = (digits.size() + 1) / 3;
  ByteArray bytes;
  bytes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view group = digits.substr(3 * i, 3);
    if (!AllDigits(group)) throw ComError(platform::kErrTypeMismatch, kLibrarySource);
    unsigned value = 0;
    for (char c : group) value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) throw ComError(platform::kErrOverflow, kLibrarySource);
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

std::string PackEncryptedValue(std::string_view cipherText, std::int32_t number) {
  if (number < 0 || number > 999999) throw ComError(platform::kErrOverflow, kLibrarySource);
  char tail[8];
  std::snprintf(tail, sizeof tail, "%06d", number);
  return BytesParaDigitos(TextoParaBytes(cipherText)) + tail;
}

EncryptedParts UnpackEncryptedValue(std::string_view value) {
  if (value.size() < kTailDigits) {
    throw ComError(platform::kErrInvalidProcedureCall, kLibrarySource);
  }
  const std::string_view tail = value.substr(value.size() - kTailDigits);
  if (!AllDigits(tail)) throw ComError(platform::kErrTypeMismatch, kLibrarySource);
  EncryptedParts parts;
  for (char c : tail) parts.number = parts.number * 10 + (c - '0');
  parts.cipherText = BytesParaTexto(DigitosParaBytes(value.substr(0, value.size() - kTailDigits)));
  return parts;
}

std::string Criptografar(std::string_view plain, std::string_view passPhrase,
                         std::string_view keyText, std::int32_t number) {
  if (plain.empty()) return {};
  const std::string secret = HashedSecret(keyText, number, passPhrase);
  const std::string cipherText = CallCapicom([&] {
    capicom::EncryptedData encrypted;
    encrypted.SetContent(std::string(plain));
    encrypted.SetSecret(secret);
    encrypted.SetAlgorithmName(capicom::EncryptionAlgorithm::TripleDES);
    return encrypted.Encrypt();
  });
  return PackEncryptedValue(cipherText, number);
}

std::string Descriptografar(std::string_view value, std::string_view passPhrase,
                            std::string_view keyText) {
  const EncryptedParts parts = UnpackEncryptedValue(value);
  const std::string secret = HashedSecret(keyText, parts.number, passPhrase);
  return CallCapicom([&] {
    capicom::EncryptedData encrypted;
    encrypted.SetSecret(secret);
    encrypted.Decrypt(parts.cipherText);
    return encrypted.Content();
  });
}

std::string Criptografar(std::string_view plain, std::string_view passPhrase) {
  if (plain.empty()) return {};
  return Criptografar(plain, passPhrase, FixedKeyText(), GerarNumeroAleatorio());
}

std::string Descriptografar(std::string_view value, std::string_view passPhrase) {
  return Descriptografar(value, passPhrase, FixedKeyText());
}

}  // namespace qov::settings
