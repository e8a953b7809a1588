#pragma once
// Local users and groups of the emulated machine: a small SQLite store of the prefix
// (accounts.db). Users keep a salted hash of their password, never the password. Groups include
// the built-in local groups with their well-known SIDs; their names can differ from the English
// ones (a machine in another language), their SIDs never do. Names compare ignoring case.
//
// On first use the store gets a machine SID (S-1-5-21-a-b-c), the built-in groups, the disabled
// accounts Administrator (RID 500) and Guest (501), and the prefix's user (RID 1000, a member of
// Users, and of Administrators when the OS profile says so).
//
// Results are the network-management status numbers (NERR_* and Win32 errors). A server name
// ("" or "\\NAME" or "NAME") must be this computer; any other gives kNerrInvalidComputer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

inline constexpr WinError kNerrBadUsername = 2202;
inline constexpr WinError kNerrGroupNotFound = 2220;
inline constexpr WinError kNerrUserNotFound = 2221;
inline constexpr WinError kNerrGroupExists = 2223;
inline constexpr WinError kNerrUserExists = 2224;
inline constexpr WinError kNerrInvalidComputer = 2351;
inline constexpr WinError kErrorNoSuchAlias = 1376;
inline constexpr WinError kErrorMemberInAlias = 1378;
inline constexpr WinError kErrorAliasExists = 1379;
inline constexpr WinError kErrorNoneMapped = 1332;
inline constexpr WinError kErrorInvalidSid = 1337;
inline constexpr WinError kErrorNoSuchMember = 1387;

// USER_INFO flags the Parts set.
inline constexpr std::uint32_t kUfScript = 0x1;
inline constexpr std::uint32_t kUfAccountDisable = 0x2;
inline constexpr std::uint32_t kUfPasswdCantChange = 0x40;
inline constexpr std::uint32_t kUfDontExpirePasswd = 0x10000;

// Well-known SIDs that are not groups of the store.
inline constexpr std::string_view kSidEveryone = "S-1-1-0";
inline constexpr std::string_view kSidAuthenticatedUsers = "S-1-5-11";
inline constexpr std::string_view kSidLocalSystem = "S-1-5-18";

inline constexpr std::uint32_t kUserPrivGuest = 0;
inline constexpr std::uint32_t kUserPrivUser = 1;

// A new account joins Users (or Guests, by its privilege level), as on Windows.
struct NewUser {
  std::string name;
  std::string password;
  std::uint32_t privilege = kUserPrivUser;
  std::string comment;
  std::uint32_t flags = kUfScript;
  std::string fullName;
  std::uint32_t accountExpires = 0xFFFFFFFFu;  // never
};

struct UserAccount {
  std::string name;
  std::string fullName;
  std::string comment;
  std::uint32_t flags = 0;
  std::uint32_t accountExpires = 0;
  std::string sid;
};

struct LocalGroup {
  std::string name;
  std::string comment;
  std::string sid;
};

// The operations, as the network-management and account-lookup calls behave. NetUserAdd refuses
// a name the system would (kNerrBadUsername): longer than 20 characters, holding a character of
// " / \ [ ] : ; | = , + * ? < > or a control character, or made of dots and blanks only.
WinError NetUserAdd(std::string_view server, const NewUser& user);
WinError NetUserDel(std::string_view server, std::string_view userName);
WinError NetLocalGroupAdd(std::string_view server, std::string_view groupName,
                          std::string_view comment);
WinError NetLocalGroupDel(std::string_view server, std::string_view groupName);
// One member given by its SID. kErrorNoSuchMember when no account has that SID.
WinError NetLocalGroupAddMembers(std::string_view server, std::string_view groupName,
                                 std::string_view memberSid);
// Renames a group, keeping its SID and members (NetLocalGroupSetInfo level 0).
WinError NetLocalGroupSetName(std::string_view server, std::string_view groupName,
                              std::string_view newName);

// Name -> SID of a user, a group or a well-known account; "DOMAIN\name" is accepted for this
// computer, "BUILTIN" and "NT AUTHORITY". kErrorNoneMapped when unknown.
WinError LookupAccountName(std::string_view server, std::string_view accountName, std::string& sid);
// SID -> name and domain (the computer's name for its users, "BUILTIN" for built-in groups).
// kErrorInvalidSid for a text that is no SID, kErrorNoneMapped for an unknown one.
WinError LookupAccountSid(std::string_view sid, std::string& name, std::string& domain);

// Whether a server name ("", "\\NAME" or "NAME") names this computer.
bool IsThisComputer(std::string_view server);

// Whether a text is a SID in its text form ("S-1-5-32-544").
bool IsSidText(std::string_view text);

// The SID of the user the program runs as (the prefix's user).
std::string CurrentUserSid();

// Reading the store, for callers that report and for tests.
std::optional<UserAccount> FindUser(std::string_view userName);
std::optional<LocalGroup> FindLocalGroup(std::string_view groupName);
std::vector<std::string> LocalGroupMembers(std::string_view groupName);  // member names
// Whether the group with that SID lists the account with that SID.
bool IsLocalGroupMember(std::string_view groupSid, std::string_view memberSid);
bool CheckUserPassword(std::string_view userName, std::string_view password);

}  // namespace qov::platform
