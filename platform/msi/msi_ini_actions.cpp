// Standard actions on the IniFile table: WriteIniValues and its removal, RemoveIniValues.

#include <optional>
#include <string>
#include <system_error>

#include "platform/faults/faults.h"
#include "platform/files/path_mapper.h"
#include "platform/ini/profile_string.h"
#include "platform/msi/msi_session_internal.h"
#include "platform/registry/shared_uses.h"
#include "platform/text/text.h"

namespace qov::platform::msi::detail {

std::string Session::IniPath(const MsiRow& row) { return DirectoryPath(row[2]) + LongName(row[1]); }

namespace {

// The comma list without `item` and the separator after it (or else before it).
std::optional<std::string> WithoutTag(const std::string& present, const std::string& item) {
  if (AsciiEqualsIgnoringCase(Trim(present), item)) return std::string();
  const std::string upper = AsciiUpper(present), wanted = AsciiUpper(item);
  const std::size_t at = upper.find(wanted);
  if (at == std::string::npos) return std::nullopt;
  std::string out = present;
  std::size_t end = at + item.size();
  if (out.compare(end, 2, ", ") == 0) {
    out.erase(at, item.size() + 2);
  } else if (out.compare(end, 1, ",") == 0) {
    out.erase(at, item.size() + 1);
  } else if (at >= 2 && out.compare(at - 2, 2, ", ") == 0) {
    out.erase(at - 2, item.size() + 2);
  } else if (at >= 1 && out[at - 1] == ',') {
    out.erase(at - 1, item.size() + 1);
  } else {
    out.erase(at, item.size());
  }
  return out;
}

// An INI key as the products' records name it.
std::string IniRecordName(const std::string& file, const std::string& section,
                          const std::string& key) {
  return AsciiUpper("INI|" + file + "|" + section + "|" + key);
}

bool HasSection(const std::string& section, const fs::path& host) {
  for (const std::string& name : GetPrivateProfileSectionNames(host)) {
    if (AsciiEqualsIgnoringCase(name, section)) return true;
  }
  return false;
}

}  // namespace

void Session::WriteIniValues() {
  ActionStart("WriteIniValues", "Writing INI files values");
  for (const MsiRow& row : db_.Rows("IniFile")) {
    const auto it = componentIndex_.find(row[7]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateLocal)
      continue;
    const std::string file = IniPath(row);
    const std::string section = Format(row[3]), key = Format(row[4]), value = Format(row[5]);
    const int action = static_cast<int>(ToInt(row[6]));
    ActionData("File: " + file + ", Section: " + section + ", Key: " + key + ", Value: " +
               (IsSecretName(key) ? std::string(kHiddenMask) : MaskCredentials(value)));
    EnsureFolder(FolderOf(file));
    fs::path host;
    Try([&] { return ToHostPath(file, host); }, 1404, "Could not open the file " + file + ".");
    Try([&] { return CheckFault(file); }, 1404, "Could not write the file " + file + ".");
    rollback_->FileWillChange(host);
    const std::string present = GetPrivateProfileString(section, key, "", host);
    // What it makes, or shares with the product that made it, for the shared record: the own
    // engine's products leave it while this one is listed, and the last product out removes it.
    const bool madeFile = !fs::exists(host);
    const bool madeSection = !madeFile && !HasSection(section, host);
    std::optional<std::optional<std::string>> change;  // nothing: leave; nullopt inside: delete
    switch (action) {
      case 1:  // create only
        if (present.empty()) {
          change = std::optional<std::string>(value);
        } else if (!components_[it->second].installed) {
          // Another's key, left as it is: the removal leaves it too.
          Keep(KeptRowName("IniFile", row[0]), file);
        }
        break;
      case 2:  // remove the line
        change = std::optional<std::string>();
        break;
      case 3:  // the value in front of the present one
        change = std::optional<std::string>(present.empty() ? value : value + ", " + present);
        break;
      case 4:
        if (auto rest = WithoutTag(present, value)) {
          change = rest->empty() ? std::optional<std::string>() : std::optional<std::string>(*rest);
        }
        break;
      default:
        change = std::optional<std::string>(value);
        break;
    }
    if (change) {
      // A secret's value stays out of the records, as out of the log.
      if ((action == 0 || action == 1) && !IsSecretName(key) && !value.empty()) {
        RecordWrittenValue(
            IniRecordName(file, section, key),
            present.empty() ? std::nullopt : std::optional(RegValue::String(present)),
            RegValue::String(value), IniKeyUse(file, section, key));
      }
      std::optional<std::string_view> newValue;
      if (*change) newValue = **change;
      Try([&] { return WritePrivateProfileString(section, key, newValue, host); }, 1404,
          "Could not write the file " + file + ".");
      if (action == 0 || action == 1) {
        RecordUse(IniKeyUse(file, section, key));
        if (madeFile || madeSection || AnotherProductUses(IniSectionUse(file, section))) {
          RecordUse(IniSectionUse(file, section));
        }
        if (madeFile || AnotherProductUses(IniFileUse(file))) RecordUse(IniFileUse(file));
      }
    }
    Advance(kTicksPerRow);
  }
}

void Session::RemoveIniValues() {
  ActionStart("RemoveIniValues", "Removing INI files entries");
  for (const MsiRow& row : db_.Rows("IniFile")) {
    const auto it = componentIndex_.find(row[7]);
    if (it == componentIndex_.end() || components_[it->second].action != kInstallStateAbsent)
      continue;
    const int action = static_cast<int>(ToInt(row[6]));
    if (action == 2 || action == 4) continue;
    const std::string file = IniPath(row);
    const std::string section = Format(row[3]), key = Format(row[4]), value = Format(row[5]);
    if (action == 0 || action == 1) {
      for (const std::string& use :
           {IniKeyUse(file, section, key), IniSectionUse(file, section), IniFileUse(file)}) {
        EndUse(use);
      }
    }
    if (WasKept(KeptRowName("IniFile", row[0]))) continue;
    fs::path host;
    if (ToHostPath(file, host) != kErrorSuccess || !fs::exists(host)) continue;
    // A key another product wrote over since is that product's, and stays (a secret's value, or
    // one made of what only the install knew, cannot be told at the removal).
    if (action != 3 && !IsSecretName(key) && !value.empty() &&
        GetPrivateProfileString(section, key, "", host) != value) {
      continue;
    }
    ActionData("File: " + file + ", Section: " + section + ", Key: " + key);
    rollback_->FileWillChange(host);
    std::optional<std::string_view> newValue;
    std::string rest;
    if (action == 3) {
      auto without = WithoutTag(GetPrivateProfileString(section, key, "", host), value);
      if (!without) continue;
      rest = *without;
      if (!rest.empty()) newValue = rest;
    } else if (const std::optional<RegValue> back = ListedProductsValue(
                   IniRecordName(file, section, key), IniKeyUse(file, section, key))) {
      // The value this product wrote over comes back while its product is listed.
      rest = back->AsString();
      newValue = rest;
    }
    Try([&] { return WritePrivateProfileString(section, key, newValue, host); }, 1404,
        "Could not write the file " + file + ".");
    if (GetPrivateProfileKeyNames(section, host).empty()) {
      WritePrivateProfileString(section, std::nullopt, std::nullopt, host);
    }
    std::error_code ec;
    if (GetPrivateProfileSectionNames(host).empty() && Trim(ReadFileText(host)).empty()) {
      fs::remove(host, ec);  // the copy kept above brings it back on rollback
    }
    touchedFolders_.insert(FolderOf(file));
    Advance(kTicksPerRow);
  }
}

}  // namespace qov::platform::msi::detail
