#pragma once
// The encrypted form of a setting value, as the settings file stores it: digits only, the body
// holding each character code of the cipher's Base64 text as three digits ("000" to "255"),
// followed by a six-digit tail, the random number (0 to 320000) that went into this value's
// secret. The empty text is stored as the empty text.
//
// The secret of one value is the SHA-1 (as hexadecimal text) of the fixed key text, the random
// number in decimal and the caller's pass phrase; the cipher is triple DES. The fixed key text is
// a setting of the machine, so that a site can change it: the registry value FixedKeyText of
// HKLM\Software\Qov\Configuration (64-bit view), "KLUMPVERAXODINEWFRAST" when it is not set, so
// that values stored with the original key still decrypt.
//
// Errors raise ComError: 5 (invalid procedure call) for a value shorter than its tail, 13 (type
// mismatch) for a tail or a digit group that is not a number, 6 (overflow) for a group above
// 255, and the cipher's own error (source "CAPICOM") for a wrong pass phrase, a wrong key text or
// a damaged body.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qov::settings {

inline constexpr const char* kDefaultFixedKeyText = "KLUMPVERAXODINEWFRAST";
inline constexpr const char* kConfigurationKey = "Software\\Qov\\Configuration";
inline constexpr const char* kFixedKeyTextValue = "FixedKeyText";
inline constexpr std::int32_t kRandomNumberMax = 320000;
inline constexpr std::size_t kTailDigits = 6;

using ByteArray = std::vector<std::uint8_t>;

// The fixed key text from the machine's setting (the default when it is missing or empty).
std::string FixedKeyText();

std::string Criptografar(std::string_view plain, std::string_view passPhrase);
std::string Descriptografar(std::string_view value, std::string_view passPhrase);

// The same with the key text and the random number given, for callers that must not depend on
// the machine (tests, the fuzzer).
std::string Criptografar(std::string_view plain, std::string_view passPhrase,
                         std::string_view keyText, std::int32_t number);
std::string Descriptografar(std::string_view value, std::string_view passPhrase,
                            std::string_view keyText);

// A whole number from 0 to 320000, uniformly drawn from the cryptographic generator.
std::int32_t GerarNumeroAleatorio();

// The text that is hashed into the secret: key text, number in decimal, pass phrase.
std::string SecretText(std::string_view keyText, std::int32_t number, std::string_view passPhrase);

// Texts (UTF-8) <-> their character codes in the ANSI code page, one byte a character.
ByteArray TextoParaBytes(std::string_view text);
std::string BytesParaTexto(const ByteArray& bytes);
// Each byte as three digits, and back: round(length / 3) groups, the last possibly shorter.
std::string BytesParaDigitos(const ByteArray& bytes);
ByteArray DigitosParaBytes(std::string_view digits);

// The packing of a cipher text and its number into a stored value, and its reverse.
struct EncryptedParts {
  std::string cipherText;
  std::int32_t number = 0;
};
std::string PackEncryptedValue(std::string_view cipherText, std::int32_t number);
EncryptedParts UnpackEncryptedValue(std::string_view value);

}  // namespace qov::settings
