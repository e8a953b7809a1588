#include "actions/system/security_objects.h"

#include <algorithm>

#include "platform/accounts/accounts.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

constexpr std::uint8_t kInheritToChildren =
    platform::kObjectInheritAce | platform::kContainerInheritAce;
constexpr std::uint32_t kSharePermissions = 255;

void ThrowIfFailed(platform::WinError error, const std::string& what) {
  if (error != platform::kErrorSuccess) {
    throw ESecurityError(error, what + " failed with system error " + std::to_string(error));
  }
}

}  // namespace

TSecurityObject::TSecurityObject(platform::SecurityObjectKind kind, std::string name)
    : kind_(kind), name_(std::move(name)) {
  platform::AccessList list;
  bool inherited = false;
  ThrowIfFailed(platform::GetAccessList(kind_, name_, list, inherited),
                "reading the access list of \"" + name_ + "\"");
  list_ = std::move(list);
}

void TSecurityObject::RemoveEntries(const std::string& sid) {
  EnsureList();
  std::erase_if(*list_, [&](const platform::AccessEntry& entry) {
    return platform::AsciiUpper(entry.sid) == platform::AsciiUpper(sid);
  });
}

void TSecurityObject::Grant(const std::string& sid, bool full) {
  RemoveEntries(sid);
  list_->push_back(
      {sid,
       full ? platform::kFileAllAccess : platform::kFileGenericRead | platform::kFileGenericExecute,
       kInheritToChildren});
}

void TSecurityObject::GrantPrinter(const std::string& sid, bool full) {
  RemoveEntries(sid);
  if (!full) {
    list_->push_back({sid, platform::kPrinterReadAccess, 0});
    return;
  }
  list_->push_back({sid, platform::kPrinterAllAccess, 0});
  list_->push_back({sid, platform::kJobAdministerAccess,
                    platform::kObjectInheritAce | platform::kInheritOnlyAce});
}

void TSecurityObject::EnsureList() {
  if (!list_) list_.emplace();
}

void TSecurityObject::RemoveList() { list_.reset(); }

void TSecurityObject::ClearList() {
  RemoveList();
  EnsureList();
}

void TSecurityObject::WriteBack() {
  const std::string what = "writing the access list of \"" + name_ + "\"";
  if (!list_) {
    ThrowIfFailed(platform::ResetAccessList(kind_, name_), what);
    return;
  }
  ThrowIfFailed(platform::SetAccessList(kind_, name_, *list_), what);
}

std::string AccountSid(std::string_view nameOrSid) {
  if (platform::IsSidText(nameOrSid)) return std::string(nameOrSid);
  std::string sid;
  ThrowIfFailed(platform::LookupAccountName("", nameOrSid, sid),
                "looking up the account \"" + std::string(nameOrSid) + "\"");
  return sid;
}

void SetAccessControl(const TAccessControlRequest& request) {
  if (!request.Kind) {
    throw ESecurityError(platform::kErrorInvalidParameter,
                         "no kind of object is chosen for \"" + request.ObjectName + "\"");
  }
  TSecurityObject object(*request.Kind, request.ObjectName);
  const bool printer = *request.Kind == platform::SecurityObjectKind::Printer;
  if (request.GrantMode) {
    std::vector<std::string> accounts;
    if (request.Everyone) accounts.emplace_back(platform::kSidEveryone);
    if (request.CurrentUser) accounts.push_back(platform::CurrentUserSid());
    if (request.AuthenticatedUsers) accounts.emplace_back(platform::kSidAuthenticatedUsers);
    if (request.NamedAccount) accounts.push_back(AccountSid(request.AccountName));
    for (const auto& sid : accounts) {
      if (request.Read) {
        printer ? object.GrantPrinter(sid, false) : object.Grant(sid, false);
        object.WriteBack();
      }
      if (request.Full) {
        printer ? object.GrantPrinter(sid, true) : object.Grant(sid, true);
        object.WriteBack();
      }
    }
  } else if (request.ResetEmpty) {
    object.EnsureList();
    object.WriteBack();
    object.RemoveList();
    object.WriteBack();
    object.EnsureList();
    object.WriteBack();
    object.ClearList();
    object.WriteBack();
  } else if (request.ResetRemove) {
    object.EnsureList();
    object.WriteBack();
    object.RemoveList();
    object.WriteBack();
  }
}

std::int32_t CreateShare(std::string_view folder, std::string_view server,
                         std::string_view shareName, std::string_view remark) {
  platform::ShareInfo share;
  share.name = shareName;
  share.path = folder;
  share.remark = remark;
  share.maxUses = -1;
  share.permissions = kSharePermissions;
  return platform::NetShareAdd(server, share);
}

std::int32_t DeleteShare(std::string_view shareName, std::string_view server) {
  platform::ShareInfo share;
  if (const platform::WinError error = platform::NetShareGetInfo(server, shareName, share);
      error != platform::kErrorSuccess) {
    return error;
  }
  return platform::NetShareDel(server, share.name);
}

}  // namespace qov::actions
