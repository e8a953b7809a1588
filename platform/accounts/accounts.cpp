#include "platform/accounts/accounts.h"

#include <array>

#include "platform/core/crypto.h"
#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/registry/registry.h"
#include "platform/store/secret_hash.h"
#include "platform/store/small_store.h"
#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::string_view kStoreFile = "accounts.db";
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  sid TEXT PRIMARY KEY,
  kind TEXT NOT NULL,              -- 'user' or 'group'
  name TEXT NOT NULL,
  folded TEXT NOT NULL UNIQUE,     -- users and groups share one name space, as on Windows
  full_name TEXT NOT NULL DEFAULT '',
  comment TEXT NOT NULL DEFAULT '',
  flags INTEGER NOT NULL DEFAULT 0,
  expires INTEGER NOT NULL DEFAULT 0,
  secret TEXT NOT NULL DEFAULT ''  -- salted hash, never the password
);
CREATE TABLE IF NOT EXISTS members(
  group_sid TEXT NOT NULL,
  member_sid TEXT NOT NULL,
  PRIMARY KEY(group_sid, member_sid)
);
)sql";

constexpr std::string_view kBuiltinDomain = "BUILTIN";
constexpr std::string_view kNtAuthority = "NT AUTHORITY";
constexpr std::uint32_t kFirstUserRid = 1000;

struct BuiltinGroup {
  std::string_view name;
  std::string_view sid;
  std::string_view comment;
};
constexpr std::array<BuiltinGroup, 13> kBuiltinGroups = {{
    {"Administrators", "S-1-5-32-544", "Administrators have complete and unrestricted access"},
    {"Backup Operators", "S-1-5-32-551", "Backup Operators can override security restrictions"},
    {"Cryptographic Operators", "S-1-5-32-569",
     "Members are authorized to perform cryptographic operations."},
    {"Distributed COM Users", "S-1-5-32-562",
     "Members are allowed to launch, activate and use Distributed COM objects on this machine."},
    {"Event Log Readers", "S-1-5-32-573",
     "Members of this group can read event logs from local machine"},
    {"Guests", "S-1-5-32-546",
     "Guests have the same access as members of the Users group by default"},
    {"Network Configuration Operators", "S-1-5-32-556",
     "Members in this group can have some administrative privileges to manage configuration of "
     "networking features"},
    {"Performance Log Users", "S-1-5-32-559",
     "Members of this group may schedule logging of performance counters"},
    {"Performance Monitor Users", "S-1-5-32-558",
     "Members of this group can access performance counter data locally and remotely"},
    {"Power Users", "S-1-5-32-547", "Power Users are included for backwards compatibility"},
    {"Remote Desktop Users", "S-1-5-32-555",
     "Members in this group are granted the right to logon remotely"},
    {"Replicator", "S-1-5-32-552", "Supports file replication in a domain"},
    {"Users", "S-1-5-32-545",
     "Users are prevented from making accidental or intentional system-wide changes"},
}};

// Accounts that no store holds: they are the system's own.
struct WellKnown {
  std::string_view name;
  std::string_view domain;
  std::string_view sid;
};
constexpr std::array<WellKnown, 3> kWellKnown = {{
    {"Everyone", "", kSidEveryone},
    {"Authenticated Users", kNtAuthority, kSidAuthenticatedUsers},
    {"SYSTEM", kNtAuthority, kSidLocalSystem},
}};

std::string Fold(std::string_view text) { return LatinUpper(text); }

std::string ComputerName() {
  return CurrentOsProfile(MachineRegistry(), Prefix::Current().UserName()).computerName;
}

std::uint32_t RandomSubAuthority() {
  std::uint32_t value = 0;
  if (!RandomBytes(&value, sizeof value)) {
    throw StoreError("no random numbers for the machine SID");
  }
  return value;
}

class AccountStore {
 public:
  // A new store gets its built-in accounts with its tables, in the same step.
  AccountStore()
      : store_(own_.emplace(kStoreFile, kSchema,
                            [](SmallStore& fresh) { AccountStore(fresh).SeedRows(); })) {
    Seed();
  }

  SmallStore& Db() { return store_; }

  std::string Meta(std::string_view key) {
    auto query = store_.Prepare("SELECT value FROM meta WHERE key = ?1");
    query.Bind(1, key);
    return query.Step() ? query.Text(0) : std::string();
  }

  struct Row {
    std::string sid, kind, name, fullName, comment;
    std::uint32_t flags = 0, expires = 0;
    std::string secret;
  };

  std::optional<Row> FindByName(std::string_view name) {
    auto query = store_.Prepare(
        "SELECT sid, kind, name, full_name, comment, flags, expires, secret FROM accounts "
        "WHERE folded = ?1");
    query.Bind(1, Fold(name));
    return Read(query);
  }

  std::optional<Row> FindBySid(std::string_view sid) {
    auto query = store_.Prepare(
        "SELECT sid, kind, name, full_name, comment, flags, expires, secret FROM accounts "
        "WHERE sid = ?1");
    query.Bind(1, AsciiUpper(sid));
    return Read(query);
  }

  void Insert(const Row& row) {
    store_
        .Prepare(
            "INSERT INTO accounts(sid, kind, name, folded, full_name, comment, flags, expires, "
            "secret) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .Bind(1, row.sid)
        .Bind(2, row.kind)
        .Bind(3, row.name)
        .Bind(4, Fold(row.name))
        .Bind(5, row.fullName)
        .Bind(6, row.comment)
        .Bind(7, static_cast<std::int64_t>(row.flags))
        .Bind(8, static_cast<std::int64_t>(row.expires))
        .Bind(9, row.secret)
        .Step();
  }

  // A fresh RID for a user or group of this machine.
  std::string NewLocalSid() {
    const std::string next = Meta("next_rid");
    const std::uint32_t rid = next.empty() ? kFirstUserRid + 1 : std::stoul(next);
    store_.Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES ('next_rid', ?1)")
        .Bind(1, std::to_string(rid + 1))
        .Step();
    return Meta("machine_sid") + "-" + std::to_string(rid);
  }

  void AddMember(std::string_view groupSid, std::string_view memberSid) {
    store_.Prepare("INSERT OR IGNORE INTO members(group_sid, member_sid) VALUES (?1, ?2)")
        .Bind(1, groupSid)
        .Bind(2, memberSid)
        .Step();
  }

 private:
  static std::optional<Row> Read(SmallStore::Statement& query) {
    if (!query.Step()) return std::nullopt;
    return Row{query.Text(0),
               query.Text(1),
               query.Text(2),
               query.Text(3),
               query.Text(4),
               static_cast<std::uint32_t>(query.Int(5)),
               static_cast<std::uint32_t>(query.Int(6)),
               query.Text(7)};
  }

  explicit AccountStore(SmallStore& borrowed) : store_(borrowed) {}

  void Seed() {
    if (!Meta("machine_sid").empty()) return;
    store_.Transaction([&] {
      if (!Meta("machine_sid").empty()) return;  // another process seeded it meanwhile
      SeedRows();
    });
  }

  void SeedRows() {
    const OsProfile profile = CurrentOsProfile(MachineRegistry(), Prefix::Current().UserName());
    {
      const std::string machine = "S-1-5-21-" + std::to_string(RandomSubAuthority()) + "-" +
                                  std::to_string(RandomSubAuthority()) + "-" +
                                  std::to_string(RandomSubAuthority());
      store_.Prepare("INSERT INTO meta(key, value) VALUES ('machine_sid', ?1)")
          .Bind(1, machine)
          .Step();
      for (const auto& group : kBuiltinGroups) {
        Insert({std::string(group.sid), "group", std::string(group.name), "",
                std::string(group.comment), 0, 0, ""});
      }
      Insert({machine + "-500", "user", "Administrator", "",
              "Built-in account for administering the computer/domain",
              kUfScript | kUfAccountDisable | kUfDontExpirePasswd, 0xFFFFFFFFu, ""});
      Insert({machine + "-501", "user", "Guest", "",
              "Built-in account for guest access to the computer/domain",
              kUfScript | kUfAccountDisable | kUfPasswdCantChange | kUfDontExpirePasswd,
              0xFFFFFFFFu, ""});
      std::string userSid;
      if (auto existing = FindByName(profile.userName)) {
        userSid = existing->sid;
      } else {
        userSid = machine + "-" + std::to_string(kFirstUserRid);
        Insert({userSid, "user", profile.userName, "", "", kUfScript, 0xFFFFFFFFu, ""});
      }
      AddMember("S-1-5-32-545", userSid);
      if (profile.administrator) AddMember("S-1-5-32-544", userSid);
      AddMember("S-1-5-32-546", machine + "-501");
      AddMember("S-1-5-32-544", machine + "-500");
      store_.Prepare("INSERT INTO meta(key, value) VALUES ('current_user_sid', ?1)")
          .Bind(1, userSid)
          .Step();
    }
  }

  std::optional<SmallStore> own_;
  SmallStore& store_;
};

// Strips "DOMAIN\" when the domain is this computer, BUILTIN or NT AUTHORITY; false for another.
bool LocalAccountPart(std::string_view accountName, std::string_view& name) {
  const size_t slash = accountName.find('\\');
  if (slash == std::string_view::npos) {
    name = accountName;
    return true;
  }
  const std::string_view domain = accountName.substr(0, slash);
  name = accountName.substr(slash + 1);
  return domain == "." || EqualsTextIgnoringCase(domain, ComputerName()) ||
         EqualsTextIgnoringCase(domain, kBuiltinDomain) ||
         EqualsTextIgnoringCase(domain, kNtAuthority);
}

}  // namespace

bool IsThisComputer(std::string_view server) {
  while (!server.empty() && (server.front() == '\\' || server.front() == '/')) {
    server.remove_prefix(1);
  }
  return server.empty() || EqualsTextIgnoringCase(server, ComputerName());
}

bool IsSidText(std::string_view text) {
  if (text.size() < 4 || (text[0] != 'S' && text[0] != 's') || text[1] != '-') return false;
  int parts = 0;
  size_t i = 2;
  while (i <= text.size()) {
    const size_t end = text.find('-', i);
    const std::string_view part =
        text.substr(i, end == std::string_view::npos ? text.npos : end - i);
    if (part.empty() || part.size() > 10) return false;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
    }
    ++parts;
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  // revision, authority and at least one sub-authority
  return parts >= 3;
}

namespace {

// The system's rule for a user name; its length counts UTF-16 units, as the system does.
bool IsValidUserName(std::string_view name) {
  constexpr std::size_t kMaxUserNameChars = 20;
  std::size_t units = 0;
  bool onlyDotsAndBlanks = true;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;
    if (b >= 0xF0) ++units;
    if (b < 0x20 || std::string_view("\"/\\[]:;|=,+*?<>").find(c) != std::string_view::npos) {
      return false;
    }
    if (c != '.' && c != ' ') onlyDotsAndBlanks = false;
  }
  return units <= kMaxUserNameChars && !onlyDotsAndBlanks;
}

}  // namespace

WinError NetUserAdd(std::string_view server, const NewUser& user) {
  if (!IsThisComputer(server)) return kNerrInvalidComputer;
  if (user.name.empty()) return kErrorInvalidParameter;
  if (!IsValidUserName(user.name)) return kNerrBadUsername;
  AccountStore store;
  return store.Db().Transaction([&]() -> WinError {
    if (auto existing = store.FindByName(user.name)) {
      return existing->kind == "user" ? kNerrUserExists : kNerrGroupExists;
    }
    const std::string sid = store.NewLocalSid();
    store.Insert({sid, "user", user.name, user.fullName, user.comment, user.flags,
                  user.accountExpires, HashSecret(user.password)});
    // As Windows does: a new account joins the group of its privilege level.
    if (user.privilege == kUserPrivUser) store.AddMember("S-1-5-32-545", sid);
    if (user.privilege == kUserPrivGuest) store.AddMember("S-1-5-32-546", sid);
    return kErrorSuccess;
  });
}

WinError NetUserDel(std::string_view server, std::string_view userName) {
  if (!IsThisComputer(server)) return kNerrInvalidComputer;
  AccountStore store;
  return store.Db().Transaction([&]() -> WinError {
    const auto user = store.FindByName(userName);
    if (!user || user->kind != "user") return kNerrUserNotFound;
    store.Db().Prepare("DELETE FROM members WHERE member_sid = ?1").Bind(1, user->sid).Step();
    store.Db().Prepare("DELETE FROM accounts WHERE sid = ?1").Bind(1, user->sid).Step();
    return kErrorSuccess;
  });
}

WinError NetLocalGroupAdd(std::string_view server, std::string_view groupName,
                          std::string_view comment) {
  if (!IsThisComputer(server)) return kNerrInvalidComputer;
  if (groupName.empty()) return kErrorInvalidParameter;
  AccountStore store;
  return store.Db().Transaction([&]() -> WinError {
    if (auto existing = store.FindByName(groupName)) {
      return existing->kind == "group" ? kErrorAliasExists : kNerrUserExists;
    }
    store.Insert(
        {store.NewLocalSid(), "group", std::string(groupName), "", std::string(comment), 0, 0, ""});
    return kErrorSuccess;
  });
}

WinError NetLocalGroupDel(std::string_view server, std::string_view groupName) {
  if (!IsThisComputer(server)) return kNerrInvalidComputer;
  AccountStore store;
  return store.Db().Transaction([&]() -> WinError {
    const auto group = store.FindByName(groupName);
    if (!group || group->kind != "group") return kNerrGroupNotFound;
    store.Db().Prepare("DELETE FROM members WHERE group_sid = ?1").Bind(1, group->sid).Step();
    store.Db().Prepare("DELETE FROM accounts WHERE sid = ?1").Bind(1, group->sid).Step();
    return kErrorSuccess;
  });
}

WinError NetLocalGroupAddMembers(std::string_view server, std::string_view groupName,
                                 std::string_view memberSid) {
  if (!IsThisComputer(server)) return kNerrInvalidComputer;
  std::string name, domain;
  const bool known = LookupAccountSid(memberSid, name, domain) == kErrorSuccess;
  AccountStore store;
  return store.Db().Transaction([&]() -> WinError {
    const auto group = store.FindByName(groupName);
    if (!group || group->kind != "group") return kNerrGroupNotFound;
    if (!known) return kErrorNoSuchMember;
    const std::string sid = AsciiUpper(memberSid);
    auto query =
        store.Db().Prepare("SELECT 1 FROM members WHERE group_sid = ?1 AND member_sid = ?2");
    query.Bind(1, group->sid).Bind(2, sid);
    if (query.Step()) return kErrorMemberInAlias;
    store.AddMember(group->sid, sid);
    return kErrorSuccess;
  });
}

WinError NetLocalGroupSetName(std::string_view server, std::string_view groupName,
                              std::string_view newName) {
  if (!IsThisComputer(server)) return kNerrInvalidComputer;
  if (newName.empty()) return kErrorInvalidParameter;
  AccountStore store;
  return store.Db().Transaction([&]() -> WinError {
    const auto group = store.FindByName(groupName);
    if (!group || group->kind != "group") return kNerrGroupNotFound;
    if (auto clash = store.FindByName(newName); clash && clash->sid != group->sid) {
      return clash->kind == "group" ? kErrorAliasExists : kNerrUserExists;
    }
    store.Db()
        .Prepare("UPDATE accounts SET name = ?2, folded = ?3 WHERE sid = ?1")
        .Bind(1, group->sid)
        .Bind(2, newName)
        .Bind(3, Fold(newName))
        .Step();
    return kErrorSuccess;
  });
}

WinError LookupAccountName(std::string_view server, std::string_view accountName,
                           std::string& sid) {
  sid.clear();
  if (!IsThisComputer(server)) return kNerrInvalidComputer;
  std::string_view name;
  if (accountName.empty() || !LocalAccountPart(accountName, name)) return kErrorNoneMapped;
  for (const auto& known : kWellKnown) {
    if (EqualsTextIgnoringCase(name, known.name)) {
      sid = known.sid;
      return kErrorSuccess;
    }
  }
  AccountStore store;
  const auto row = store.FindByName(name);
  if (!row) return kErrorNoneMapped;
  sid = row->sid;
  return kErrorSuccess;
}

WinError LookupAccountSid(std::string_view sid, std::string& name, std::string& domain) {
  name.clear();
  domain.clear();
  if (!IsSidText(sid)) return kErrorInvalidSid;
  for (const auto& known : kWellKnown) {
    if (AsciiEqualsIgnoringCase(sid, known.sid)) {
      name = known.name;
      domain = known.domain;
      return kErrorSuccess;
    }
  }
  AccountStore store;
  const auto row = store.FindBySid(sid);
  if (!row) return kErrorNoneMapped;
  name = row->name;
  domain = row->sid.starts_with("S-1-5-32-") ? std::string(kBuiltinDomain) : ComputerName();
  return kErrorSuccess;
}

std::string CurrentUserSid() {
  AccountStore store;
  return store.Meta("current_user_sid");
}

std::optional<UserAccount> FindUser(std::string_view userName) {
  AccountStore store;
  const auto row = store.FindByName(userName);
  if (!row || row->kind != "user") return std::nullopt;
  return UserAccount{row->name, row->fullName, row->comment, row->flags, row->expires, row->sid};
}

std::optional<LocalGroup> FindLocalGroup(std::string_view groupName) {
  AccountStore store;
  const auto row = store.FindByName(groupName);
  if (!row || row->kind != "group") return std::nullopt;
  return LocalGroup{row->name, row->comment, row->sid};
}

std::vector<std::string> LocalGroupMembers(std::string_view groupName) {
  std::vector<std::string> names;
  AccountStore store;
  const auto group = store.FindByName(groupName);
  if (!group || group->kind != "group") return names;
  auto query = store.Db().Prepare(
      "SELECT COALESCE(a.name, m.member_sid) FROM members m LEFT JOIN accounts a "
      "ON a.sid = m.member_sid WHERE m.group_sid = ?1 ORDER BY 1");
  query.Bind(1, group->sid);
  while (query.Step()) {
    std::string memberName = query.Text(0);
    for (const auto& known : kWellKnown) {
      if (memberName == known.sid) memberName = known.name;
    }
    names.push_back(memberName);
  }
  return names;
}

bool IsLocalGroupMember(std::string_view groupSid, std::string_view memberSid) {
  AccountStore store;
  auto query = store.Db().Prepare("SELECT 1 FROM members WHERE group_sid = ?1 AND member_sid = ?2");
  query.Bind(1, AsciiUpper(groupSid)).Bind(2, AsciiUpper(memberSid));
  return query.Step();
}

bool CheckUserPassword(std::string_view userName, std::string_view password) {
  AccountStore store;
  const auto row = store.FindByName(userName);
  return row && row->kind == "user" && VerifySecret(password, row->secret);
}

}  // namespace qov::platform
