#pragma once
// Local user accounts and groups for the script commands "Create User", "Delete User", "Create
// Group" and "Delete Group", over the machine's network-management calls. English names of the
// built-in groups are mapped to the names the installed Windows uses, through their well-known
// SIDs, so that one script works on every language edition.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qov::actions {

// The group names of "Create User"'s group list: a comma text whose items are themselves comma
// texts, of which the first field is the group name. Items are split at commas only (a double
// quote quotes, a doubled one is a quote) and trimmed, so an unquoted name with blanks such as
// Remote Desktop Users stays one name. Empty names are dropped.
std::vector<std::string> ParseGroupList(std::string_view text);

// The SID text of a built-in group named in English (case ignored); "" for any other name.
std::string GroupNameToSid(std::string_view name);

// The account name (without its domain) of a SID text; false when the text is no SID or no
// account has it.
bool SidToAccountName(std::string_view sid, std::string& name);

// 0 and the SID on success; the system error otherwise (the SID empty).
std::int32_t FindAccountSid(std::string_view server, std::string_view accountName,
                            std::string& sid);

// Creates the account (the status of the creation is the result), then adds it to each group in
// order, mapping built-in English names to their local names; the memberships are attempted even
// when the account was not created, and their errors do not change the result.
std::int32_t CreateLocalUser(std::string_view server, std::string_view userName,
                             std::string_view fullName, std::string_view comment,
                             std::string_view password, bool cannotChangePassword,
                             bool passwordNeverExpires, bool accountDisabled,
                             const std::vector<std::string>& groups);

// 0 when either name is empty or the account is not found; else the status of the addition.
std::int32_t AddLocalGroupMember(std::string_view server, std::string_view accountName,
                                 std::string_view groupName);

std::int32_t CreateLocalGroup(std::string_view server, std::string_view groupName,
                              std::string_view comment);
std::int32_t DeleteLocalGroup(std::string_view server, std::string_view groupName);
std::int32_t DeleteLocalUser(std::string_view server, std::string_view userName);

}  // namespace qov::actions
