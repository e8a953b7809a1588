#pragma once
// The security objects of "Set Access Control", "Create Share" and "Delete Share": an object
// (file or folder, share, registry key, service, printer) whose access list is read once, changed
// in memory and written back; accounts; and disk shares. A failure of the security objects raises
// ESecurityError with the system's error number; the share calls return the system's status.
//
// "Remove the list" leaves the object inheriting its list again (see platform/security): no
// object is ever left without a list, which would open it to everyone.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/security/security.h"

namespace qov::actions {

class ESecurityError : public std::runtime_error {
 public:
  ESecurityError(std::int32_t code, const std::string& message)
      : std::runtime_error(message), Code(code) {}
  std::int32_t Code;
};

class TSecurityObject {
 public:
  // Reads the object's list; raises when the object does not exist.
  TSecurityObject(platform::SecurityObjectKind kind, std::string name);

  // All entries of the account removed, then one access-allowed entry: read = read and execute,
  // full = full control, both inherited by files and sub-folders.
  void Grant(const std::string& sid, bool full);
  // The printer form: read = use with read control; full = all access for the printer and an
  // inherit-only entry administering its jobs.
  void GrantPrinter(const std::string& sid, bool full);
  void EnsureList();  // an empty list when the object has none
  void RemoveList();  // the object inherits its list again
  void ClearList();   // remove, then ensure: an empty list, nobody has access
  void WriteBack();

  // The list as changed in memory; none after RemoveList.
  const std::optional<platform::AccessList>& List() const { return list_; }

 private:
  void RemoveEntries(const std::string& sid);

  platform::SecurityObjectKind kind_;
  std::string name_;
  std::optional<platform::AccessList> list_;
};

// The SID of an account named by a name or a SID text; raises when none is found.
std::string AccountSid(std::string_view nameOrSid);

// What "Set Access Control" asks, its flags already read.
struct TAccessControlRequest {
  std::string ObjectName;
  std::optional<platform::SecurityObjectKind> Kind;  // the last kind flag that holds
  bool Everyone = false, CurrentUser = false, AuthenticatedUsers = false, NamedAccount = false;
  std::string AccountName;
  bool Read = false, Full = false;
  bool GrantMode = false;
  bool ResetEmpty = false, ResetRemove = false;
};

// The command's sequence on the object. Without a kind there is no object: raises.
void SetAccessControl(const TAccessControlRequest& request);

// "Create Share": a disk share of the folder, unlimited users, no password, permissions 255.
// The system's status: the command does not examine it.
std::int32_t CreateShare(std::string_view folder, std::string_view server,
                         std::string_view shareName, std::string_view remark);
// "Delete Share": opens the share, then deletes it; a share that is not there is left alone.
std::int32_t DeleteShare(std::string_view shareName, std::string_view server);

}  // namespace qov::actions
