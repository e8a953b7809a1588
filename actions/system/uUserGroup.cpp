#include "actions/system/uUserGroup.h"

#include <array>

#include "platform/accounts/accounts.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

struct BuiltinGroupSid {
  std::string_view name;
  std::string_view sid;
};
constexpr std::array<BuiltinGroupSid, 13> kBuiltinGroupSids = {{
    {"Administrators", "S-1-5-32-544"},
    {"Backup Operators", "S-1-5-32-551"},
    {"Cryptographic Operators", "S-1-5-32-569"},
    {"Distributed COM Users", "S-1-5-32-562"},
    {"Event Log Readers", "S-1-5-32-573"},
    {"Guests", "S-1-5-32-546"},
    {"Network Configuration Operators", "S-1-5-32-556"},
    {"Performance Log Users", "S-1-5-32-559"},
    {"Performance Monitor Users", "S-1-5-32-558"},
    {"Power Users", "S-1-5-32-547"},
    {"Remote Desktop Users", "S-1-5-32-555"},
    {"Replicator", "S-1-5-32-552"},
    {"Users", "S-1-5-32-545"},
}};

// USER_INFO_2 flags: the logon script flag is always set.
constexpr std::uint32_t kUfScript = 0x1;
constexpr std::uint32_t kUfAccountDisable = 0x2;
constexpr std::uint32_t kUfPasswdCantChange = 0x40;
constexpr std::uint32_t kUfDontExpirePasswd = 0x10000;

// The comma-separated fields of a text, quotes honoured, blanks around fields trimmed.
std::vector<std::string> SplitFields(std::string_view text) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  const auto finish = [&] {
    const size_t first = field.find_first_not_of(" \t");
    const size_t last = field.find_last_not_of(" \t");
    fields.push_back(first == std::string::npos ? std::string()
                                                : field.substr(first, last - first + 1));
    field.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      finish();
    } else {
      field += c;
    }
  }
  finish();
  return fields;
}

}  // namespace

std::vector<std::string> ParseGroupList(std::string_view text) {
  std::vector<std::string> groups;
  // Split the outer list keeping each item's own quotes, so a quoted item may hold commas.
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  items.push_back(item);
  for (const auto& entry : items) {
    // The item's own text (its outer quotes undone), then its first field.
    const std::vector<std::string> outer = SplitFields(entry);
    if (outer.empty()) continue;
    const std::vector<std::string> inner = SplitFields(outer.front());
    if (!inner.empty() && !inner.front().empty()) groups.push_back(inner.front());
  }
  return groups;
}

std::string GroupNameToSid(std::string_view name) {
  for (const auto& group : kBuiltinGroupSids) {
    if (platform::EqualsTextIgnoringCase(name, group.name)) return std::string(group.sid);
  }
  return {};
}

bool SidToAccountName(std::string_view sid, std::string& name) {
  std::string domain;
  name.clear();
  return platform::LookupAccountSid(sid, name, domain) == platform::kErrorSuccess;
}

std::int32_t FindAccountSid(std::string_view server, std::string_view accountName,
                            std::string& sid) {
  return platform::LookupAccountName(server, accountName, sid);
}

std::int32_t CreateLocalUser(std::string_view server, std::string_view userName,
                             std::string_view fullName, std::string_view comment,
                             std::string_view password, bool cannotChangePassword,
                             bool passwordNeverExpires, bool accountDisabled,
                             const std::vector<std::string>& groups) {
  platform::NewUser user;
  user.name = userName;
  user.password = password;
  user.privilege = 1;
  user.comment = comment;
  user.fullName = fullName;
  user.accountExpires = 0xFFFFFFFFu;
  user.flags = kUfScript;
  if (cannotChangePassword) user.flags |= kUfPasswdCantChange;
  if (passwordNeverExpires) user.flags |= kUfDontExpirePasswd;
  if (accountDisabled) user.flags |= kUfAccountDisable;
  const std::int32_t result = platform::NetUserAdd(server, user);
  for (const auto& group : groups) {
    std::string localName = group;
    if (const std::string sid = GroupNameToSid(group); !sid.empty()) {
      if (!SidToAccountName(sid, localName)) localName.clear();
    }
    AddLocalGroupMember(server, userName, localName);
  }
  return result;
}

std::int32_t AddLocalGroupMember(std::string_view server, std::string_view accountName,
                                 std::string_view groupName) {
  if (accountName.empty() || groupName.empty()) return 0;
  std::string sid;
  if (FindAccountSid(server, accountName, sid) != 0 || sid.empty()) return 0;
  return platform::NetLocalGroupAddMembers(server, groupName, sid);
}

std::int32_t CreateLocalGroup(std::string_view server, std::string_view groupName,
                              std::string_view comment) {
  return platform::NetLocalGroupAdd(server, groupName, comment);
}

std::int32_t DeleteLocalGroup(std::string_view server, std::string_view groupName) {
  return platform::NetLocalGroupDel(server, groupName);
}

std::int32_t DeleteLocalUser(std::string_view server, std::string_view userName) {
  return platform::NetUserDel(server, userName);
}

}  // namespace qov::actions
