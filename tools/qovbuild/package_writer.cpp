/*
 * Turns a compiled script into an installer database and a cabinet of group files.
 * WriteInstallerPackage splits the parameter pool by header, writes the summary and product
 * properties inside one database transaction, then hands each statement listed in
 * NativeCommandHeaders to a PackageBuilder in that list's order. PackageBuilder::Statement picks
 * rows by command name. Every component it makes is gated on the property A<id> and joined to the
 * feature Complete. AddFile puts each group file both in the File table and in the cabinet, its
 * running count serving as the file's sequence, which is why the Media row is written last from
 * FileCount.
 */
#include "tools/qovbuild/package_writer.h"

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "engine/script/compiled_script.h"
#include "engine/script/control_flow.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_services.h"
#include "platform/files/file_version.h"
#include "platform/msi/msi_cabinet.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_schema.h"
#include "platform/text/text.h"
#include "tools/qovbuild/build_error.h"

namespace qov::tools {
namespace fs = std::filesystem;
namespace {

using platform::msi::MsiDatabase;

// A text as the installer's formatter must see it to give it back unchanged.
std::string Literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Each bracket becomes a bracketed escape, so "a[b]" turns into "a[\[]b[\]]"; every other
    // character passes through.
    if (c == '[') {
      out += "[\\[]";
    } else if (c == ']') {
      out += "[\\]]";
    } else {
      out += c;
    }
  }
  return out;
}

// Case is ignored: "true", "TRUE" and "-1" are true, anything else, an empty text included, is
// false.
bool IsTrue(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "TRUE" || upper == "-1";
}

// The "Write Registry" permanence mark of a value that stays when the product goes.
constexpr std::string_view kPermanentValue = "10";

// The component attributes that carry "Install Files"'s shared (10), permanent (11) and
// only-when-missing (12) flags.
std::uint32_t FileComponentAttributes(const std::vector<std::string>& p) {
  // Parameters are 1-based. A flag past the end of the list counts as false, so a short statement
  // gets no attributes.
  auto flag = [&](std::size_t n) { return n <= p.size() && IsTrue(p[n - 1]); };
  std::uint32_t attributes = 0;
  if (flag(10)) attributes |= platform::msi::kComponentSharedCount;
  if (flag(11)) attributes |= platform::msi::kComponentPermanent;
  if (flag(12)) attributes |= platform::msi::kComponentNeverOverwrite;
  return attributes;
}

std::string Before(std::string_view text, char separator) {
  // Gives the text up to the first separator; with none, find gives npos and the whole text comes
  // back.
  return std::string(text.substr(0, text.find(separator)));
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A trailing carriage return is dropped too, but a leading one is kept.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::string FileName(std::string_view path) {
  // Either slash kind ends a folder; a path without one is its own file name.
  const auto slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Emits the database rows and cabinet files for one statement at a time. File keys, registry keys
// and identity counts run across all statements, so one builder serves the whole package.
class PackageBuilder {
 public:
  PackageBuilder(const engine::TCompiledScript& script, MsiDatabase& db,
                 platform::msi::CabinetWriter& cabinet, const fs::path& data)
      : script_(script), db_(db), cabinet_(cabinet), data_(data) {}

  void Statement(const std::string& command, const std::string& id,
                 const std::vector<std::string>& p, bool transitive) {
    // prop is the prefix of the run-time properties P<id>_k; component is the key of a statement's
    // single component, or the prefix of several.
    const std::string prop = "P" + id + "_";
    const std::string component = "C" + id;
    // A missing parameter reads as empty text.
    auto param = [&](std::size_t n) { return n <= p.size() ? p[n - 1] : std::string(); };
    // A parameter with a "$" is known only at run time, so it becomes the reference [P<id>_k];
    // otherwise its text goes in escaped. For example, id 7, k 1 and "Software\$X" give "[P7_1]".
    auto runTime = [&](std::size_t n, std::size_t k) {
      return param(n).find('$') != std::string::npos ? "[" + prop + std::to_string(k) + "]"
                                                     : Literal(param(n));
    };
    auto folder = [&](std::size_t k) {
      // The folder is a Directory row keyed by the run-time property name under TARGETDIR, and the
      // key is returned so rows can be placed in it: folder(1) for id 7 gives "P7_1".
      const std::string key = prop + std::to_string(k);
      db_.Put("Directory", {key, "TARGETDIR", "."});
      return key;
    };
    // A component's id comes from what its statement installs (the command, its parameters as
    // written, its group's files), not from the statement's place: another revision of the
    // script that adds or drops statements keeps the ids of the rest. Its key may change.
    std::string identity = command;
    // The separator bytes 0x1f, 0x1e and 0x1d keep parameters, group files and the count from
    // running into one another.
    for (const std::string& parameter : p) identity += "\x1f" + parameter;
    for (const auto& [relative, value] : Group(id)) identity += "\x1e" + relative + "|" + value;
    // The counter is keyed by the identity before its suffix and lives per builder. Two statements
    // that are identical in every respect therefore get suffixes 0 and 1 and distinct ids.
    identity += "\x1d" + std::to_string(identities_[identity]++);
    // A transitive component: a later run (an upgrade, a Modify) that does not run its statement
    // takes away what an earlier one installed with it.
    auto addComponent = [&](const std::string& key, const std::string& directory,
                            const std::string& keyPath = {}, std::uint32_t attributes = 0) {
      if (transitive) attributes |= platform::msi::kComponentTransitive;
      // The GUID hashes the identity with the key's part after C<id>, so C7_0 and C7_1 of one
      // statement differ. The condition installs the component only while A<id> is TRUE.
      db_.Put("Component", {key, Guid(identity + "\x1c" + key.substr(component.size())), directory,
                            std::to_string(attributes), "A" + id + "=\"TRUE\"", keyPath});
      // Every component joins the single feature Complete. The Feature row itself is written only
      // for a full package.
      db_.Put("FeatureComponents", {"Complete", key});
    };
    if (command == "Install Files") {
      const std::string base = folder(1);
      std::map<std::string, std::string> components;  // sub-folder -> component
      // Components are made as sub-folders first appear. For id 7, files in "", "bin" and "" give
      // C7_0 in P7_1, then C7_1 in a new Directory P7_1_1 named bin, and the third file joins
      // C7_0.
      for (const auto& [relative, subFolder] : Group(id)) {
        auto it = components.find(subFolder);
        if (it == components.end()) {
          std::string directory = base;
          const std::string key = component + "_" + std::to_string(components.size());
          if (!subFolder.empty()) {
            directory = base + "_" + std::to_string(components.size());
            db_.Put("Directory", {directory, base, subFolder});
          }
          // The shared, permanent and only-when-missing flags hold for every component of the
          // statement alike.
          addComponent(key, directory, {}, FileComponentAttributes(p));
          it = components.emplace(subFolder, key).first;
        }
        std::uint32_t attributes = 0;
        // Parameters 4 to 6 set the File row's attribute bits 1, 2 and 4 for each file.
        if (IsTrue(param(4))) attributes |= 1;
        if (IsTrue(param(5))) attributes |= 2;
        if (IsTrue(param(6))) attributes |= 4;
        AddFile(id, relative, it->second, attributes);
      }
    } else if (command == "Install Service") {
      // The group's last file is the service's program, the component's key file.
      const std::string directory = folder(1);
      std::string program;
      // Each file's key overwrites program, so the last file in table order becomes the key path;
      // an empty group leaves it empty.
      for (const auto& [relative, unused] : Group(id)) program = AddFile(id, relative, component);
      addComponent(component, directory, program);
      const std::string type =
          std::to_string((param(7) == "0" ? 0x10 : 0x20) | (IsTrue(param(8)) ? 0x100 : 0));
      // "0" and "1" map to fixed codes. Any other text, empty included, falls to the last code: 4
      // for start, 2 for errors.
      const std::string start = param(11) == "0" ? "2" : param(11) == "1" ? "3" : "4";
      const std::string errors = param(12) == "0" ? "0" : param(12) == "1" ? "1" : "2";
      // Name, display name and the other fields are always run-time references P<id>_2 to P<id>_9,
      // whatever the statement wrote.
      db_.Put("ServiceInstall",
              {"SI" + id, "[" + prop + "2]", "[" + prop + "3]", type, start, errors,
               "[" + prop + "4]", "[" + prop + "5]", "[" + prop + "6]", "[" + prop + "7]",
               "[" + prop + "8]", component, "[" + prop + "9]"});
      // The removal stops and deletes it.
      db_.Put("ServiceControl",
              {"SI" + id, "[" + prop + "2]", std::to_string(0x20 | 0x80), "", "1", component});
    } else if (command == "Control Service") {
      // It installs no files, so the component sits in TARGETDIR with no key path.
      addComponent(component, "TARGETDIR");
      static const char* const kEvents[] = {"1", "2", "10"};  // start, stop, stop and delete
      // The remainder is folded into 0..2 so any number indexes kEvents: -1 gives 2, 4 gives 1,
      // and unparsable text counts as 0.
      const int operation = ((engine::ParseScriptInt32(param(3)).value_or(0) % 3) + 3) % 3;
      db_.Put("ServiceControl", {"SC" + id, "[" + prop + "1]", kEvents[operation],
                                 "[" + prop + "2]", IsTrue(param(4)) ? "1" : "0", component});
    } else if (command == "Install ODBC Driver") {
      // The first file is the driver; the setup library is the file its pair names, if any.
      const std::string directory = folder(1);
      addComponent(component, directory);
      std::string driver, setup, setupName;
      for (const auto& [relative, second] : Group(id)) {
        const std::string key = AddFile(id, relative, component);
        if (driver.empty()) {
          driver = key;
          setupName = second;
        } else if (!setupName.empty() && Upper(FileName(relative)) == Upper(setupName)) {
          setup = key;
        }
      }
      db_.Put("ODBCDriver", {"OD" + id, component, param(1), driver, setup});
      // "[" and "]" in the attributes name package properties.
      for (const auto& [name, value] : platform::NameValueItems(param(6), "$NEWLINE$")) {
        db_.Put("ODBCAttribute", {"OD" + id, name, value});
      }
    } else if (command == "Create ODBC DSN") {
      addComponent(component, "TARGETDIR");
      db_.Put("ODBCDataSource",
              {"DS" + id, component, param(1), param(2), IsTrue(param(3)) ? "0" : "1"});
      // A secret's data is handed over at run time (the engine asks the same question).
      const auto attributes = platform::NameValueItems(param(4), "\n");
      for (std::size_t n = 0; n < attributes.size(); ++n) {
        const auto& [name, value] = attributes[n];
        db_.Put("ODBCSourceAttribute",
                {"DS" + id, name,
                 platform::IsSecretValue(name, value) ? "[" + prop + std::to_string(5 + n) + "]"
                                                      : value});
      }
    } else if (command == "Install Assembly") {
      const std::string directory = folder(1);
      // Without the global-cache flag, all files share one component with no key path.
      if (!IsTrue(param(2))) {
        addComponent(component, directory);
        for (const auto& [relative, unused] : Group(id)) AddFile(id, relative, component);
      } else {
        // Into the global cache: a component per assembly, named by its display name.
        int n = 0;
        for (const auto& [relative, displayName] : Group(id)) {
          // Keys run C<id>_0, C<id>_1 and so on in group order; each file is its own component's
          // key path.
          const std::string key = component + "_" + std::to_string(n++);
          const std::string file = AddFile(id, relative, key);
          addComponent(key, directory, file);
          db_.Put("MsiAssembly", {key, "Complete", file, "", "0"});
          const auto fields = platform::NameValueItems("Name=" + displayName, ",");
          for (const auto& [name, value] : fields) {
            db_.Put("MsiAssemblyName", {key, name, Trimmed(value)});
          }
        }
      }
    } else if (command == "Create File Type" || command == "Advertised File Type") {
      addComponent(component, "TARGETDIR");
      // An advertised type hands nothing over at run time: its texts go in as written.
      const bool advertised = command == "Advertised File Type";
      auto value = [&](std::size_t k) {
        // Outside advertised mode, value(k) ignores the written text and always refers to P<id>_k.
        return advertised ? Literal(param(k)) : "[" + prop + std::to_string(k) + "]";
      };
      // The icon is P_4 alone, or P_4 and P_5 joined by a comma when parameter 5 is set.
      const std::string icon = param(5).empty() ? value(4) : value(4) + "," + value(5);
      const std::string progId = param(1);
      const std::vector<std::string> extensions = engine::ParseCommaText(param(6));
      std::vector<std::vector<std::string>> verbs;
      for (const std::string& text : engine::ParseCommaText(param(7))) {
        verbs.push_back(engine::ParseCommaText(text));
        // Each verb is padded or cut to five fields: name, arguments, then the three DDE texts
        // used below. Missing fields are empty.
        verbs.back().resize(5);
      }
      auto classes = [&](const std::string& key, const std::string& value) {
        // Rows go under root 0 with keys T<id>_1, T<id>_2 and so on; the counter is shared by all
        // statements.
        db_.Put("Registry", {"T" + id + "_" + std::to_string(++registryCount_), "0", Literal(key),
                             "", value, component});
      };
      // The program path is quoted, and a space separates it from each verb's arguments.
      const std::string open = "\"" + value(2) + "\" ";
      if (extensions.empty()) {
        // No extension to hang the type on: its keys as plain registry rows.
        classes(progId, value(3));
        if (!param(4).empty()) classes(progId + "\\DefaultIcon", icon);
        for (const auto& verb : verbs) {
          classes(progId + "\\Shell\\" + verb[0] + "\\Command", open + Literal(verb[1]));
        }
      } else {
        db_.Put("ProgId", {progId, "", "", value(3), value(4), value(5)});
      }
      int sequence = 0;
      for (std::string extension : extensions) {
        // One leading dot is dropped, so ".txt" and "txt" make the same Extension key.
        if (extension.starts_with(".")) extension.erase(0, 1);
        db_.Put("Extension", {extension, component, progId, "", "Complete"});
        for (const auto& verb : verbs) {
          // Sequence numbers run across all extensions: two extensions with two verbs each get 1
          // to 4.
          db_.Put("Verb",
                  {extension, verb[0], std::to_string(++sequence), "", open + Literal(verb[1])});
        }
      }
      for (const auto& verb : verbs) {
        // DDE keys are written only for verbs with a DDE command, and always as registry rows,
        // with or without extensions.
        if (verb[2].empty()) continue;
        const std::string dde = progId + "\\Shell\\" + verb[0] + "\\ddeexec";
        classes(dde, Literal(verb[2]));
        classes(dde + "\\application", Literal(verb[3]));
        classes(dde + "\\topic", Literal(verb[4]));
      }
    } else if (command == "Copy/Move Local Files") {
      addComponent(component, "TARGETDIR");
      // A "*" or "?" in either the source or the destination name leaves the destination name
      // column empty.
      const bool wildcard = (param(2) + param(4)).find_first_of("*?") != std::string::npos;
      // The source and destination folders are given by property name, P<id>_1 and P<id>_2, not as
      // bracketed references.
      db_.Put("MoveFile", {"MF" + id, component, param(2), wildcard ? "" : param(4), prop + "1",
                           prop + "2", IsTrue(param(5)) ? "0" : "1"});
    } else if (command == "Write Registry") {
      // Only the mark "10" in parameter 1 makes the component permanent.
      addComponent(component, "TARGETDIR", {},
                   param(1) == kPermanentValue ? platform::msi::kComponentPermanent : 0);
      static const std::map<std::string, std::string> kRoots = {
          {"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "-1"}};
      const auto root = kRoots.find(param(2));
      // A secret's data as written is handed over at run time: the package lies in caches for
      // the product's life (the engine asks the same question of the same texts).
      std::string value =
          platform::IsSecretValue(param(4), param(5)) ? "[" + prop + "3]" : runTime(5, 3);
      // As the own engine reads them: a string (parameter 6) before an integer or a type name.
      // A run-time text comes with its "#" doubled already.
      const std::string kind = IsTrue(param(6)) ? std::string() : param(7);
      // Traces: text data "#5" becomes "##5"; an integer kind with "7" gives "#7"; APPEND with "x"
      // gives "[~]x"; PREPEND gives "x[~]".
      if (engine::WriteRegistryDataIsText(param(6), param(7))) {
        if (value.starts_with("#")) value = "#" + value;
      } else if (IsTrue(kind)) {
        value = "#" + value;
      } else if (kind == "EXPANDSTRING") {
        value = "#%" + value;
      } else if (kind == "APPEND") {
        value = "[~]" + value;
      } else if (kind == "PREPEND") {
        value = value + "[~]";
      } else if (kind == "BINARY") {
        value = "#x" + value;
      }
      // Key and name become P<id>_1 and P<id>_2 only when written with a "$"; otherwise their text
      // goes in escaped.
      db_.Put("Registry", {"R" + id, root == kRoots.end() ? "-1" : root->second, runTime(3, 1),
                           runTime(4, 2), value, component});
    } else if (command == "Create Folder") {
      const std::string directory = folder(1);
      addComponent(component, directory);
      db_.Put("CreateFolder", {directory, component});
    } else if (command == "Edit INI File") {
      const std::string directory = folder(1);
      addComponent(component, directory);
      // Modes "1" to "4" pass through; any other text, empty included, becomes "0".
      static const std::set<std::string> kModes = {"1", "2", "3", "4"};
      db_.Put("IniFile",
              {"I" + id, param(2), directory, "[" + prop + "2]", "[" + prop + "3]",
               "[" + prop + "4]", kModes.contains(param(3)) ? param(3) : "0", component});
    } else if (command == "Set Environment") {
      addComponent(component, "TARGETDIR");
      // The flags prefix the name: "*" for a true parameter 6, then "=" or "!" for parameter 3
      // values "1" and "2".
      std::string flags = IsTrue(param(6)) ? "*" : "";
      if (param(3) == "1") flags += "=";
      if (param(3) == "2") flags += "!";
      const std::string value = "[" + prop + "1]";
      // Parameter 4 "0" puts the new value before the present one, "2" replaces it, and anything
      // else appends: for id 7 the default gives "[~][P7_1]".
      const std::string joined = param(4) == "0"   ? value + "[~]"
                                 : param(4) == "2" ? value
                                                   : "[~]" + value;
      db_.Put("Environment", {"E" + id, flags + param(1), joined, component});
    } else if (command == "Create Shortcut" || command == "Advertised Shortcut") {
      const std::string directory = folder(1);
      // Two Directory rows are made: P<id>_1 holds the shortcut and P<id>_4 is its working folder.
      const std::string workingFolder = folder(4);
      addComponent(component, directory);
      // Parameters 8 and 9 keep only the text before a "|", or all of it when there is none.
      db_.Put("Shortcut", {"S" + id, directory, engine::PackageShortcutName(param(2)), component,
                           "[" + prop + "2]", "[" + prop + "3]", Literal(param(4)), "", "",
                           Before(param(8), '|'), Before(param(9), '|'), workingFolder});
    } else if (command == "Delete Files") {
      const std::string directory = folder(1);
      addComponent(component, directory);
      // Parameter 2 is the file mask removed from D_1.
      db_.Put("RemoveFile", {"X" + id, component, param(2), directory, "1"});
    }
  }

  int FileCount() const { return fileCount_; }

 private:
  // Adds a group file to the cabinet and the File table; returns its key.
  std::string AddFile(const std::string& id, const std::string& relative,
                      const std::string& component, std::uint32_t attributes = 0) {
    // The counter is shared by all statements and bumped before use, so keys and sequence numbers
    // start at 1 and follow cabinet order.
    const std::string fileKey = "F" + id + "_" + std::to_string(++fileCount_);
    // Backslashes in the table path become slashes before it is joined to the data folder.
    const fs::path source = data_ / fs::path(Slashes(relative));
    std::error_code ec;
    const auto size = fs::file_size(source, ec);
    // A missing or unreadable file stops the whole build, and the error names the path and the
    // system message.
    if (ec) throw ESetupBuildError("cannot read " + source.string() + ": " + ec.message());
    // The installer compares this version with the one of a file that stands at the target.
    std::ifstream in(source, std::ios::binary);
    // The whole file is read into memory to look for a version; when none is found, the version
    // column stays empty.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto version = platform::FindFileVersion(bytes);
    db_.Put("File", {fileKey, component, FileName(relative), std::to_string(size),
                     version ? platform::FileVersionText(*version) : "", "",
                     std::to_string(attributes), std::to_string(fileCount_)});
    // The cabinet entry is named by the file key, which ties it to its File row.
    cabinet_.AddFile(fileKey, source);
    return fileKey;
  }

  static std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  static std::string Slashes(std::string text) {
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
    return text;
  }

  // A component id that stays the same from build to build of the same statement.
  std::string Guid(const std::string& identity) const {
    // Folds the product code and the identity into a 64-bit hash byte by byte, xor then multiply,
    // so another product code gives other GUIDs for the same statements.
    std::uint64_t hash = 1469598103934665603ull;
    for (char c : script_.ProductCode + identity) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char text[40];
    // The five groups are cut from the one hash, some bits reused; the fourth group's top hex
    // digit is always 8.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}",
                  static_cast<unsigned>(hash >> 32), static_cast<unsigned>(hash >> 16) & 0xFFFF,
                  static_cast<unsigned>(hash) & 0xFFFF,
                  0x8000u | (static_cast<unsigned>(hash >> 48) & 0x0FFF),
                  static_cast<unsigned long long>(hash & 0xFFFFFFFFFFFFull));
    return text;
  }

  std::vector<std::pair<std::string, std::string>> Group(const std::string& id) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto& table = script_.NativeFileTable;
    // Finds the header pair whose name is the id. The pairs after it, up to the next header, are
    // its group as (relative path, value). Only the first such header counts, and an id without
    // one yields no files.
    for (std::size_t i = 0; i + 1 < table.Count(); i += 2) {
      if (table[i] != id || table[i + 1] != engine::kNewHeader) continue;
      for (std::size_t j = i + 2; j + 1 < table.Count(); j += 2) {
        if (table[j + 1] == engine::kNewHeader) break;
        pairs.emplace_back(table[j], table[j + 1]);
      }
      break;
    }
    return pairs;
  }

  const engine::TCompiledScript& script_;
  MsiDatabase& db_;
  platform::msi::CabinetWriter& cabinet_;
  fs::path data_;
  int fileCount_ = 0;
  int registryCount_ = 0;
  std::map<std::string, int> identities_;  // how often each statement's identity came before
};

}  // namespace

std::map<std::string, std::vector<std::string>> ParametersByHeader(
    const engine::TCompiledScript& script) {
  // Each statement's parameters follow its header key in the parameter pool.
  std::set<std::string> headers(script.ScriptHeaders.begin(), script.ScriptHeaders.end());
  std::map<std::string, std::vector<std::string>> parameters;
  std::string current;
  for (const std::string_view view : script.ScriptParameters) {
    const std::string line(view);
    // Any line equal to a header starts that header's list. Lines before the first header are
    // dropped, and a header met again keeps appending to its earlier list.
    if (headers.contains(line)) {
      current = line;
      // Creates the entry, so a header without parameters still maps to an empty list.
      parameters[current];
    } else if (!current.empty()) {
      parameters[current].push_back(line);
    }
  }
  return parameters;
}

void WriteInstallerPackage(const engine::TCompiledScript& script, const TPackageOptions& options) {
  std::map<std::string, std::vector<std::string>> parameters = ParametersByHeader(script);
  MsiDatabase db;
  // A true result from Open is taken as failure.
  if (MsiDatabase::Open(options.Package, MsiDatabase::Mode::Create, db)) {
    throw ESetupBuildError("cannot write the package " + options.Package.string());
  }
  std::error_code ec;
  fs::create_directories(options.Cabinet.parent_path(), ec);
  platform::msi::CabinetWriter cabinet;
  try {
    cabinet.Create(options.Cabinet);
    // All rows are written inside one transaction, and an MsiError from any step leaves through
    // the catch below.
    db.Transaction([&] {
      db.SetSummary(platform::msi::kPidTemplate, "Intel;1033");
      db.SetSummary(platform::msi::kPidRevisionNumber, script.RevisionCode);
      db.SetSummary(platform::msi::kPidWordCount, "0");
      // A patch names only its target product; product name, manufacturer, TARGETDIR and the
      // Complete feature are written only for a full package.
      if (options.Patch) {
        db.SetProperty("TargetProductCode", script.ProductCode);
      } else {
        db.SetProperty("ProductCode", script.ProductCode);
        db.SetProperty("ProductName", script.ProductName);
        db.SetProperty("Manufacturer", script.CompanyName);
        db.Put("Directory", {"TARGETDIR", "", "SourceDir"});
        db.Put("Feature", {"Complete", "", script.ProductName, "", "1", "1", "TARGETDIR", "0"});
      }
      db.SetProperty("ProductVersion", script.ProductVersion);
      PackageBuilder builder(script, db, cabinet, options.DataFolder);
      // The product's cached copy disables a statement that writes a secret it does not carry:
      // a repair from the copy, which does not run it, keeps what the install wrote.
      engine::TCompiledScript cachedCopy = script;
      engine::KeepOutSecretLiterals(cachedCopy);
      const auto& pairs = script.NativeCommandHeaders;
      // Statements are emitted in this list's order, and an index past the command list is
      // skipped.
      for (std::size_t i = 0; i + 1 < pairs.Count(); i += 2) {
        const std::size_t index = std::stoul(std::string(pairs[i + 1]));
        if (index >= script.ScriptCommands.Count()) continue;
        const std::string header(script.ScriptHeaders[index]);
        // Every statement that is not kept this way is built transitive.
        const bool keptByRepairs = cachedCopy.ScriptFlags[index] == engine::kDisabledFlag &&
                                   script.ScriptFlags[index] != engine::kDisabledFlag;
        builder.Statement(std::string(script.ScriptCommands[index]), std::string(pairs[i]),
                          parameters[header], !keptByRepairs);
      }
      const std::string cabinetName =
          options.CabinetName.empty() ? options.Cabinet.filename().string() : options.CabinetName;
      // Written after all statements, so the last sequence equals the number of files added.
      db.Put("Media", {"1", std::to_string(builder.FileCount()), "", cabinetName, "", ""});
    });
    // Close runs only after the transaction has returned without throwing.
    cabinet.Close();
  } catch (const platform::msi::MsiError& error) {
    // MsiError becomes ESetupBuildError; other exceptions, such as the ESetupBuildError from
    // AddFile, pass through unchanged.
    throw ESetupBuildError(error.what());
  }
}

}  // namespace qov::tools
