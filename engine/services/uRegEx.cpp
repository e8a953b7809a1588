/*
 * Wraps the platform's machine registry in flat functions keyed by a numeric root handle. Each
 * public call first maps the root through ToRoot, then makes one query, open, set, delete or
 * enumeration call whose access mask carries the current RegistryViewFlag. Writers funnel into
 * RegistryWriteValue and readers into RegistryReadValue. The text variants add or drop the
 * trailing NULs, and the path variants first split "key\name" with SplitPath and LastCharPos. The
 * only shared state is RegistryViewFlag, which is read afresh at every call, so a view switch
 * applies to the very next access.
 */
#include "engine/services/uRegEx.h"

#include <cstring>

#include "engine/services/utility.h"
#include "platform/prefix/prefix.h"

namespace qov::engine {
namespace {

using platform::RegRoot;
using platform::RegValue;

// The predefined handle values the registry knows; any other handle is invalid, as it is to the
// system.
bool ToRoot(std::uint32_t root, RegRoot& out) {
  // Only these five exact values pass, so a root such as 0x80000004, which lies between HKEY_USERS
  // and HKEY_CURRENT_CONFIG, is refused.
  switch (root) {
    case kHkeyClassesRoot:
    case kHkeyCurrentUser:
    case kHkeyLocalMachine:
    case kHkeyUsers:
    case kHkeyCurrentConfig:
      out = static_cast<RegRoot>(root);
      return true;
    default:
      return false;
  }
}

// As above, with the error an unknown handle gives (0 for a known one).
bool ToRoot(std::uint32_t root, RegRoot& out, std::int32_t& error) {
  // Callers that report errors use this form, so an unknown root fails with kErrorInvalidHandle
  // before the registry is touched, while a known root resets error to 0.
  error = ToRoot(root, out) ? 0 : platform::kErrorInvalidHandle;
  return error == 0;
}

// The view flag is loaded at each call rather than cached, so the switch GetSpecialFolder64 makes
// applies to the next open.
std::uint32_t ReadMask() { return kKeyRead | RegistryViewFlag.load(std::memory_order_relaxed); }
std::uint32_t WriteMask() { return kKeyWrite | RegistryViewFlag.load(std::memory_order_relaxed); }

// Splits "key\name" at the last "\"; false when there is none.
bool SplitPath(std::string_view keyAndValueName, std::string_view& key, std::string_view& name) {
  const std::size_t pos = LastCharPos('\\', keyAndValueName);
  // LastCharPos is 1-based, so 0 means there is no backslash; a leading backslash gives position
  // 1, which leaves an empty key and the rest as the name.
  if (pos == 0) return false;
  // For "Software\App\Path" the last "\" is at position 13, so key is the first 12 characters
  // "Software\App" and name starts at index 13, giving "Path"; "Key\" gives an empty name, which
  // is the default value.
  key = keyAndValueName.substr(0, pos - 1);
  name = keyAndValueName.substr(pos);
  return true;
}

// Value less its last stored byte (the terminating NUL of the stored text).
bool ReadTextValue(std::uint32_t root, std::string_view key, std::string_view valueName,
                   std::uint32_t type, std::string& value, std::int32_t& error) {
  std::string data;
  std::uint32_t size = 0;
  if (!RegistryReadValue(root, key, valueName, type, data, size, error)) return false;
  // A stored "abc\0" of 4 bytes yields "abc", and an empty stored value yields "" because size is
  // guarded before subtracting; the last byte is dropped whatever it is, and value is untouched
  // when the read fails.
  value.assign(data, 0, size > 0 ? size - 1 : 0);
  return true;
}

// Copies the text and appends nuls zero bytes, so the stored size counts the terminators: "ab"
// with 2 nuls is stored as 4 bytes.
bool WriteText(std::uint32_t root, std::string_view key, std::string_view valueName,
               std::uint32_t type, std::string_view text, std::size_t nuls, std::int32_t& error) {
  std::string bytes(text);
  bytes.append(nuls, '\0');
  return RegistryWriteValue(root, key, valueName, type, bytes.data(),
                            static_cast<std::uint32_t>(bytes.size()), error);
}

}  // namespace

// Creates the key when needed and sets the value in one platform call, using the write mask and
// the current view; error holds that call's result, or else the root or parameter error.
bool RegistryWriteValue(std::uint32_t root, std::string_view key, std::string_view valueName,
                        std::uint32_t valueType, const void* data, std::uint32_t dataSize,
                        std::int32_t& error) {
  RegRoot parsed{};
  if (!ToRoot(root, parsed, error)) return false;
  // A null buffer is accepted only for a zero-length value, which stores an empty value of the
  // given type.
  if (data == nullptr && dataSize != 0) {
    error = platform::kErrorInvalidParameter;
    return false;
  }
  RegValue value;
  value.type = valueType;
  // With dataSize 0 the pointer is not read and value.data stays empty.
  if (dataSize != 0) value.data.assign(static_cast<const char*>(data), dataSize);
  error =
      platform::MachineRegistry().CreateKeyAndSetValue(parsed, key, valueName, value, WriteMask());
  return error == platform::kErrorSuccess;
}

bool RegistryWriteString(std::uint32_t root, std::string_view key, std::string_view valueName,
                         std::string_view value, std::int32_t& error) {
  return WriteText(root, key, valueName, kRegSz, value, 1, error);
}

bool RegistryWriteExpandString(std::uint32_t root, std::string_view key, std::string_view valueName,
                               std::string_view value, std::int32_t& error) {
  return WriteText(root, key, valueName, kRegExpandSz, value, 1, error);
}

bool RegistryWriteMultiString(std::uint32_t root, std::string_view key, std::string_view valueName,
                              std::string_view value, std::int32_t& error) {
  return WriteText(root, key, valueName, kRegMultiSz, value, 2, error);
}

bool RegistryWriteDWord(std::uint32_t root, std::string_view key, std::string_view valueName,
                        std::uint32_t value, std::int32_t& error) {
  // The bytes are laid out little-endian by hand, independent of host byte order: 0x12345678
  // becomes 78 56 34 12.
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return RegistryWriteValue(root, key, valueName, kRegDword, bytes, 4, error);
}

bool RegistryWriteBinary(std::uint32_t root, std::string_view key, std::string_view valueName,
                         const TByteArray& data, std::int32_t& error) {
  return RegistryWriteValue(root, key, valueName, kRegBinary, data.data(),
                            static_cast<std::uint32_t>(data.size()), error);
}

// Returns the stored bytes whole; the text readers trim the terminator afterwards.
bool RegistryReadValue(std::uint32_t root, std::string_view key, std::string_view valueName,
                       std::uint32_t expectedType, std::string& data, std::uint32_t& size,
                       std::int32_t& error) {
  RegRoot parsed{};
  if (!ToRoot(root, parsed, error)) return false;
  RegValue value;
  error = platform::MachineRegistry().QueryValue(parsed, key, valueName, value, ReadMask());
  if (error != platform::kErrorSuccess) return false;
  // A type mismatch returns False while error still holds the successful query's code, and data
  // and size stay untouched.
  if (value.type != expectedType) return false;
  data = std::move(value.data);
  size = static_cast<std::uint32_t>(data.size());
  return true;
}

bool RegistryReadPathValue(std::uint32_t root, std::string_view keyAndValueName,
                           std::uint32_t expectedType, std::string& data, std::uint32_t& size,
                           std::int32_t& error) {
  // error is reset first because a path without "\" returns before any call that would set it.
  error = 0;
  std::string_view key, name;
  if (!SplitPath(keyAndValueName, key, name)) return false;
  return RegistryReadValue(root, key, name, expectedType, data, size, error);
}

bool RegistryReadPathValue(std::uint32_t root, std::string_view keyAndValueName,
                           std::uint32_t expectedType, std::string& data, std::uint32_t& size) {
  // The same as the overload above, for callers that only need success or failure; the error code
  // is discarded.
  std::int32_t ignored = 0;
  return RegistryReadPathValue(root, keyAndValueName, expectedType, data, size, ignored);
}

bool RegistryReadString(std::uint32_t root, std::string_view key, std::string_view valueName,
                        std::string& value, std::int32_t& error) {
  return ReadTextValue(root, key, valueName, kRegSz, value, error);
}

bool RegistryReadExpandString(std::uint32_t root, std::string_view key, std::string_view valueName,
                              std::string& value, std::int32_t& error) {
  return ReadTextValue(root, key, valueName, kRegExpandSz, value, error);
}

bool RegistryReadMultiString(std::uint32_t root, std::string_view key, std::string_view valueName,
                             std::string& value, std::int32_t& error) {
  return ReadTextValue(root, key, valueName, kRegMultiSz, value, error);
}

bool RegistryReadDWord(std::uint32_t root, std::string_view key, std::string_view valueName,
                       std::uint32_t& value, std::int32_t& error) {
  std::string data;
  std::uint32_t size = 0;
  if (!RegistryReadValue(root, key, valueName, kRegDword, data, size, error)) return false;
  // A short value must not leave stale bytes in the result.
  std::uint32_t number = 0;
  // Assembles the number little-endian from at most the first 4 bytes: stored bytes 01 02 give
  // 0x0201, and any bytes past the fourth are ignored.
  for (std::size_t i = 0; i < data.size() && i < 4; ++i) {
    number |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
  }
  value = number;
  return true;
}

// The error of the split and of the read is dropped. Only the final NUL is removed, so stored
// "a\0b\0\0" comes back as "a\0b\0", with the separators and one trailing NUL kept.
bool RegistryReadPathMultiString(std::uint32_t root, std::string_view keyAndValueName,
                                 std::string& value) {
  std::string_view key, name;
  std::int32_t ignored = 0;
  return SplitPath(keyAndValueName, key, name) &&
         ReadTextValue(root, key, name, kRegMultiSz, value, ignored);
}

// No terminator is dropped here: each stored byte becomes one char, and value changes only on
// success.
bool RegistryReadPathBinary(std::uint32_t root, std::string_view keyAndValueName,
                            std::string& value) {
  std::string data;
  std::uint32_t size = 0;
  if (!RegistryReadPathValue(root, keyAndValueName, kRegBinary, data, size)) return false;
  value = std::move(data);
  return true;
}

// True only for a known root and a key that opens with the read mask in the current view; an
// unknown root or any open error reads as absent.
bool RegistryKeyExists(std::uint32_t root, std::string_view key) {
  RegRoot parsed{};
  return ToRoot(root, parsed) &&
         platform::MachineRegistry().OpenKey(parsed, key, ReadMask()) == platform::kErrorSuccess;
}

// The empty value name addresses the key's default value.
bool RegistryKeyHasDefaultValue(std::uint32_t root, std::string_view key) {
  return RegistryValueExists(root, key, "");
}

bool RegistryValueExists(std::uint32_t root, std::string_view key, std::string_view valueName) {
  std::uint32_t type = 0;
  return RegistryGetValueType(root, key, valueName, type);
}

bool RegistryGetValueType(std::uint32_t root, std::string_view key, std::string_view valueName,
                          std::uint32_t& valueType) {
  // valueType is cleared before any check, so every False leaves it 0.
  valueType = 0;
  RegRoot parsed{};
  if (!ToRoot(root, parsed)) return false;
  RegValue value;
  // The whole value is read only to learn its type; any query error, including a missing key,
  // gives False.
  if (platform::MachineRegistry().QueryValue(parsed, key, valueName, value, ReadMask()) !=
      platform::kErrorSuccess) {
    return false;
  }
  valueType = value.type;
  return true;
}

bool RegistryDeleteValue(std::uint32_t root, std::string_view key, std::string_view valueName,
                         std::int32_t& error) {
  RegRoot parsed{};
  if (!ToRoot(root, parsed, error)) return false;
  error = platform::MachineRegistry().DeleteValue(parsed, key, valueName, WriteMask());
  return error == platform::kErrorSuccess;
}

bool RegistryDeleteKey(std::uint32_t root, std::string_view key, std::int32_t& error) {
  RegRoot parsed{};
  if (!ToRoot(root, parsed, error)) return false;
  error = platform::MachineRegistry().DeleteKey(parsed, key,
                                                RegistryViewFlag.load(std::memory_order_relaxed));
  return error == platform::kErrorSuccess;
}

bool RegistryEnumNames(std::uint32_t root, std::string_view key, std::string& list, bool subKeys) {
  // list is cleared before the root check, so every failure leaves it empty.
  list.clear();
  RegRoot parsed{};
  if (!ToRoot(root, parsed)) return false;
  const platform::Registry& registry = platform::MachineRegistry();
  std::vector<std::string> names;
  if (subKeys) {
    if (registry.EnumKeys(parsed, key, names, ReadMask()) != platform::kErrorSuccess) return false;
  } else {
    std::vector<platform::RegNamedValue> values;
    if (registry.EnumValues(parsed, key, values, ReadMask()) != platform::kErrorSuccess) {
      return false;
    }
    // Only the names are kept, and the values' data is discarded.
    for (auto& value : values) names.push_back(std::move(value.name));
  }
  // Names are joined with CR LF: the names a, b and c give "a\r\nb\r\nc", and a key with no
  // entries yields "" with True.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += "\r\n";
    list += names[i];
  }
  return true;
}

bool RegistryListValueNames(std::uint32_t root, std::string_view key, std::string& list) {
  return RegistryEnumNames(root, key, list, false);
}

bool RegistryListSubKeys(std::uint32_t root, std::string_view key, std::string& list) {
  return RegistryEnumNames(root, key, list, true);
}

void HexToBytes(std::string_view hex, TByteArray& bytes) {
  // The output always holds hex.size()/2 zero bytes before conversion starts: "1Fz0" gives two
  // bytes, 0x1F and then 0, because 'z' stops the loop; an odd trailing digit is never read.
  bytes.assign(hex.size() / 2, 0);
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = digit(hex[2 * i]);
    const int low = digit(hex[2 * i + 1]);
    // Stops at the first bad pair rather than skipping it, so later valid pairs stay 0.
    if (high < 0 || low < 0) return;
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
}

std::size_t LastCharPos(char ch, std::string_view text) {
  // Scans backwards and returns the index plus one, so that 0 can mean absent: searching "a\b\c"
  // for '\' gives 4.
  for (std::size_t i = text.size(); i > 0; --i) {
    if (text[i - 1] == ch) return i;
  }
  return 0;
}

}  // namespace qov::engine
