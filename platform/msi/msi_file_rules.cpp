#include "platform/msi/msi_file_rules.h"

#include <cctype>

namespace qov::platform::msi {
namespace {

bool Has(std::string_view mode, char letter) {
  for (char c : mode) {
    if (std::tolower(static_cast<unsigned char>(c)) == letter) return true;
  }
  return false;
}

}  // namespace

bool ShouldWriteFile(std::string_view reinstallMode,
                     const std::optional<FileVersion>& packageVersion, const TargetFile& target) {
  if (!target.exists) return true;
  std::string_view mode = reinstallMode.empty() ? "omus" : reinstallMode;
  if (Has(mode, 'a')) return true;
  const bool older = Has(mode, 'o'), equal = Has(mode, 'e'), different = Has(mode, 'd');
  // Without a letter for files the default stands; "p" alone writes only missing files.
  if (!older && !equal && !different) {
    if (Has(mode, 'p')) return false;
    return ShouldWriteFile("o", packageVersion, target);
  }
  if (packageVersion && target.version) {
    return (older && *packageVersion > *target.version) ||
           (equal && *packageVersion >= *target.version) ||
           (different && *packageVersion != *target.version);
  }
  if (packageVersion) return true;   // a version wins over none
  if (target.version) return false;  // none never replaces a version
  return target.modifiedAfterCreation.has_value() && !*target.modifiedAfterCreation;
}

}  // namespace qov::platform::msi
