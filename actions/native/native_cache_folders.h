#pragma once
// Where a product's native records live in the engine cache: its revision's cache folder, its
// undo log, this run's journal, and what the installed products' logs will remove when they go.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qov::actions {

// Where the installed product's undo log lives: NATIVE_LOGGING when it names a usable log, else
// the engine cache folder of this revision + ProductCode.
std::string GetNativeLogBase();
// The revision cache folder (engine cache root + RevisionCode + "\"), created.
std::string GetRevisionCacheFolder();
// The write-ahead journal of the running install: the revision cache folder + ProductCode, of
// the ALLUSERS value in force when the run first asked; the same place for the rest of the run.
std::string GetNativeJournalBase();

// What the other installed products' undo logs (in every cache folder, under both roots), and the
// journals their killed runs left, will remove when they go: folders (each level, upper case) and
// INI sections and files they made ("FILE" and "FILE|SECTION", upper case), registry keys they made
// ("ROOT|KEY") and services they installed (names). A product that meets one of them existing takes
// a share in it, so that the last product out removes it. And the registry values and INI keys they
// wrote ("ROOT|KEY|NAME" and "FILE|SECTION|KEY", upper case): a value one of them wrote is put back
// only while that product is listed. Likewise the IIS properties they set (by IISPropertyKey), with
// the value each product wrote last and what the place held before it. The running product's own
// logs (any revision's) are not read. And the IIS configuration files they made (Windows path,
// upper case), with the folders made for each, shared as the folders are. And the IIS sites they
// made or share (by id), with the site's settings from before the first of them made it ("" when
// only the shared record tells). And the virtual folders they made (by IisFolderKey), with the
// configuration saved before the first of them made it. And the files they put in
// place (Windows path, upper case): such a file goes with its product. Services also count when a
// product of either road records its use of them in the shared record; the programs of all those
// services (Windows path, upper case) stay while they do; so do the values, INI keys, sections and
// files and the folders recorded there. Read once per run, when first asked.
struct TIisPropertyWrite {
  std::string Written;
  std::optional<std::string> Before;
};
struct TProductMadeObjects {
  std::set<std::string> Folders;
  std::set<std::string> Files;
  std::set<std::string> IniFiles;
  std::set<std::string> IniSections;
  std::set<std::string> Keys;
  std::set<std::string> Services;
  std::set<std::string> ServicePrograms;
  std::set<std::string> Values;
  std::set<std::string> IniKeys;
  std::map<std::string, TIisPropertyWrite> IisProperties;
  std::map<std::string, std::vector<std::string>> IisStores;
  std::map<std::string, std::string> IisSites;
  std::map<std::string, std::string> IisFolders;
};
const TProductMadeObjects& ProductMadeObjects();

// The journal base this run fixed (GetNativeJournalBase), empty until then; the recovery points
// it at a dead run's journal while it rolls that back.
extern std::string NativeJournalBase;

// The revision cache folder under the all-users or the per-user root (ending in "\\"), not
// created.
std::string RevisionCacheFolderPath(bool allUsers);
// Calls `visit` with every revision's cache folder (ending in "\\"), under the all-users root
// and under the per-user one.
void ForEachRevisionCacheFolder(const std::function<void(const std::string&)>& visit);

// Forgets the journal base and what the products' logs made (test isolation).
void ResetNativeCacheFolders();

}  // namespace qov::actions
