#include "tools/qovbuild/package_writer.h"

#include <map>
#include <set>
#include <vector>

#include "platform/msi/msi_cabinet.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_schema.h"
#include "tools/qovbuild/setup_builder.h"

namespace qov::tools {
namespace fs = std::filesystem;
namespace {

using platform::msi::MsiDatabase;

// A text as the installer's formatter must see it to give it back unchanged.
std::string Literal(std::string_view text) {
  std::string out;
  for (char c : text) {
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

bool IsTrue(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "TRUE" || upper == "-1";
}

std::string Before(std::string_view text, char separator) {
  return std::string(text.substr(0, text.find(separator)));
}

std::string FileName(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

class PackageBuilder {
 public:
  PackageBuilder(const engine::TCompiledScript& script, MsiDatabase& db,
                 platform::msi::CabinetWriter& cabinet, const fs::path& data)
      : script_(script), db_(db), cabinet_(cabinet), data_(data) {}

  void Statement(const std::string& command, const std::string& id,
                 const std::vector<std::string>& p) {
    const std::string prop = "P" + id + "_";
    const std::string component = "C" + id;
    auto param = [&](std::size_t n) { return n <= p.size() ? p[n - 1] : std::string(); };
    auto runTime = [&](std::size_t n, std::size_t k) {
      return param(n).find('$') != std::string::npos ? "[" + prop + std::to_string(k) + "]"
                                                     : Literal(param(n));
    };
    auto folder = [&](std::size_t k) {
      const std::string key = prop + std::to_string(k);
      db_.Put("Directory", {key, "TARGETDIR", "."});
      return key;
    };
    auto addComponent = [&](const std::string& key, const std::string& directory,
                            const std::string& keyPath = {}) {
      db_.Put("Component", {key, Guid(key), directory, "0", "A" + id + "=\"TRUE\"", keyPath});
      db_.Put("FeatureComponents", {"Complete", key});
    };
    if (command == "Install Files") {
      const std::string base = folder(1);
      std::map<std::string, std::string> components;  // sub-folder -> component
      for (const auto& [relative, subFolder] : Group(id)) {
        auto it = components.find(subFolder);
        if (it == components.end()) {
          std::string directory = base;
          const std::string key = component + "_" + std::to_string(components.size());
          if (!subFolder.empty()) {
            directory = base + "_" + std::to_string(components.size());
            db_.Put("Directory", {directory, base, subFolder});
          }
          addComponent(key, directory);
          it = components.emplace(subFolder, key).first;
        }
        const std::string fileKey = "F" + id + "_" + std::to_string(++fileCount_);
        const fs::path source = data_ / fs::path(Slashes(relative));
        std::error_code ec;
        const auto size = fs::file_size(source, ec);
        if (ec) throw ESetupBuildError("cannot read " + source.string() + ": " + ec.message());
        std::uint32_t attributes = 0;
        if (IsTrue(param(4))) attributes |= 1;
        if (IsTrue(param(5))) attributes |= 2;
        if (IsTrue(param(6))) attributes |= 4;
        db_.Put("File", {fileKey, it->second, FileName(relative), std::to_string(size), "", "",
                         std::to_string(attributes), std::to_string(fileCount_)});
        cabinet_.AddFile(fileKey, source);
      }
    } else if (command == "Write Registry") {
      addComponent(component, "TARGETDIR");
      static const std::map<std::string, std::string> kRoots = {
          {"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "-1"}};
      const auto root = kRoots.find(param(2));
      std::string value = runTime(5, 3);
      const std::string kind = param(7);
      if (IsTrue(kind)) {
        value = "#" + value;
      } else if (kind == "EXPANDSTRING") {
        value = "#%" + value;
      } else if (kind == "APPEND") {
        value = "[~]" + value;
      } else if (kind == "PREPEND") {
        value = value + "[~]";
      } else if (value.starts_with("#")) {
        value = "#" + value;
      }
      db_.Put("Registry", {"R" + id, root == kRoots.end() ? "-1" : root->second, runTime(3, 1),
                           runTime(4, 2), value, component});
    } else if (command == "Create Folder") {
      const std::string directory = folder(1);
      addComponent(component, directory);
      db_.Put("CreateFolder", {directory, component});
    } else if (command == "Edit INI File") {
      const std::string directory = folder(1);
      addComponent(component, directory);
      static const std::set<std::string> kModes = {"1", "2", "3", "4"};
      db_.Put("IniFile",
              {"I" + id, param(2), directory, "[" + prop + "2]", "[" + prop + "3]",
               "[" + prop + "4]", kModes.contains(param(3)) ? param(3) : "0", component});
    } else if (command == "Set Environment") {
      addComponent(component, "TARGETDIR");
      std::string flags = IsTrue(param(6)) ? "*" : "";
      if (param(3) == "1") flags += "=";
      if (param(3) == "2") flags += "!";
      const std::string value = "[" + prop + "1]";
      const std::string joined = param(4) == "0"   ? value + "[~]"
                                 : param(4) == "2" ? value
                                                   : "[~]" + value;
      db_.Put("Environment", {"E" + id, flags + param(1), joined, component});
    } else if (command == "Create Shortcut" || command == "Advertised Shortcut") {
      const std::string directory = folder(1);
      const std::string workingFolder = folder(4);
      addComponent(component, directory);
      const std::string name = param(2);
      std::string shortName = name.substr(0, 6);
      while (!shortName.empty() && shortName.back() == ' ') shortName.pop_back();
      while (!shortName.empty() && shortName.front() == ' ') shortName.erase(0, 1);
      db_.Put("Shortcut", {"S" + id, directory, shortName + "~1|" + name, component,
                           "[" + prop + "2]", "[" + prop + "3]", Literal(param(4)), "", "",
                           Before(param(8), '|'), Before(param(9), '|'), workingFolder});
    } else if (command == "Delete Files") {
      const std::string directory = folder(1);
      addComponent(component, directory);
      db_.Put("RemoveFile", {"X" + id, component, param(2), directory, "1"});
    }
  }

  int FileCount() const { return fileCount_; }

 private:
  static std::string Slashes(std::string text) {
    for (char& c : text) {
      if (c == '\\') c = '/';
    }
    return text;
  }

  // A component id that stays the same from build to build of the same script.
  std::string Guid(const std::string& key) const {
    std::uint64_t hash = 1469598103934665603ull;
    for (char c : script_.ProductCode + key) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char text[40];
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
};

}  // namespace

void WriteInstallerPackage(const engine::TCompiledScript& script, const TPackageOptions& options) {
  // Each statement's parameters follow its header key in the parameter pool.
  std::set<std::string> headers(script.ScriptHeaders.begin(), script.ScriptHeaders.end());
  std::map<std::string, std::vector<std::string>> parameters;
  std::string current;
  for (const std::string& line : script.ScriptParameters) {
    if (headers.contains(line)) {
      current = line;
      parameters[current];
    } else if (!current.empty()) {
      parameters[current].push_back(line);
    }
  }
  MsiDatabase db;
  if (MsiDatabase::Open(options.Package, MsiDatabase::Mode::Create, db)) {
    throw ESetupBuildError("cannot write the package " + options.Package.string());
  }
  std::error_code ec;
  fs::create_directories(options.Cabinet.parent_path(), ec);
  platform::msi::CabinetWriter cabinet;
  try {
    cabinet.Create(options.Cabinet);
    db.Transaction([&] {
      db.SetSummary(platform::msi::kPidTemplate, "Intel;1033");
      db.SetSummary(platform::msi::kPidRevisionNumber, script.RevisionCode);
      db.SetSummary(platform::msi::kPidWordCount, "0");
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
      const auto& pairs = script.NativeCommandHeaders;
      for (std::size_t i = 0; i + 1 < pairs.Count(); i += 2) {
        const std::size_t index = std::stoul(pairs[i + 1]);
        if (index >= script.ScriptCommands.Count()) continue;
        const std::string& header = script.ScriptHeaders[index];
        builder.Statement(script.ScriptCommands[index], pairs[i], parameters[header]);
      }
      const std::string cabinetName =
          options.CabinetName.empty() ? options.Cabinet.filename().string() : options.CabinetName;
      db.Put("Media", {"1", std::to_string(builder.FileCount()), "", cabinetName, "", ""});
    });
    cabinet.Close();
  } catch (const platform::msi::MsiError& error) {
    throw ESetupBuildError(error.what());
  }
}

}  // namespace qov::tools
