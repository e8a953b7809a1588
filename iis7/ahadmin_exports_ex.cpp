// The two exports that only the extended IIS 7 library has.

#include "iis7/ahadmin_abi.h"
#include "iis7/iis7_exports.h"
#include "iis7/iis7_ops.h"

using namespace qov::iis7;

#define QOV_EXPORT extern "C" __attribute__((visibility("default")))

QOV_EXPORT IisBool GetIISPropertyEx(std::int32_t siteId, const char* folder,
                                    const char* propertyName, char* buffer, std::int32_t size) {
  return Attempt(
      [&] { CopyText(GetPropertyEx(siteId, Text(folder), Text(propertyName)), buffer, size); });
}

QOV_EXPORT IisBool SetIISPropertyEx(std::int32_t siteId, const char* folder,
                                    const char* propertyName, const char* value) {
  return Attempt([&] { SetPropertyEx(siteId, Text(folder), Text(propertyName), Text(value)); });
}
