#include "tools/qovbuild/readable_script.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "engine/script/command_spec.h"
#include "engine/script/hashed_string_list.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_run.h"
#include "engine/script/script_services.h"
#include "engine/script/statement_view.h"
#include "engine/script/validation.h"
#include "platform/text/text.h"
#include "tools/qovbuild/nearest_name.h"

namespace qov::tools {
namespace {

using engine::TCompiledScript;
using engine::TScriptStatement;

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitFields(std::string_view value) {
  std::vector<std::string> fields;
  for (;;) {
    const auto bar = value.find('|');
    fields.emplace_back(Trim(value.substr(0, bar)));
    if (bar == std::string_view::npos) return fields;
    value.remove_prefix(bar + 1);
  }
}

bool IsUpperHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits.
bool IsBracedGuid(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !IsUpperHex(text.substr(i, 1))) return false;
  }
  return true;
}

bool IsGroupId(std::string_view text) { return text.size() == 8 && IsUpperHex(text); }

// The media folder of the files a "folder" entry adds, as the engine's own road reads them.
constexpr std::string_view kFolderMedia = "OFFLINE";

// Where the ids of installing statements that name no group begin: far above the small ids a
// script's file table uses.
constexpr std::uint32_t kFirstOwnGroup = 0xF0000001;

constexpr std::string_view kSetVariable = "Set Variable";

// The section of the lines after an unknown section header, whose fault is already noted.
constexpr std::string_view kUnknownSection = "?";

// Up to this many values, a refused coded number's message says what each means.
constexpr std::size_t kValuesExplained = 8;

// FNV-1a, then a 64-bit finaliser so that neighbouring indexes give unlike keys.
std::uint64_t Hash(std::string_view text, std::uint64_t seed) {
  std::uint64_t hash = seed;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  hash ^= hash >> 30;
  hash *= 0xBF58476D1CE4E5B9ULL;
  hash ^= hash >> 27;
  hash *= 0x94D049BB133111EBULL;
  return hash ^ (hash >> 31);
}

// A header key of its own for a statement that names none, the same in every build of the
// script so that translations keyed by it keep working.
std::string DerivedHeader(const std::string& productCode, std::size_t index) {
  const std::string seed = productCode + "|" + std::to_string(index);
  const std::uint64_t high = Hash(seed, 14695981039346656037ULL);
  const std::uint64_t low = Hash(seed, high);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%04X-%012llX}",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return buffer;
}

struct PendingStatement {
  TScriptStatement statement;
  std::size_t line = 0;  // 1-based line of its "[statement]"
  bool hasSource = false;
};

class Compiler {
 public:
  Compiler(std::string_view text, std::string sourcePath, TScriptChecks checks,
           const std::vector<std::string>* resources)
      : text_(text), sourcePath_(std::move(sourcePath)), checks_(checks), resources_(resources) {}

  TCompiledScript Run() {
    std::size_t pos = 0;
    while (pos < text_.size()) {
      auto end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      pos = end + 1;
      ++lineNo_;
      try {
        Line(line);
      } catch (const EReadableScriptError& e) {
        faults_.push_back({e.Line(), e.Reason()});  // the next line is read all the same
      }
    }
    lastLine_ = lineNo_;
    ThrowFaults();
    return Finish();
  }

  // The files the "folder" entries added, once Run has read them.
  std::vector<TFolderFile> TakeFolderFiles() { return std::move(folderFiles_); }

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw EReadableScriptError(lineNo_, message);
  }
  // A fault of a statement that does not keep the others from being checked.
  void Note(std::size_t line, std::string message) {
    faults_.push_back({line, std::move(message)});
  }
  void ThrowFaults() {
    if (faults_.empty()) return;
    std::stable_sort(faults_.begin(), faults_.end(),
                     [](const TScriptFault& a, const TScriptFault& b) { return a.Line < b.Line; });
    throw EReadableScriptError(std::move(faults_));
  }

  void Line(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';') return;
    if (trimmed.front() == '[') {
      if (trimmed.back() != ']') Fail("a section header must end with \"]\"");
      section_ = platform::AsciiLower(Trim(trimmed.substr(1, trimmed.size() - 2)));
      if (!IsKnownSection(section_) && section_ != "statement") {
        // Its lines belong to no section: they are passed over, not read into another one.
        section_ = kUnknownSection;
        const std::string_view name = Trim(trimmed.substr(1, trimmed.size() - 2));
        std::vector<std::string> known(std::begin(kSections), std::end(kSections));
        known.emplace_back("statement");
        Fail("unknown section [" + std::string(trimmed.substr(1, trimmed.size() - 2)) + "]" +
             DidYouMean(name, known));
      }
      if (section_ == "statement") {
        statements_.push_back({});
        statements_.back().line = lineNo_;
      } else if (section_ == "product" && productLine_ == 0) {
        productLine_ = lineNo_;
      }
      return;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) Fail("expected \"key = value\"");
    const std::string key(Trim(line.substr(0, eq)));
    std::string_view value = line.substr(eq + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (section_.empty()) Fail("\"" + key + "\" comes before any section");
    if (section_ == kUnknownSection) return;
    Entry(platform::AsciiLower(key), key, std::string(value));
  }

  static constexpr const char* kSections[] = {"product",    "constants",  "plugins",  "webmedia",
                                              "components", "mediafiles", "filetable"};

  static bool IsKnownSection(const std::string& name) {
    return std::any_of(std::begin(kSections), std::end(kSections),
                       [&](const char* known) { return name == known; });
  }

  std::int64_t Number(const std::string& value) const {
    const std::string_view text = Trim(value);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
      Fail("\"" + value + "\" is not a whole number");
    }
    return n;
  }

  std::vector<std::string> Fields(const std::string& value, std::size_t min,
                                  std::size_t max) const {
    auto fields = SplitFields(value);
    if (fields.size() < min || fields.size() > max) {
      Fail("expected " + std::to_string(min) + (min == max ? "" : " or " + std::to_string(max)) +
           " fields separated by \"|\"");
    }
    fields.resize(max);
    return fields;
  }

  void Entry(const std::string& key, const std::string& rawKey, std::string value) {
    auto& s = script_;
    if (section_ == "product") {
      std::string* text = nullptr;
      if (key == "code")
        text = &s.ProductCode;
      else if (key == "name")
        text = &s.ProductName;
      else if (key == "publisher")
        text = &s.CompanyName;
      else if (key == "support")
        text = &s.SupportContact;
      else if (key == "helplink")
        text = &s.HelpLinkUrl;
      else if (key == "updateinfo")
        text = &s.UpdateInfoUrl;
      else if (key == "comments")
        text = &s.ProductComments;
      else if (key == "version")
        text = &s.ProductVersion;
      else if (key == "revision")
        text = &s.RevisionCode;
      if (key == "code" || key == "revision")
        codeLines_.push_back({key, lineNo_});
      else if (key == "name")
        nameLine_ = lineNo_;
      else if (key == "defaultlanguage")
        text = &s.DefaultLanguage;
      if (text != nullptr) {
        *text = std::move(value);
        return;
      }
      if (key == "mediamode") {
        const auto n = Number(value);
        // The modes the engine knows; any other installs its files on neither road.
        if (n < 0 || n > 3)
          Fail("media mode " + std::string(Trim(value)) + ": it takes 0, 1, 2 or 3");
        s.MediaMode = static_cast<std::int32_t>(n);
      } else if (key == "languagedialog") {
        s.ShowLanguageDialog = Truth(value);
      } else if (key == "codepage") {
        const auto n = Number(value);
        if (n < 0 || n > UINT32_MAX) Fail("code page out of range");
        s.FileNameCodePage = static_cast<std::uint32_t>(n);
      } else if (key == "nativeweight") {
        s.NativeTotalWeight = Number(value);
      } else {
        Fail("unknown product key \"" + rawKey + "\"");
      }
    } else if (section_ == "constants") {
      if (rawKey.empty() || rawKey.find('#') != std::string::npos) {
        Fail("a build constant needs a name without \"#\"");
      }
      s.BuildConstants.Add(rawKey);
      s.BuildConstants.Add(std::move(value));
    } else if (section_ == "plugins") {
      if (key != "command") Fail("expected \"command = NAME\"");
      s.PluginCommands.Add(std::move(value));
    } else if (section_ == "webmedia") {
      if (key != "block") Fail("expected \"block = NAME | STORED VALUE\"");
      for (auto& field : Fields(value, 2, 2)) s.WebMediaBlocks.Add(std::move(field));
    } else if (section_ == "components") {
      Number(value);
      components_.push_back({rawKey, std::string(Trim(value)), lineNo_});
    } else if (section_ == "mediafiles") {
      if (key != "file") Fail("expected \"file = MEDIA | PATH | FOLDER\"");
      for (auto& field : Fields(value, 3, 3)) s.MediaFiles.Add(std::move(field));
    } else if (section_ == "filetable") {
      if (key == "group") {
        // A faulty id still starts its group: the files after it are read, not refused again.
        group_ = std::string(Trim(value));
        const std::string fault = MendGroupId(group_);
        groupFiles_ = 0;
        s.NativeFileTable.Add(group_);
        s.NativeFileTable.Add(std::string(engine::kNewHeader));
        inGroup_ = true;
        if (!fault.empty()) Fail(fault);
      } else if (key == "file") {
        if (!inGroup_) Fail("a file comes before any group");
        for (auto& field : Fields(value, 1, 2)) s.NativeFileTable.Add(std::move(field));
        ++groupFiles_;
      } else if (key == "folder") {
        if (!inGroup_) Fail("a folder comes before any group");
        const std::vector<std::string> fields = Fields(value, 1, 2);
        AddFolderFiles(fields[0], fields[1]);
      } else {
        Fail("expected \"group = ID\", \"file = PATH | VALUE\" or \"folder = DIR | VALUE\"");
      }
    } else {
      StatementEntry(key, rawKey, std::move(value));
    }
  }

  // Every file under the folder (its sub-folders too, in name order) becomes a file of the group:
  // "OFFLINE\GROUP\NNNNNNNN\NAME", numbered on from the group's files so far, whose value is the
  // target's sub-folder (`value`, then the file's own sub-folder below `folder`).
  void AddFolderFiles(const std::string& folder, const std::string& value) {
    namespace fs = std::filesystem;
    fs::path dir = folder;
    if (dir.is_relative()) dir = fs::path(sourcePath_).parent_path() / dir;
    std::error_code error;
    if (!fs::exists(dir, error)) Fail("the folder " + dir.string() + " does not exist");
    if (!fs::is_directory(dir, error)) Fail(dir.string() + " is a file, not a folder");
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file()) files.push_back(it->path().lexically_relative(dir));
    }
    if (error) Fail("cannot list " + dir.string() + ": " + error.message());
    if (files.empty()) Fail("the folder " + dir.string() + " holds no file");
    std::sort(files.begin(), files.end());
    for (const fs::path& relative : files) {
      char number[9];
      std::snprintf(number, sizeof number, "%08X", static_cast<unsigned>(++groupFiles_));
      const std::string entry = std::string(kFolderMedia) + "\\" + group_ + "\\" + number + "\\" +
                                relative.filename().string();
      std::string target = value;
      for (const fs::path& part : relative.parent_path()) {
        target += (target.empty() ? "" : "\\") + part.string();
      }
      script_.NativeFileTable.Add(entry);
      script_.NativeFileTable.Add(target);
      std::string dataPath = entry;
      std::replace(dataPath.begin(), dataPath.end(), '\\', '/');
      folderFiles_.push_back({dataPath, dir / relative});
    }
  }

  // Why the id is none; an id in lower case is taken as meant (upper-cased), so that [filetable]
  // and the statements still find each other and the fault is told once, where it is written.
  static std::string MendGroupId(std::string& id) {
    if (IsGroupId(id)) return {};
    const std::string upper = platform::AsciiUpper(id);
    const bool onlyCase = IsGroupId(upper);
    if (onlyCase) id = upper;
    return "a file-group id is 8 upper-case hex digits" +
           (onlyCase ? ": write " + upper : std::string());
  }

  bool Truth(const std::string& value) const {
    const std::string folded = platform::AsciiLower(Trim(value));
    if (folded == "true" || folded == "yes") return true;
    if (folded == "false" || folded == "no" || folded.empty()) return false;
    Fail("expected true or false, not \"" + value + "\"");
  }

  void StatementEntry(const std::string& key, const std::string& rawKey, std::string value) {
    PendingStatement& p = statements_.back();
    TScriptStatement& st = p.statement;
    if (key == "param") {
      st.Parameters.push_back(std::move(value));
    } else if (key == "command") {
      st.Command = std::string(Trim(value));
    } else if (key == "header") {
      st.Header = std::string(Trim(value));
      if (!IsBracedGuid(st.Header)) Fail("a header key is a braced GUID in upper case");
    } else if (key == "disabled") {
      st.Flag = Truth(value) ? std::string(engine::kDisabledFlag) : "";
    } else if (key == "media") {
      st.Media = std::string(Trim(value));
    } else if (key == "group") {
      st.GroupId = std::string(Trim(value));
      if (const std::string fault = MendGroupId(st.GroupId); !fault.empty()) Fail(fault);
    } else if (key == "source") {
      st.Source = std::move(value);
      p.hasSource = true;
    } else {
      Fail("unknown statement key \"" + rawKey + "\"");
    }
  }

  TCompiledScript Finish() {
    // The predefined component always leads the size list.
    bool predefinedSeen = false;
    for (std::size_t i = 0; i < components_.size(); ++i) {
      if (components_[i].name != engine::kPredefinedComponent) continue;
      if (i != 0) {
        lineNo_ = components_[i].line;
        Fail(std::string(engine::kPredefinedComponent) + " must be the first component");
      }
      predefinedSeen = true;
    }
    if (!predefinedSeen) {
      script_.ComponentSizes.Add(std::string(engine::kPredefinedComponent));
      script_.ComponentSizes.Add("0");
    }
    for (const auto& component : components_) {
      script_.ComponentSizes.Add(component.name);
      script_.ComponentSizes.Add(component.size);
    }
    // The engine reads its own constants from the compiled list; the author's are resolved here.
    for (auto& p : statements_) {
      for (auto& parameter : p.statement.Parameters) {
        parameter = engine::ExpandBuildConstants(parameter, script_.BuildConstants);
      }
    }

    std::set<std::string> headers;
    for (std::size_t i = 0; i < statements_.size(); ++i) {
      PendingStatement& p = statements_[i];
      lineNo_ = p.line;
      if (p.statement.Command.empty()) Fail("the statement has no command");
      if (p.statement.Header.empty()) p.statement.Header = DerivedHeader(script_.ProductCode, i);
      if (!headers.insert(platform::AsciiLower(p.statement.Header)).second) {
        Fail("header key " + p.statement.Header + " is used twice");
      }
      if (!p.hasSource) p.statement.Source = sourcePath_ + "*" + std::to_string(p.line - 1);
    }
    // A parameter equal to a header key would be found in its place by the parameter lookup.
    for (const auto& p : statements_) {
      for (const auto& parameter : p.statement.Parameters) {
        if (headers.count(platform::AsciiLower(parameter)) != 0) {
          lineNo_ = p.line;
          Fail("a parameter equals the header key " + parameter);
        }
      }
    }
    AssignGroups();
    FetchGroupsFromTheOfflineMedia();
    for (const auto& p : statements_) engine::AddStatement(script_, p.statement);
    if (checks_ == TScriptChecks::Full) {
      CheckProductCodes();
      CheckRevisionDiffers();
      CheckProductName();
      CheckParameterTexts();
      CheckProductIdentity();
      CheckCommandNames();
      CheckCodedValues();
      CheckRegistryValues();
      CheckFileGroupsExist();
      if (resources_ != nullptr) CheckPages();
      // The engine's own message for a misplaced Else names its End and speaks of loops.
      if (CheckElses()) Validate();
    }
    ThrowFaults();
    return std::move(script_);
  }

  // On the installer package's road an installing statement finds its rows by its group id; one
  // without would build and then stop every run ("Unable to obtain command headers"). A statement
  // that installs a group's files must name that group; any other gets an id of its own, the first
  // from kFirstOwnGroup up that nothing else uses, in script order (the same in every build).
  void AssignGroups() {
    std::set<std::string> used;
    for (const auto& p : statements_) used.insert(p.statement.GroupId);
    for (std::size_t i = 0; i + 1 < script_.NativeFileTable.Count(); ++i) {
      if (script_.NativeFileTable[i + 1] == engine::kNewHeader)
        used.insert(std::string(script_.NativeFileTable[i]));
    }
    std::uint32_t next = kFirstOwnGroup;
    for (auto& p : statements_) {
      const engine::TCommandSpec* row = engine::InstalledCommands().Find(p.statement.Command);
      if (row == nullptr || !row->Has(engine::kCommandInstalls) || !p.statement.GroupId.empty()) {
        continue;
      }
      if (row->Has(engine::kCommandInstallsFileGroup)) {
        if (checks_ == TScriptChecks::Full) {
          Note(p.line, "\"" + p.statement.Command +
                           "\" installs the files of a group: name it with \"group = ID\", the id "
                           "of its group in [filetable]");
        }
        continue;
      }
      char id[9];
      do {
        std::snprintf(id, sizeof id, "%08X", static_cast<unsigned>(next++));
      } while (used.count(id) != 0);
      p.statement.GroupId = id;
      used.insert(id);
    }
  }

  // The engine cache and the product's keys are named after the codes, and a removal or an
  // upgrade finds the product by them: a text that is no GUID names a folder nothing else looks in.
  void CheckProductCodes() {
    for (const auto& [key, line] : codeLines_) {
      const std::string& value = key == "code" ? script_.ProductCode : script_.RevisionCode;
      if (value.empty() || IsGuid(value)) continue;
      Note(line, "\"" + key + "\" is \"" + value +
                     "\", no braced GUID such as {6F1C2A3B-0000-4000-8000-000000000001}");
    }
  }

  static bool IsGuid(std::string_view text) { return IsBracedGuid(platform::AsciiUpper(text)); }

  // The revision names one build of the product (its engine cache folder, the package code a run
  // compares with the installed one's): equal to the product code, it names no build.
  void CheckRevisionDiffers() {
    if (script_.RevisionCode.empty() ||
        !platform::AsciiEqualsIgnoringCase(script_.RevisionCode, script_.ProductCode)) {
      return;
    }
    for (const auto& [key, line] : codeLines_) {
      if (key != "revision") continue;
      Note(line,
           "\"revision\" equals \"code\": each build of the product needs a revision code "
           "of its own, another braced GUID");
    }
  }

  // The value is taken whole: quotes around a name become part of the title, the Uninstall key
  // and the default folder, where Windows takes no quote.
  void CheckProductName() {
    const std::string_view name = Trim(script_.ProductName);
    if (nameLine_ == 0 || name.size() < 2 || name.front() != '"' || name.back() != '"') return;
    Note(nameLine_, "\"name\" is " + std::string(name) +
                        ": the quotes would be part of the product's name (its Uninstall entry, "
                        "its folder); write name = " +
                        std::string(name.substr(1, name.size() - 2)));
  }

  // What the run would take without a word and then do something else with: parameters past the
  // command's last (ignored), a flag that is neither TRUE nor FALSE (read as FALSE in places), a
  // folder given as a relative path (made in the run's own current folder, outside the machine's
  // drives). A text with a variable in it is the run's, but for where a path begins.
  void CheckParameterTexts() {
    for (const auto& p : statements_) {
      if (p.statement.Flag == engine::kDisabledFlag) continue;
      const engine::TCommandSpec* row = engine::InstalledCommands().Find(p.statement.Command);
      if (row == nullptr) continue;
      const std::string& command = p.statement.Command;
      const auto& params = p.statement.Parameters;
      // A command not available yet lists only the parameters its check reads.
      if (row->Run != nullptr && params.size() > row->Params.size()) {
        Note(p.line, "\"" + command + "\" takes " + std::to_string(row->Params.size()) +
                         " parameters; parameter " + std::to_string(row->Params.size() + 1) +
                         " (\"" + params[row->Params.size()] +
                         "\") and those after it would be "
                         "ignored");
      }
      for (std::size_t n = 1; n <= params.size() && n <= row->Params.size(); ++n) {
        const engine::TParamSpec& spec = *row->Param(static_cast<int>(n));
        const std::string& text = params[n - 1];
        const std::string what = "parameter " + std::to_string(n) + " (" + std::string(spec.Name) +
                                 ") of \"" + command + "\"";
        if ((spec.Options & engine::kParamPersistMarker) != 0) {
          const auto marker = text.find(engine::kPersistMarker);
          if (marker != std::string::npos) {
            const std::string flag = text.substr(marker + engine::kPersistMarker.size());
            if (!IsFlagText(flag)) {
              Note(p.line, what + " ends in \"" + std::string(engine::kPersistMarker) + flag +
                               "\"; the flag after the marker is TRUE (remember the value) or "
                               "FALSE, in capitals");
            }
          }
        }
        if (spec.Kind == engine::kParamFlag && text.find('$') == std::string::npos &&
            !IsFlagText(text)) {
          Note(p.line, what + " is \"" + text +
                           "\"; a flag is TRUE or FALSE, in capitals (the run reads any other "
                           "text as FALSE in places)");
        }
        if (ReadAsWritten(spec) && text.find('$') != std::string::npos) {
          Note(p.line, what + " is \"" + text + "\"" + kVariableReadAsWritten);
        }
        if (NamesAVariable(spec) && !text.empty() && Trim(text).size() != text.size()) {
          Note(p.line, what + " is \"" + text +
                           "\": a blank at its start or end is part of the variable's name, so "
                           "the statements that name it without the blank find another variable");
        }
        if (spec.Kind == engine::kParamPath && NamesAFolder(spec.Name) && IsRelativePath(text)) {
          Note(p.line, what + " is \"" + text + "\"" + kRelativeFolder);
        }
      }
      if (command == kSetVariable && params.size() >= 2 &&
          platform::AsciiEqualsIgnoringCase(engine::SplitPersistMarker(params[0]).Name,
                                            "TARGETDIR") &&
          IsRelativePath(params[1])) {
        Note(p.line, "TARGETDIR is set to \"" + params[1] + "\"" + kRelativeFolder);
      }
    }
  }

  static constexpr const char* kVariableReadAsWritten =
      ", but the run reads it as written, without putting in the variable's value: it would "
      "never be TRUE nor any code. Write the value itself, and choose between two statements "
      "with an If on the variable";

  static bool NamesAVariable(const engine::TParamSpec& spec) {
    return spec.Kind == engine::kParamDefines || spec.Kind == engine::kParamOptionalResult ||
           spec.Kind == engine::kParamReads;
  }

  // A flag or a coded number that the handler does not expand.
  static bool ReadAsWritten(const engine::TParamSpec& spec) {
    const bool coded = spec.Kind == engine::kParamNumber && !spec.Values.empty();
    return (spec.Kind == engine::kParamFlag || coded) &&
           (spec.Options & engine::kParamExpanded) == 0;
  }

  static constexpr const char* kRelativeFolder =
      ", a relative path: the run would make the folder in its own current folder, outside the "
      "machine's drives; write a whole path (C:\\..., $TARGETDIR$...)";

  // "-1" is the run's other spelling of true.
  static bool IsFlagText(std::string_view text) {
    return text.empty() || text == engine::kTrueText || text == engine::kFalseText || text == "-1";
  }

  // A parameter that names a folder of the machine (an IIS virtual folder is a site's path).
  static bool NamesAFolder(std::string_view name) {
    return name.ends_with("folder") && name != "virtual folder";
  }

  // A path the run would read from its own current folder: no drive ("C:"), no share ("\\"),
  // and not begun by a variable (which holds where it begins).
  static bool IsRelativePath(std::string_view text) {
    if (text.empty() || text.front() == '$' || text.starts_with("\\\\")) return false;
    const bool drive = text.size() >= 2 && text[1] == ':' &&
                       ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    return !drive;
  }

  // "Apply Changes" names the engine cache folder and the Uninstall and engine-cache keys after
  // the product code, the revision and the name: an empty one would name the folder or key that
  // holds every other product's, and the removal would empty it.
  void CheckProductIdentity() {
    const auto records = std::find_if(statements_.begin(), statements_.end(), [](const auto& p) {
      return p.statement.Command == "Apply Changes" || p.statement.Command == "Apply Patch";
    });
    if (records == statements_.end()) return;
    const struct {
      const std::string& value;
      const char* key;
      const char* what;
    } items[] = {{script_.ProductCode, "code", "product code"},
                 {script_.RevisionCode, "revision", "revision code"},
                 {script_.ProductName, "name", "product name"}};
    std::vector<std::string> missing;
    for (const auto& item : items) {
      if (Trim(item.value).empty()) {
        missing.push_back("\"" + std::string(item.key) + "\" (the " + item.what + ")");
      }
    }
    if (missing.empty()) return;
    std::string named;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      named += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    }
    Note(productLine_ != 0 ? productLine_ : records->line,
         "[product] lacks " + named + ": \"" + records->statement.Command +
             "\" names the engine cache and the Uninstall entry after them");
  }

  // The value types "Write Registry" knows besides a string (parameter 6) and an integer
  // (parameter 7 TRUE); any other name is written by neither road, and data that is no number
  // (or no hex bytes) is no integer (or binary) value. A text with a variable is the run's.
  void CheckRegistryValues() {
    static constexpr std::string_view kTypeNames[] = {"EXPANDSTRING", "APPEND", "PREPEND",
                                                      "BINARY"};
    for (const auto& p : statements_) {
      if (p.statement.Command != "Write Registry") continue;
      const auto param = [&](std::size_t n) -> std::string {
        return n <= p.statement.Parameters.size() ? p.statement.Parameters[n - 1] : "";
      };
      if (engine::IsTrueText(param(6))) continue;
      const std::string type = param(7);
      const std::string data = param(5);
      const bool dataFromRun = data.find('$') != std::string::npos;
      if (engine::IsTrueText(type)) {
        if (!dataFromRun && !IsDwordText(data)) {
          Note(p.line, "the data \"" + data +
                           "\" of an integer value (parameter 7 TRUE) of "
                           "\"Write Registry\" is no whole number");
        }
        continue;
      }
      if (type.find('$') != std::string::npos) continue;
      if (std::find(std::begin(kTypeNames), std::end(kTypeNames), type) == std::end(kTypeNames)) {
        Note(p.line, "parameter 7 of \"Write Registry\" is \"" + type +
                         "\"; with parameter 6 not TRUE (a string) it takes TRUE (an integer), "
                         "EXPANDSTRING, APPEND, PREPEND or BINARY");
      } else if (type == "BINARY" && !dataFromRun && !IsHexBytes(data)) {
        Note(p.line, "the data \"" + data +
                         "\" of a BINARY value of \"Write Registry\" is no "
                         "even number of hex digits");
      }
    }
  }

  // A decimal number as a 32-bit value takes it, negative ones as their bit pattern.
  static bool IsDwordText(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
           number >= INT32_MIN && number <= static_cast<std::int64_t>(UINT32_MAX);
  }

  static bool IsHexBytes(std::string_view text) {
    return text.size() % 2 == 0 &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
  }

  // A statement that installs a group's files but names a group [filetable] lacks installs
  // nothing on either road, and the run ends as if it had.
  void CheckFileGroupsExist() {
    std::set<std::string> groups;
    for (std::size_t i = 0; i + 1 < script_.NativeFileTable.Count(); ++i) {
      if (script_.NativeFileTable[i + 1] == engine::kNewHeader)
        groups.insert(std::string(script_.NativeFileTable[i]));
    }
    for (const auto& p : statements_) {
      const engine::TCommandSpec* row = engine::InstalledCommands().Find(p.statement.Command);
      if (row == nullptr || !row->Has(engine::kCommandInstallsFileGroup) ||
          p.statement.GroupId.empty() || groups.count(p.statement.GroupId) != 0) {
        continue;
      }
      Note(p.line, "\"" + p.statement.Command + "\" names the group " + p.statement.GroupId +
                       ", which [filetable] does not have");
    }
  }

  // With media mode 2 a statement's files are read from the media the run fetches for it into
  // the engine cache: a file-group statement that names none takes the offline media, where the
  // builder lays the groups' files out.
  void FetchGroupsFromTheOfflineMedia() {
    if (script_.MediaMode != 2) return;
    for (auto& p : statements_) {
      const engine::TCommandSpec* row = engine::InstalledCommands().Find(p.statement.Command);
      if (row != nullptr && row->Has(engine::kCommandInstallsFileGroup) &&
          p.statement.Media.empty()) {
        p.statement.Media = std::string(kFolderMedia) + "\\";
      }
    }
  }

  // A name that no command has and no plug-in serves would only be skipped at run time.
  void CheckCommandNames() {
    const engine::TCommandTable& table = engine::InstalledCommands();
    std::vector<std::string> known;
    for (const engine::TCommandSpec* row : table.Rows()) known.emplace_back(row->Name);
    for (const auto& p : statements_) {
      const std::string& name = p.statement.Command;
      if (table.Find(name) != nullptr || script_.PluginCommands.IndexOf(name) >= 0) continue;
      Note(p.line, "unknown command \"" + name + "\"" + DidYouMean(name, known));
    }
  }

  // A coded number outside its values is no error at run time, only a wrong outcome (an If that
  // is never true, a root that is not the one meant). A value with a variable in it is refused by
  // CheckParameterTexts.
  void CheckCodedValues() {
    for (const auto& p : statements_) {
      const engine::TCommandSpec* row = engine::InstalledCommands().Find(p.statement.Command);
      if (row == nullptr) continue;
      for (std::size_t n = 1; n <= p.statement.Parameters.size(); ++n) {
        const engine::TParamSpec* spec = row->Param(static_cast<int>(n));
        if (spec == nullptr || spec->Values.empty()) continue;
        const std::string& text = p.statement.Parameters[n - 1];
        if (text.find('$') != std::string::npos) continue;
        const auto& values = spec->Values;
        if (std::any_of(values.begin(), values.end(),
                        [&](const engine::TParamValue& v) { return v.Value == text; })) {
          continue;
        }
        // A long list is named by its values; docs/commands.md says what each means.
        const bool withMeanings = values.size() <= kValuesExplained;
        std::string taken;
        for (const engine::TParamValue& v : values) {
          taken += (taken.empty() ? "" : ", ") +
                   (v.Value.empty() ? std::string("empty") : std::string(v.Value));
          if (withMeanings) taken += " (" + std::string(v.Means) + ")";
        }
        Note(p.line, "parameter " + std::to_string(n) + " (" + std::string(spec->Name) + ") of \"" +
                         p.statement.Command + "\" is \"" + text + "\"; it takes " + taken);
      }
    }
  }

  // A page that is not in the resources, or lacks its rules file, stops every run when the setup
  // loads its pages (exit code 11). A page named through a variable is the run's.
  void CheckPages() {
    std::set<std::string> files;
    for (const std::string& file : *resources_) files.insert(platform::AsciiLower(file));
    for (const auto& p : statements_) {
      if (p.statement.Command != engine::kCmdDisplayDialog || !p.statement.Flag.empty()) continue;
      const std::string name = p.statement.Parameters.empty() ? "" : p.statement.Parameters[0];
      if (name.find('$') != std::string::npos) continue;
      std::string form = name + std::string(engine::kDialogFileSuffix);
      std::replace(form.begin(), form.end(), '\\', '/');
      const std::string rules = form + std::string(engine::kDialogRulesSuffix);
      std::string missing;
      for (const std::string& file : {form, rules}) {
        if (files.count(platform::AsciiLower(file)) == 0) {
          missing += (missing.empty() ? "" : " and ") + file;
        }
      }
      if (missing.empty()) continue;
      Note(p.line, "\"" + p.statement.Command + "\" shows the page \"" + name +
                       "\", but the resources hold no " + missing +
                       " (tools/qovform/README.md says what a page needs)");
    }
  }

  // An Else that no If owns, or a second one in the same If: the engine either blames another
  // statement or runs the script without a word and installs nothing. Noted at the Else's own
  // line; false when there was one.
  bool CheckElses() {
    struct Open {
      std::size_t statement;
      std::size_t elseLine = 0;
    };
    std::vector<Open> open;
    const auto close = [&](std::initializer_list<std::string_view> kinds) {
      for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const std::string& command = statements_[it->statement].statement.Command;
        if (std::find(kinds.begin(), kinds.end(), command) != kinds.end()) {
          open.erase(std::next(it).base());
          return;
        }
      }
    };
    bool sound = true;
    for (std::size_t i = 0; i < statements_.size(); ++i) {
      const engine::TScriptStatement& s = statements_[i].statement;
      if (s.Flag == engine::kDisabledFlag) continue;
      if (s.Command == engine::kCmdIf || s.Command == engine::kCmdWizardLoop ||
          s.Command == engine::kCmdWhile || s.Command == engine::kCmdRepeat) {
        open.push_back({i});
      } else if (s.Command == engine::kCmdEnd) {
        close({engine::kCmdIf, engine::kCmdWizardLoop});
      } else if (s.Command == engine::kCmdWend) {
        close({engine::kCmdWhile});
      } else if (s.Command == engine::kCmdUntil) {
        close({engine::kCmdRepeat});
      } else if (s.Command == engine::kCmdElse) {
        const std::size_t line = statements_[i].line;
        if (open.empty()) {
          Note(line, "\"Else\" outside any If");
          sound = false;
        } else if (const PendingStatement& owner = statements_[open.back().statement];
                   owner.statement.Command != engine::kCmdIf) {
          Note(line, "\"Else\" directly inside the \"" + owner.statement.Command + "\" of line " +
                         std::to_string(owner.line) + ", not in an If");
          sound = false;
        } else if (open.back().elseLine != 0) {
          Note(line, "a second \"Else\" in the If of line " + std::to_string(owner.line) +
                         " (its Else is at line " + std::to_string(open.back().elseLine) + ")");
          sound = false;
        } else {
          open.back().elseLine = line;
        }
      }
    }
    return sound;
  }

  // What the engine checks before it runs a statement, so that a refused script never builds.
  void Validate() {
    std::string message;
    const engine::TParameterPools pools = {&script_.ScriptParameters};
    const int failed = engine::CompileScript(script_.ScriptCommands, script_.ScriptHeaders,
                                             script_.ScriptFlags, message, pools);
    if (failed == engine::kScriptValid) return;
    std::replace(message.begin(), message.end(), '\r', ' ');
    const engine::TStatementList list(script_.ScriptCommands, script_.ScriptHeaders,
                                      script_.ScriptFlags, pools);
    const std::string explained = engine::ExplainRefusal(list, failed, message);
    const bool atStatement = failed >= 0 && static_cast<std::size_t>(failed) < statements_.size();
    // The engine notices a missing End only at the end of the script, or at a later Label that
    // it then finds inside the block: the block that is never closed is to blame.
    const std::vector<engine::TOpenBlock> open = engine::OpenBlocksBefore(list, list.Count());
    std::optional<std::size_t> opener;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      const bool fits = !atStatement ? message == ClosersMissing(it->Command)
                                     : message == engine::kMsgLabelNested && it->Index < failed;
      if (fits) {
        opener = static_cast<std::size_t>(it->Index);
        break;
      }
    }
    if (opener) {
      const std::string& command = statements_[*opener].statement.Command;
      Note(statements_[*opener].line,
           "\"" + command + "\" is never closed" +
               (atStatement
                    ? " (the statement at line " +
                          std::to_string(statements_[static_cast<std::size_t>(failed)].line) +
                          " says: " + message + ")"
                    : " (" + message + ")"));
      return;
    }
    Note(atStatement ? statements_[static_cast<std::size_t>(failed)].line : lastLine_, explained);
  }

  // The engine's message for blocks of this opener's kind left open.
  static std::string_view ClosersMissing(std::string_view opener) {
    if (opener == engine::kCmdWhile) return engine::kMsgInsufficientWend;
    if (opener == engine::kCmdRepeat) return engine::kMsgInsufficientUntil;
    return engine::kMsgInsufficientEnd;
  }

  std::string_view text_;
  std::string sourcePath_;
  TScriptChecks checks_;
  const std::vector<std::string>* resources_;
  std::size_t lineNo_ = 0;
  std::size_t lastLine_ = 0;
  std::size_t productLine_ = 0;  // of the first [product]; 0 when there is none
  std::string section_;
  bool inGroup_ = false;
  std::string group_;
  std::uint32_t groupFiles_ = 0;
  std::vector<TFolderFile> folderFiles_;
  TCompiledScript script_;
  std::vector<PendingStatement> statements_;
  std::vector<TScriptFault> faults_;
  struct Component {
    std::string name, size;
    std::size_t line;
  };
  std::vector<Component> components_;
  std::vector<std::pair<std::string, std::size_t>> codeLines_;  // "code"/"revision", its line
  std::size_t nameLine_ = 0;                                    // of the product's "name"
};

}  // namespace

TCompiledScript CompileReadableScript(std::string_view text, const std::string& sourcePath,
                                      TScriptChecks checks,
                                      const std::vector<std::string>* resources,
                                      std::vector<TFolderFile>* folderFiles) {
  Compiler compiler(text, sourcePath, checks, resources);
  TCompiledScript script = compiler.Run();
  if (folderFiles != nullptr) *folderFiles = compiler.TakeFolderFiles();
  return script;
}

}  // namespace qov::tools
