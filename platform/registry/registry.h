#pragma once
// The registry of the emulated machine: one SQLite database (registry.db in the prefix), WAL mode,
// every write its own transaction. Keys and value names compare ignoring case; values keep their
// type and their bytes exactly as written (texts as UTF-8 with the terminating NUL(s) the caller
// gives, as the ANSI interface stores them). Results are Win32 error numbers.
//
// Views and merges, applied to every operation:
//   - HKEY_CLASSES_ROOT is HKCU\Software\Classes laid over HKLM\Software\Classes: reads look in
//     the user's key first; a write goes to the user's key when it exists there, else to the
//     machine's (a new key goes where its nearest existing parent is).
//   - The 32-bit view (kKeyWow64_32Key, or the process default) redirects
//       HKLM\Software\X                 -> HKLM\Software\Wow6432Node\X
//       <classes>\{CLSID,Interface,TypeLib,AppID}\... -> <classes>\Wow6432Node\{...}\...
//     where <classes> is HKLM\Software\Classes, HKCU\Software\Classes or HKCR; every other key
//     (HKLM\Software itself, the rest of Software\Classes, Wow6432Node, other roots) is shared.
//   - QOV_FAULTS rules may name a key by its long or short root name ("HKEY_LOCAL_MACHINE\..."
//     or "HKLM\..."), by the path the caller gave or by the key it lands on.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/win_error.h"

namespace qov::platform {

enum class RegRoot : std::uint32_t {
  ClassesRoot = 0x80000000u,
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
  Users = 0x80000003u,
  CurrentConfig = 0x80000005u,
};

enum RegType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
  kRegQword = 11,
};

// Access-mask bits that choose the WOW64 view, as callers OR them into their masks.
inline constexpr std::uint32_t kKeyWow64_64Key = 0x0100;
inline constexpr std::uint32_t kKeyWow64_32Key = 0x0200;

struct RegValue {
  std::uint32_t type = kRegNone;
  std::string data;  // the stored bytes

  static RegValue String(std::string_view text, std::uint32_t type = kRegSz);  // adds one NUL
  static RegValue MultiString(
      const std::vector<std::string>& items);  // NUL-separated, two NULs at the end
  static RegValue Dword(std::uint32_t value);
  static RegValue Qword(std::uint64_t value);
  static RegValue Binary(std::string_view bytes);

  std::string AsString() const;  // the bytes up to the first NUL
  std::vector<std::string> AsMultiString() const;
  std::uint32_t AsDword() const;  // 0 when fewer than 4 bytes are stored
  std::uint64_t AsQword() const;  // 0 when fewer than 8 bytes are stored

  bool operator==(const RegValue&) const = default;
};

struct RegNamedValue {
  std::string name;
  RegValue value;
};

// One step of a batch (a parsed .reg file, for one).
struct RegChange {
  // DeleteKey: a key without subkeys, as Registry::DeleteKey deletes it (one with subkeys fails
  // the batch); DeleteTree: a key and everything below it.
  enum class Kind { CreateKey, DeleteTree, DeleteKey, SetValue, DeleteValue };
  Kind kind = Kind::CreateKey;
  RegRoot root = RegRoot::LocalMachine;
  std::string key = {};
  std::string name = {};  // SetValue / DeleteValue: the value's name ("" = default value)
  RegValue value = {};    // SetValue: the data (the key is created when missing)
};

// Whether a batch's commits are on disk when they return (see Registry::BeginBatch).
enum class RegCommit { Durable, RebuiltIfLost };

// One value of a Registry::ValuesExist call, named as QueryValue names it.
struct RegValueRef {
  RegRoot root = RegRoot::LocalMachine;
  std::string_view subKey = {};
  std::string_view name = {};
  std::uint32_t access = 0;
};

class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Registry {
 public:
  // Opens or creates the database; throws RegistryError naming the file when it is damaged or
  // cannot be opened.
  explicit Registry(const std::filesystem::path& file);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The view used when an access mask names neither kKeyWow64_32Key nor kKeyWow64_64Key: a 32-bit
  // process under WOW64 sees the 32-bit view by default. Default: 64-bit.
  void SetProcessIs32Bit(bool is32Bit);

  // `access` carries the view bits; other bits are ignored. Sub-key paths use "\" between
  // levels; a path with empty parts ("a\\b") gives kErrorInvalidParameter (a single trailing "\"
  // is ignored).
  WinError CreateKey(RegRoot root, std::string_view subKey, std::uint32_t access = 0);
  WinError OpenKey(RegRoot root, std::string_view subKey,
                   std::uint32_t access = 0) const;  // exists?
  // Fails with kErrorAccessDenied when the key has sub-keys, as the system does. Both fail with
  // kErrorAccessDenied, changing nothing, for a root, for a hive key (HKLM\SOFTWARE, SYSTEM,
  // SAM, SECURITY, HARDWARE, BCD00000000 and every key right below HKEY_USERS), and for a key
  // that holds a view, wherever it is reached from: HKLM\Software\Classes and
  // HKCU\Software\Classes (HKEY_CLASSES_ROOT stands on them), their Wow6432Node,
  // HKLM\Software\Wow6432Node (the 32-bit view of Software) and its Classes.
  WinError DeleteKey(RegRoot root, std::string_view subKey, std::uint32_t access = 0);
  WinError DeleteTree(RegRoot root, std::string_view subKey, std::uint32_t access = 0);

  // The key must exist (kErrorFileNotFound otherwise); the empty name is the default value.
  WinError SetValue(RegRoot root, std::string_view subKey, std::string_view name,
                    const RegValue& value, std::uint32_t access = 0);
  // Creates the key (and its parents) first, as RegCreateKeyEx + RegSetValueEx do.
  WinError CreateKeyAndSetValue(RegRoot root, std::string_view subKey, std::string_view name,
                                const RegValue& value, std::uint32_t access = 0);
  WinError QueryValue(RegRoot root, std::string_view subKey, std::string_view name, RegValue& out,
                      std::uint32_t access = 0) const;
  // The text of a REG_SZ or REG_EXPAND_SZ value (not expanded); nothing when the value is missing
  // or of another type.
  std::optional<std::string> QueryText(RegRoot root, std::string_view subKey, std::string_view name,
                                       std::uint32_t access = 0) const;
  WinError DeleteValue(RegRoot root, std::string_view subKey, std::string_view name,
                       std::uint32_t access = 0);

  // Whether each value is there, as QueryValue would find it (false where it would fail), for a
  // caller that checks many values of a few keys: they are checked in one snapshot, each key is
  // found once and the names of its values are read once.
  std::vector<bool> ValuesExist(const std::vector<RegValueRef>& refs) const;

  // Whether the key holds neither sub-keys nor values (under HKEY_CLASSES_ROOT: in neither of the
  // keys it merges); kErrorFileNotFound when it does not exist. Its cost does not grow with the
  // key, as listing it would.
  WinError IsKeyEmpty(RegRoot root, std::string_view subKey, bool& empty,
                      std::uint32_t access = 0) const;

  // Sub-key names sorted ignoring case, as the system lists them; value names in creation order.
  // Both keep the case they were created with.
  WinError EnumKeys(RegRoot root, std::string_view subKey, std::vector<std::string>& names,
                    std::uint32_t access = 0) const;
  WinError EnumValues(RegRoot root, std::string_view subKey, std::vector<RegNamedValue>& values,
                      std::uint32_t access = 0) const;

  // Applies every change in one transaction: all of them or, on the first failure, none.
  // Deleting a key or value that is not there is no failure (as a .reg file's "[-KEY]" is not).
  WinError ApplyChanges(const std::vector<RegChange>& changes, std::uint32_t access = 0);

  // A batch of writes, for a caller that records how to undo each change itself (the installer's
  // rollback script) and so need not pay a synced commit for every value. While a batch is open
  // (batches nest) writes share one transaction, committed when the outermost batch ends, when
  // FlushBatch is called, and by the first write that comes a quarter of a second after the
  // transaction began, so that other processes' writers never wait long. Each write stays all or
  // nothing, and is seen at once by this process; other processes see it, and it is on disk, once
  // it is committed. A kill loses the writes not yet committed, whole. When a commit fails, the
  // writes it held are lost: that write and every later one in the batch fail with its error, and
  // so does EndBatch, so that a lost write is never taken for a done one. `beforeCommit`, given to
  // the outermost BeginBatch, runs before each of the batch's commits (the caller's record of
  // how to undo the writes goes to disk first); when it returns false the writes are not
  // committed and the batch fails as above with kErrorWriteFault.
  // RegCommit::RebuiltIfLost is for writes that any later start makes again when they are
  // missing (the machine's default values): such a commit does not wait for the disk, so a crash
  // of the machine (not of the process) may lose it, never what an earlier commit put on disk.
  // One batch that asks for Durable, nested or outermost, makes all of the batch's commits so.
  void BeginBatch(std::function<bool()> beforeCommit = {}, RegCommit commit = RegCommit::Durable);
  WinError FlushBatch();
  WinError EndBatch();

  // For a caller that makes many reads in a row: until the matching EndReads (scopes nest), the
  // reads share one read transaction, so they see one snapshot of the database and other
  // processes' later commits only after the scope. A write or a batch of this registry ends that
  // transaction first (this process's writes are always seen), and the reads after it begin
  // another. Keep a scope short: it holds back the write-ahead log's checkpoint.
  void BeginReads() const;
  void EndReads() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A read scope (Registry::BeginReads) for the life of the object.
class RegistryReads {
 public:
  explicit RegistryReads(const Registry& registry) : registry_(registry) { registry_.BeginReads(); }
  ~RegistryReads() { registry_.EndReads(); }
  RegistryReads(const RegistryReads&) = delete;
  RegistryReads& operator=(const RegistryReads&) = delete;

 private:
  const Registry& registry_;
};

// A batch (Registry::BeginBatch) that ends when the scope does, also when a write throws; End
// ends it sooner and gives EndBatch's result.
class RegistryBatch {
 public:
  explicit RegistryBatch(Registry& registry, std::function<bool()> beforeCommit = {},
                         RegCommit commit = RegCommit::Durable)
      : registry_(registry) {
    registry_.BeginBatch(std::move(beforeCommit), commit);
  }
  RegistryBatch(Registry& registry, RegCommit commit) : RegistryBatch(registry, {}, commit) {}
  ~RegistryBatch() {
    if (open_) registry_.EndBatch();
  }
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;

  WinError End() {
    open_ = false;
    return registry_.EndBatch();
  }

 private:
  Registry& registry_;
  bool open_ = true;
};

// The items of a REG_MULTI_SZ's bytes, "\0" apart; empty items (its terminators, or NULs a
// careless writer added) are dropped, so that none hides the items after it.
std::vector<std::string> MultiStringItems(std::string_view data);
// `items` with `item` joined at the end (`atEnd`) or in front, unless it is one of them already
// (a second run joins nothing twice).
std::vector<std::string> WithMultiStringItem(std::vector<std::string> items,
                                             const std::string& item, bool atEnd);

// "HKLM", "HKEY_LOCAL_MACHINE", ... -> root; false for an unknown name (case ignored).
bool ParseRootName(std::string_view name, RegRoot& root);
std::string RootLongName(RegRoot root);  // "HKEY_LOCAL_MACHINE"

}  // namespace qov::platform
