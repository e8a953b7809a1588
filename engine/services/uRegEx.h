#pragma once
// One flat set of registry operations for the setup engine: typed readers and writers, existence
// tests, deletion and enumeration, all through the machine registry and all honouring the
// process-wide registry view (RegistryViewFlag, ORed into every access). Roots are the predefined
// handle values (HKEY_CLASSES_ROOT 0x80000000 ... HKEY_CURRENT_CONFIG 0x80000005); keys use "\"
// between levels; the empty value name is the key's default value.
//
// No operation throws on a registry failure: each returns False and, where it has one, sets
// `error` (0 on entry) to the Win32 error of the failing call. A failure that is no registry
// failure (a type mismatch, a path form without "\") leaves it 0.
//
// Texts are stored as Windows' ANSI interface stores them: REG_SZ / REG_EXPAND_SZ as the text and
// one NUL, REG_MULTI_SZ as the NUL-separated items and two NULs; reads give the stored bytes less
// the last one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace qov::engine {

using TByteArray = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kHkeyClassesRoot = 0x80000000u;
inline constexpr std::uint32_t kHkeyCurrentUser = 0x80000001u;
inline constexpr std::uint32_t kHkeyLocalMachine = 0x80000002u;
inline constexpr std::uint32_t kHkeyUsers = 0x80000003u;
inline constexpr std::uint32_t kHkeyCurrentConfig = 0x80000005u;

// Value types (REG_SZ 1, REG_EXPAND_SZ 2, REG_BINARY 3, REG_DWORD 4, REG_MULTI_SZ 7).
using platform::kRegBinary;
using platform::kRegDword;
using platform::kRegExpandSz;
using platform::kRegMultiSz;
using platform::kRegNone;
using platform::kRegSz;

// The access masks of the opens, before the view flag is ORed in.
inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyWrite = 0x20006;

// Writers: create or open Key, then set the value.
bool RegistryWriteValue(std::uint32_t root, std::string_view key, std::string_view valueName,
                        std::uint32_t valueType, const void* data, std::uint32_t dataSize,
                        std::int32_t& error);
bool RegistryWriteString(std::uint32_t root, std::string_view key, std::string_view valueName,
                         std::string_view value, std::int32_t& error);
bool RegistryWriteExpandString(std::uint32_t root, std::string_view key, std::string_view valueName,
                               std::string_view value, std::int32_t& error);
// Value holds the items separated by NUL characters.
bool RegistryWriteMultiString(std::uint32_t root, std::string_view key, std::string_view valueName,
                              std::string_view value, std::int32_t& error);
bool RegistryWriteDWord(std::uint32_t root, std::string_view key, std::string_view valueName,
                        std::uint32_t value, std::int32_t& error);
bool RegistryWriteBinary(std::uint32_t root, std::string_view key, std::string_view valueName,
                         const TByteArray& data, std::int32_t& error);

// The raw reader: True, the stored bytes and their size only when the stored type is
// expectedType; a type mismatch gives False with error 0.
bool RegistryReadValue(std::uint32_t root, std::string_view key, std::string_view valueName,
                       std::uint32_t expectedType, std::string& data, std::uint32_t& size,
                       std::int32_t& error);
// The path form: "key\value name", split at the last "\" (so "key\" is the key's default value);
// False with error 0 when the text holds no "\".
bool RegistryReadPathValue(std::uint32_t root, std::string_view keyAndValueName,
                           std::uint32_t expectedType, std::string& data, std::uint32_t& size,
                           std::int32_t& error);
bool RegistryReadPathValue(std::uint32_t root, std::string_view keyAndValueName,
                           std::uint32_t expectedType, std::string& data, std::uint32_t& size);

// Typed readers; on False the value is left as it was.
bool RegistryReadString(std::uint32_t root, std::string_view key, std::string_view valueName,
                        std::string& value, std::int32_t& error);
bool RegistryReadExpandString(std::uint32_t root, std::string_view key, std::string_view valueName,
                              std::string& value,
                              std::int32_t& error);  // not expanded
bool RegistryReadMultiString(std::uint32_t root, std::string_view key, std::string_view valueName,
                             std::string& value, std::int32_t& error);
// At most the first 4 stored bytes, little-endian; missing bytes read as 0.
bool RegistryReadDWord(std::uint32_t root, std::string_view key, std::string_view valueName,
                       std::uint32_t& value, std::int32_t& error);
bool RegistryReadPathMultiString(std::uint32_t root, std::string_view keyAndValueName,
                                 std::string& value);
// All stored bytes, one character a byte.
bool RegistryReadPathBinary(std::uint32_t root, std::string_view keyAndValueName,
                            std::string& value);

bool RegistryKeyExists(std::uint32_t root, std::string_view key);
bool RegistryKeyHasDefaultValue(std::uint32_t root, std::string_view key);
bool RegistryValueExists(std::uint32_t root, std::string_view key, std::string_view valueName);
// valueType := 0 on entry; the stored type when the value exists.
bool RegistryGetValueType(std::uint32_t root, std::string_view key, std::string_view valueName,
                          std::uint32_t& valueType);

bool RegistryDeleteValue(std::uint32_t root, std::string_view key, std::string_view valueName,
                         std::int32_t& error);
// Not recursive: a key with sub-keys is refused (kErrorAccessDenied), as the system refuses it.
bool RegistryDeleteKey(std::uint32_t root, std::string_view key, std::int32_t& error);

// list := "" first; True as soon as the key opened; names joined by CR LF, no trailing separator.
bool RegistryEnumNames(std::uint32_t root, std::string_view key, std::string& list, bool subKeys);
bool RegistryListValueNames(std::uint32_t root, std::string_view key, std::string& list);
bool RegistryListSubKeys(std::uint32_t root, std::string_view key, std::string& list);

// Hexadecimal text -> bytes: Length(hex) div 2 elements, pairs converted from the left; the first
// pair that is not hexadecimal ends the conversion, leaving it and the rest 0; a lone last digit
// is ignored.
void HexToBytes(std::string_view hex, TByteArray& bytes);

// 1-based position of the last ch in text; 0 when absent.
std::size_t LastCharPos(char ch, std::string_view text);

}  // namespace qov::engine
