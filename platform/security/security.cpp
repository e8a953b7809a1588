#include "platform/security/security.h"

#include <filesystem>
#include <optional>

#include "platform/accounts/accounts.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "platform/store/small_store.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kStoreFile = "security.db";
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS acls(object TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS aces(
  object TEXT NOT NULL,
  position INTEGER NOT NULL,
  sid TEXT NOT NULL,
  mask INTEGER NOT NULL,
  flags INTEGER NOT NULL,
  PRIMARY KEY(object, position)
);
CREATE TABLE IF NOT EXISTS shares(
  folded TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  path TEXT NOT NULL,
  remark TEXT NOT NULL,
  max_uses INTEGER NOT NULL,
  permissions INTEGER NOT NULL
);
)sql";

constexpr std::string_view kServicesKey = "System\\CurrentControlSet\\Services\\";

std::string Fold(std::string_view text) { return LatinUpper(text); }

std::optional<ShareInfo> FindShare(SmallStore& store, std::string_view name) {
  auto query = store.Prepare(
      "SELECT name, path, remark, max_uses, permissions FROM shares WHERE folded = ?1");
  query.Bind(1, Fold(name));
  if (!query.Step()) return std::nullopt;
  return ShareInfo{query.Text(0), query.Text(1), query.Text(2),
                   static_cast<std::int32_t>(query.Int(3)),
                   static_cast<std::uint32_t>(query.Int(4))};
}

// The store's key of an existing object: its kind and its name in one canonical, case-folded form.
WinError ObjectKey(SecurityObjectKind kind, std::string_view name, SmallStore& store,
                   std::string& key) {
  switch (kind) {
    case SecurityObjectKind::File: {
      std::filesystem::path host;
      std::string normalized;
      if (const WinError error = ToHostPath(name, host, &normalized); error != kErrorSuccess) {
        return error;
      }
      std::error_code ec;
      if (!std::filesystem::exists(host, ec)) return kErrorFileNotFound;
      key = "FILE:" + Fold(normalized);
      return kErrorSuccess;
    }
    case SecurityObjectKind::RegistryKey: {
      const size_t slash = name.find('\\');
      RegRoot root{};
      if (!ParseRootName(name.substr(0, slash), root)) return kErrorInvalidParameter;
      const std::string_view subKey =
          slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
      if (const WinError error = MachineRegistry().OpenKey(root, subKey); error != kErrorSuccess) {
        return error;
      }
      key = "KEY:" + RootLongName(root) + "\\" + Fold(subKey);
      return kErrorSuccess;
    }
    case SecurityObjectKind::Service:
      if (name.empty() || name.find('\\') != std::string_view::npos ||
          MachineRegistry().OpenKey(RegRoot::LocalMachine,
                                    std::string(kServicesKey) + std::string(name),
                                    kKeyWow64_64Key) != kErrorSuccess) {
        return kErrorServiceDoesNotExist;
      }
      key = "SERVICE:" + Fold(name);
      return kErrorSuccess;
    case SecurityObjectKind::Share:
      if (!FindShare(store, name)) return kNerrNetNameNotFound;
      key = "SHARE:" + Fold(name);
      return kErrorSuccess;
    case SecurityObjectKind::Printer:
      // No printer spooler is emulated: any named printer is taken to exist.
      if (name.empty()) return kErrorInvalidPrinterName;
      key = "PRINTER:" + Fold(name);
      return kErrorSuccess;
  }
  return kErrorInvalidParameter;
}

void DropAccessList(SmallStore& store, std::string_view key) {
  store.Prepare("DELETE FROM aces WHERE object = ?1").Bind(1, key).Step();
  store.Prepare("DELETE FROM acls WHERE object = ?1").Bind(1, key).Step();
}

}  // namespace

AccessList InheritedAccessList() {
  constexpr std::uint8_t kInherit = kInheritedAce | kObjectInheritAce | kContainerInheritAce;
  return {{"S-1-5-32-544", kFileAllAccess, kInherit},
          {"S-1-5-18", kFileAllAccess, kInherit},
          {"S-1-5-32-545", kFileGenericRead | kFileGenericExecute, kInherit}};
}

WinError GetAccessList(SecurityObjectKind kind, std::string_view objectName, AccessList& list,
                       bool& inherited) {
  list.clear();
  inherited = false;
  SmallStore store(kStoreFile, kSchema);
  std::string key;
  if (const WinError error = ObjectKey(kind, objectName, store, key); error != kErrorSuccess) {
    return error;
  }
  auto explicitList = store.Prepare("SELECT 1 FROM acls WHERE object = ?1");
  explicitList.Bind(1, key);
  if (!explicitList.Step()) {
    list = InheritedAccessList();
    inherited = true;
    return kErrorSuccess;
  }
  auto query =
      store.Prepare("SELECT sid, mask, flags FROM aces WHERE object = ?1 ORDER BY position");
  query.Bind(1, key);
  while (query.Step()) {
    list.push_back({query.Text(0), static_cast<std::uint32_t>(query.Int(1)),
                    static_cast<std::uint8_t>(query.Int(2))});
  }
  return kErrorSuccess;
}

WinError SetAccessList(SecurityObjectKind kind, std::string_view objectName,
                       const AccessList& list) {
  SmallStore store(kStoreFile, kSchema);
  std::string key;
  if (const WinError error = ObjectKey(kind, objectName, store, key); error != kErrorSuccess) {
    return error;
  }
  store.Transaction([&] {
    DropAccessList(store, key);
    store.Prepare("INSERT INTO acls(object) VALUES (?1)").Bind(1, key).Step();
    std::int64_t position = 0;
    for (const auto& entry : list) {
      store
          .Prepare(
              "INSERT INTO aces(object, position, sid, mask, flags) VALUES (?1, ?2, ?3, ?4, ?5)")
          .Bind(1, key)
          .Bind(2, position++)
          .Bind(3, AsciiUpper(entry.sid))
          .Bind(4, static_cast<std::int64_t>(entry.mask))
          .Bind(5, static_cast<std::int64_t>(entry.flags))
          .Step();
    }
  });
  return kErrorSuccess;
}

WinError ResetAccessList(SecurityObjectKind kind, std::string_view objectName) {
  SmallStore store(kStoreFile, kSchema);
  std::string key;
  if (const WinError error = ObjectKey(kind, objectName, store, key); error != kErrorSuccess) {
    return error;
  }
  store.Transaction([&] { DropAccessList(store, key); });
  return kErrorSuccess;
}

WinError NetShareAdd(std::string_view server, const ShareInfo& share) {
  if (!IsThisComputer(server)) return kNerrInvalidComputer;
  if (share.name.empty() || share.name.find_first_of("\\/") != std::string::npos) {
    return kErrorInvalidName;
  }
  std::filesystem::path host;
  std::string normalized;
  std::error_code ec;
  if (ToHostPath(share.path, host, &normalized) != kErrorSuccess ||
      !std::filesystem::is_directory(host, ec)) {
    return kNerrUnknownDevDir;
  }
  SmallStore store(kStoreFile, kSchema);
  return store.Transaction([&]() -> WinError {
    if (FindShare(store, share.name)) return kNerrDuplicateShare;
    // A share made anew starts from the inherited list, not from one an old namesake left.
    DropAccessList(store, "SHARE:" + Fold(share.name));
    store
        .Prepare(
            "INSERT INTO shares(folded, name, path, remark, max_uses, permissions) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .Bind(1, Fold(share.name))
        .Bind(2, share.name)
        .Bind(3, normalized)
        .Bind(4, share.remark)
        .Bind(5, static_cast<std::int64_t>(share.maxUses))
        .Bind(6, static_cast<std::int64_t>(share.permissions))
        .Step();
    return kErrorSuccess;
  });
}

WinError NetShareGetInfo(std::string_view server, std::string_view shareName, ShareInfo& share) {
  if (!IsThisComputer(server)) return kNerrInvalidComputer;
  SmallStore store(kStoreFile, kSchema);
  const auto found = FindShare(store, shareName);
  if (!found) return kNerrNetNameNotFound;
  share = *found;
  return kErrorSuccess;
}

WinError NetShareDel(std::string_view server, std::string_view shareName) {
  if (!IsThisComputer(server)) return kNerrInvalidComputer;
  SmallStore store(kStoreFile, kSchema);
  return store.Transaction([&]() -> WinError {
    if (!FindShare(store, shareName)) return kNerrNetNameNotFound;
    store.Prepare("DELETE FROM shares WHERE folded = ?1").Bind(1, Fold(shareName)).Step();
    DropAccessList(store, "SHARE:" + Fold(shareName));
    return kErrorSuccess;
  });
}

std::vector<ShareInfo> NetShareEnum(std::string_view server) {
  std::vector<ShareInfo> shares;
  if (!IsThisComputer(server)) return shares;
  SmallStore store(kStoreFile, kSchema);
  auto query =
      store.Prepare("SELECT name, path, remark, max_uses, permissions FROM shares ORDER BY folded");
  while (query.Step()) {
    shares.push_back({query.Text(0), query.Text(1), query.Text(2),
                      static_cast<std::int32_t>(query.Int(3)),
                      static_cast<std::uint32_t>(query.Int(4))});
  }
  return shares;
}

}  // namespace qov::platform
