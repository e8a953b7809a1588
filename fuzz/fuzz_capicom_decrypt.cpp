// Decrypt of arbitrary text: it either fails with a CAPICOM error or (never in practice, without
// the secret) decrypts; nothing else may happen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/capicom/capicom_error.h"
#include "platform/capicom/encrypted_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qov::platform::capicom::EncryptedData encrypted;
  encrypted.SetSecret("fuzz secret");
  try {
    encrypted.Decrypt(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qov::platform::capicom::CapicomError&) {
  }
  return 0;
}
