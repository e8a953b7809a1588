#pragma once
// The emulated Windows machine lives in a folder, the prefix: $QOV_PREFIX, else
// $XDG_DATA_HOME/qov, else ~/.local/share/qov. It holds drive_c/ and registry.db. The first use
// in a process lays out the folder skeleton and the registry values of a Windows 7 SP1 x64 machine
// when they are missing.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qov::platform {

class Registry;

class Prefix {
 public:
  ~Prefix();

  // The prefix of this process, resolved from the environment and laid out on first use.
  static Prefix& Current();

  // Forgets the current prefix (and closes the machine registry) so that the next Current()
  // resolves QOV_PREFIX again. For tests that give each case a fresh prefix.
  static void Reset();

  // Opens (creating when needed) the prefix at root; does not lay it out.
  explicit Prefix(std::filesystem::path root);

  const std::filesystem::path& Root() const { return root_; }
  const std::filesystem::path& DriveC() const { return driveC_; }
  std::filesystem::path RegistryFile() const { return root_ / "registry.db"; }

  // The machine's registry, opened once per process.
  Registry& MachineRegistry();

  // The user's name on the emulated machine: QOV_USER, else the host user's login name. Throws
  // std::runtime_error when QOV_USER is no user name (IsUserName).
  std::string UserName() const;

  // Creates the folder skeleton and the default registry values that are missing; keeps what is
  // there. Idempotent.
  void EnsureLayout();

 private:
  std::filesystem::path root_;
  std::filesystem::path driveC_;  // every path on C: starts here: made once
  std::mutex registryMutex_;
  std::unique_ptr<Registry> registry_;
};

// Whether a text can name a user: one non-empty path component, not "." or "..", without the
// characters a Windows name cannot hold (\ / : * ? " < > | and control characters), and no
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with an extension).
bool IsUserName(std::string_view name);

// Prefix::Current().MachineRegistry(): the registry every subsystem uses.
Registry& MachineRegistry();

// Restricts a folder of the prefix at `root` to its user (mode 0700), through no link: a folder
// that is a link, or lies outside the prefix through a link higher up, is not the prefix's own and
// is left as it is. 0 when done, else the errno value (ELOOP or ENOTDIR for a link, EXDEV for a
// folder outside the prefix).
int MakeOwnFolderPrivate(const std::filesystem::path& root, const std::filesystem::path& folder);

// The root that QOV_PREFIX / XDG_DATA_HOME / HOME name, without laying anything out; a relative
// QOV_PREFIX is taken from the current folder.
std::filesystem::path ResolvePrefixRoot();

// Makes a relative QOV_PREFIX, XDG_DATA_HOME or HOME absolute in the environment, against the
// current folder: called before anything changes folder, so that the run and every program it
// starts (which may start in another folder) use one machine. Prefix::Current() calls it on its
// first use too.
void AnchorPrefixEnvironment();

}  // namespace qov::platform
