/*
 * Checks the inputs of a setup build and reports what would go wrong, each report starting with
 * its file and, where known, its line ("FILE:LINE: " or "SCRIPT:LINE: "). Rules files (.qovf) are
 * read line by line through ForEachRuleLine: RuleLineFault judges a line's syntax, and only a line
 * it accepts is parsed and, in RuleNameFault, matched against the page built from the .dfm beside
 * it. Page files, the script text and the file group's files are checked by reading them directly.
 * The compiled script's statements are walked through ForEachParameter over ParametersByHeader, to
 * warn about a missing package, relative file targets and variables nothing sets.
 * CheckStubAndLibrary throws ESetupBuildError; the other checks return their faults or warnings,
 * empty when there are none.
 */
#include "tools/qovbuild/input_checks.h"

#include <elf.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>

#include "engine/script/command_spec.h"
#include "engine/script/predefined_variables.h"
#include "engine/script/script_services.h"
#include "platform/files/machine_path.h"
#include "platform/text/text.h"
#include "tools/qovbuild/build_error.h"
#include "tools/qovbuild/package_writer.h"
#include "tools/qovform/form_checks.h"
#include "wizard/controls/dialog_component.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/rule_syntax.h"
#include "wizard/forms/form_file.h"

namespace qov::tools {
namespace fs = std::filesystem;
namespace {

// Command names are compared exactly as the compiled script holds them; the variable name is
// compared ignoring case, with or without its surrounding dollar signs.
constexpr std::string_view kApplyChanges = "Apply Changes";
constexpr std::string_view kSetVariable = "Set Variable";
constexpr std::string_view kNativeEngine = "NATIVE_ENGINE";

// The lines of a text as the readers take them: CR LF, LF or CR end a line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // CR LF is one line end, so "a\r\nb" gives "a", "b" with no empty line between; a lone CR or
    // LF each end a line, so "a\n\nb" gives "a", "", "b".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // A last line without a line end is kept. A text that ends with a line end gets no empty last
  // line, and an empty text gives no lines.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  // Only blanks and tabs are trimmed; a text of nothing else becomes empty here, before the end
  // position below is computed.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// NotElf covers a file that cannot be read, lacks the ELF magic, is not 64-bit, is neither ET_EXEC
// nor ET_DYN, or whose program headers are cut short.
enum class TElfRole { NotElf, Program, Library };

// A program asks for its loader (PT_INTERP); a shared library does not.
TElfRole ElfRole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::string_view(reinterpret_cast<const char*>(header.e_ident), 4) != ELFMAG ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return TElfRole::NotElf;
  }
  // A position-independent program is ET_DYN, like a shared library, so ET_DYN is told apart by a
  // PT_INTERP segment; a plain ET_EXEC is a program at once.
  if (header.e_type == ET_EXEC) return TElfRole::Program;
  if (header.e_type != ET_DYN) return TElfRole::NotElf;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    // Each header is sought at e_phoff plus i times e_phentsize, the entry size the file itself
    // declares, and read as one Elf64_Phdr.
    in.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
    // A header table cut off by the end of the file makes the whole file NotElf.
    if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) return TElfRole::NotElf;
    if (segment.p_type == PT_INTERP) return TElfRole::Program;
  }
  return TElfRole::Library;
}

// Where "key = value" has that key (case ignored); the value with one blank after "=" dropped.
bool KeyValue(std::string_view line, std::string_view key, std::string_view& value) {
  const auto eq = line.find('=');
  // The key is everything before the first "=", trimmed, so "  File = x" matches the key "file".
  if (eq == std::string_view::npos ||
      !platform::AsciiEqualsIgnoringCase(Trim(line.substr(0, eq)), key)) {
    return false;
  }
  value = line.substr(eq + 1);
  // Only one leading blank is dropped and all trailing text is kept: "file =  a.txt |b" gives "
  // a.txt |b".
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return true;
}

// The source position a statement carries ("PATH*LINE", the line 0-based) as "SCRIPT:LINE: ";
// just "SCRIPT: " when it names another file.
std::string Position(const std::string& source, const std::string& scriptName,
                     const std::string& scriptPath) {
  const auto star = source.rfind('*');
  // The last "*" splits the path from the line number. A source naming another path, or an empty
  // source, gives only the script name.
  if (star != std::string::npos && source.substr(0, star) == scriptPath) {
    try {
      // The stored line is 0-based, so "C:\s.qov*4" with that script path becomes "NAME:5: ". A
      // number that stoul cannot read falls back to "NAME: ".
      return scriptName + ":" + std::to_string(std::stoul(source.substr(star + 1)) + 1) + ": ";
    } catch (const std::exception&) {
    }
  }
  return scriptName + ": ";
}

// The source position statement i carries, "" when none.
std::string StatementSource(const engine::TCompiledScript& script, std::size_t i) {
  // StatementSources may hold fewer entries than there are statements; a missing entry is "",
  // which Position turns into "SCRIPT: ".
  return std::string(i < script.StatementSources.Count() ? script.StatementSources[i]
                                                         : std::string_view());
}

// Calls visit(statement index, parameter number, its row's spec, its text) for every parameter
// of a known command that `parameters` (ParametersByHeader) holds.
void ForEachParameter(const engine::TCompiledScript& script,
                      const std::map<std::string, std::vector<std::string>>& parameters,
                      const std::function<void(std::size_t, std::size_t, const engine::TParamSpec&,
                                               const std::string&)>& visit) {
  for (std::size_t i = 0; i < script.ScriptCommands.Count(); ++i) {
    const engine::TCommandSpec* row = engine::InstalledCommands().Find(script.ScriptCommands[i]);
    const auto found = parameters.find(std::string(script.ScriptHeaders[i]));
    // Statements of commands that InstalledCommands does not know, and statements with no
    // parameter list under their header, are skipped.
    if (row == nullptr || found == parameters.end()) continue;
    const std::vector<std::string>& params = found->second;
    // Parameters are numbered from 1, as row->Param counts them; a parameter beyond what the row
    // describes (Param returns null) is skipped.
    for (std::size_t n = 1; n <= params.size(); ++n) {
      if (const engine::TParamSpec* spec = row->Param(static_cast<int>(n))) {
        visit(i, n, *spec, params[n - 1]);
      }
    }
  }
}

}  // namespace

// Refuses only the two roles that show a swap: a stub that is a shared library, or a qov.lib that
// is a program. A file that ElfRole reads as NotElf passes both tests.
void CheckStubAndLibrary(const fs::path& stub, const fs::path& qovLib) {
  // A file that is no ELF file at all is refused where its image is read.
  if (ElfRole(stub) == TElfRole::Library) {
    throw ESetupBuildError("the stub " + stub.string() +
                           " is a library, not the setup program (were --stub and --qovlib "
                           "swapped?)");
  }
  if (ElfRole(qovLib) == TElfRole::Program) {
    throw ESetupBuildError("qov.lib " + qovLib.string() +
                           " is a program, not the archive library (were --stub and --qovlib "
                           "swapped?)");
  }
}

// Returns the first syntax fault of one rules line, with the expected shape appended to most
// messages, or "" for a well-formed or blank line.
std::string RuleLineFault(std::string_view line) {
  using namespace wizard;
  if (Trim(line).empty()) return {};
  const std::string syntax = " (IF (Control.Property = Value)  THEN  Control.Property := Value;)";
  // The start marker must begin the line itself (case ignored). A leading blank is therefore a
  // fault, unlike an all-blank line, which passed above.
  if (!platform::AsciiEqualsIgnoringCase(line.substr(0, kRuleStart.size()), kRuleStart)) {
    return "a rule starts with \"IF (\" at the start of the line" + syntax;
  }
  std::string_view rest = line.substr(kRuleStart.size());
  // The first THEN marker, in its exact spelling and spacing, splits the rest into condition and
  // action.
  const auto then = rest.find(kRuleThen);
  if (then == std::string_view::npos) {
    return "no \")  THEN  \" (two blanks either side of THEN)" + syntax;
  }
  const std::string_view condition = rest.substr(0, then);
  const std::string_view action = rest.substr(then + kRuleThen.size());
  // The not-equal marker is looked for in the whole rest, action included, so the operator chosen
  // can differ from the one the condition holds.
  const bool negated = rest.find(kRuleNotEqual) != std::string_view::npos;
  const std::string_view op = negated ? kRuleNotEqual : kRuleEqual;
  // That case gets its own message: when the not-equal marker appears only in the action and the
  // condition holds an equal marker, the condition would otherwise be searched for the wrong
  // operator.
  if (negated && condition.find(kRuleNotEqual) == std::string_view::npos &&
      condition.find(kRuleEqual) != std::string_view::npos) {
    return "\" <> \" after THEN makes the condition read as \"<>\"" + syntax;
  }
  const auto dot = condition.find('.');
  const auto at = condition.find(op);
  if (at == std::string_view::npos) {
    return "the condition needs \" = \" or \" <> \" with one blank either side" + syntax;
  }
  // The first dot must come before the operator, with at least one character between. In "AB =
  // C.D" the only dot lies in the value after the operator, so this fault is given.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= at) {
    return "the condition needs Control.Property before its \"" + std::string(Trim(op)) + "\"" +
           syntax;
  }
  const auto targetDot = action.find('.');
  const auto assign = action.find(kRuleAssign);
  if (assign == std::string_view::npos) {
    return "the action needs \" := \" with one blank either side" + syntax;
  }
  // The same holds for the target: its first dot must come before the assignment, with a character
  // between.
  if (targetDot == std::string_view::npos || targetDot == 0 || targetDot + 1 >= assign) {
    return "the action needs Control.Property before its \":=\"" + syntax;
  }
  // The end is the first end marker at or after the assignment. A value that holds one followed by
  // more text fails the next check, whose message carries no shape.
  const auto end = action.find(kRuleEnd, assign);
  if (end == std::string_view::npos) return "a rule ends with \";\"" + syntax;
  if (!Trim(action.substr(end + 1)).empty()) return "text after the rule's \";\"";
  // Both names run from the start of their part up to the operator or assignment. A blank or tab
  // inside them, or between them and the start marker or THEN, is a fault.
  for (std::string_view name : {condition.substr(0, at), action.substr(0, assign)}) {
    if (name.find_first_of(" \t") != std::string_view::npos) {
      return "a blank inside \"" + std::string(name) + "\": Control.Property has none" + syntax;
    }
  }
  return {};
}

namespace {

// Why Control.Property names nothing on the page; "" when it names a published property.
std::string NamedPropertyFault(const wizard::TFormModel& page, std::string_view control,
                               std::string_view property) {
  // The control is looked up among the page's components; the form's own name also counts,
  // compared ignoring case.
  const wizard::TDialogComponent* component = page.FindComponent(control);
  const bool isPage = platform::AsciiEqualsIgnoringCase(control, page.Form().Name());
  if (component == nullptr && !isPage) {
    return "the page has no control named \"" + std::string(control) + "\"";
  }
  // When a component shares the form's name, the form's class is the one searched for the
  // property.
  const wizard::TClassInfo& cls = isPage ? page.Form().Class() : component->Class();
  if (cls.FindProperty(property) != nullptr) return {};
  return std::string(control) + " (" + cls.Name + ") has no property \"" + std::string(property) +
         "\"";
}

// A value written Control.Property whose control the page has; other values are literal texts.
std::string ReferenceFault(const wizard::TFormModel& page, std::string_view value) {
  const auto dot = value.find('.');
  // A value is a reference only when the part before its first dot names a control of the page.
  // "1.5", or "Other.Text" when there is no control Other, stays a literal and passes.
  if (dot == std::string_view::npos) return {};
  const std::string_view control = value.substr(0, dot);
  if (page.FindComponent(control) == nullptr) return {};
  return NamedPropertyFault(page, control, value.substr(dot + 1));
}

// The page a rules file belongs to ("NAME.dfm.qovf" beside "NAME.dfm"), built as the setup builds
// it; null when it is missing or refused (its own check names why).
std::unique_ptr<wizard::TFormModel> PageOfRules(const fs::path& rulesFile) {
  // replace_extension with no argument drops ".qovf", leaving the "NAME.dfm" beside the rules
  // file; when that file cannot be opened the result is null.
  std::ifstream in(fs::path(rulesFile).replace_extension(), std::ios::binary);
  if (!in) return nullptr;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Any exception from reading or building the page gives null, so the name check skips every line
  // of that rules file.
  try {
    return wizard::TFormModel::Build(wizard::ReadFormFile(bytes).Root,
                                     wizard::PublishedHandlerNames());
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Calls `judge` with each line of the rules files among the resources and its "FILE:LINE: ".
void ForEachRuleLine(const fs::path& folder, const std::vector<fs::path>& files,
                     const std::function<void(const fs::path& file, std::string_view line,
                                              const std::string& where)>& judge) {
  for (const fs::path& relative : files) {
    // Only files whose extension is ".qovf", case ignored, are read. A file that cannot be opened
    // reads as empty and gives no lines.
    if (!platform::AsciiEqualsIgnoringCase(relative.extension().string(), ".qovf")) continue;
    std::ifstream in(folder / relative, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string_view text = bytes;
    // A UTF-8 byte order mark is dropped so that it does not stand before the first rule's start
    // marker.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t lineNo = 0;
    for (std::string_view line : Lines(text)) {
      // Lines count from 1 and blank lines count too, so each number given matches the line in the
      // file.
      ++lineNo;
      judge(folder / relative, line,
            (folder / relative).string() + ":" + std::to_string(lineNo) + ": ");
    }
  }
}

}  // namespace

std::string RuleNameFault(const wizard::TFormModel& page, std::string_view line) {
  // Blank lines pass. In this file it is called only from RulesFileNameFaults, after RuleLineFault
  // has accepted the line that ParseRule is given.
  if (Trim(line).empty()) return {};
  const wizard::TRule rule = wizard::ParseRule(line);
  // The names are checked in order (condition control, condition value, target control, target
  // value), and only the first fault is reported.
  std::string fault = NamedPropertyFault(page, rule.ConditionControl, rule.ConditionProperty);
  if (fault.empty()) fault = ReferenceFault(page, rule.ConditionValue);
  if (fault.empty()) fault = NamedPropertyFault(page, rule.TargetControl, rule.TargetProperty);
  if (fault.empty()) fault = ReferenceFault(page, rule.TargetValue);
  if (fault.empty()) return {};
  return fault + ": the rule would do nothing (names compare ignoring case)";
}

std::vector<std::string> RulesFileFaults(const fs::path& folder,
                                         const std::vector<fs::path>& files) {
  // Collects every syntax fault, at most one per line, each prefixed with "FILE:LINE: ".
  std::vector<std::string> faults;
  ForEachRuleLine(folder, files,
                  [&](const fs::path&, std::string_view line, const std::string& where) {
                    if (std::string fault = RuleLineFault(line); !fault.empty()) {
                      faults.push_back(where + fault);
                    }
                  });
  return faults;
}

std::vector<std::string> RulesFileNameFaults(const fs::path& folder,
                                             const std::vector<fs::path>& files) {
  std::vector<std::string> faults;
  fs::path pageFile;
  std::unique_ptr<wizard::TFormModel> page;
  ForEachRuleLine(folder, files,
                  [&](const fs::path& file, std::string_view line, const std::string& where) {
                    // Lines arrive file by file, so the page is built once when a new rules file
                    // starts and reused for its remaining lines. A null page, missing or refused,
                    // silences the whole file.
                    if (file != pageFile) page = PageOfRules(pageFile = file);
                    // Lines with a syntax fault are left to RulesFileFaults, so no line is
                    // reported by both.
                    if (page == nullptr || !RuleLineFault(line).empty()) return;
                    if (std::string fault = RuleNameFault(*page, line); !fault.empty()) {
                      faults.push_back(where + fault);
                    }
                  });
  return faults;
}

std::vector<std::string> RulesFileWarnings(const fs::path& folder,
                                           const std::vector<fs::path>& files) {
  std::vector<std::string> warnings;
  ForEachRuleLine(
      folder, files, [&](const fs::path&, std::string_view line, const std::string& where) {
        // Only well-formed, non-blank lines are parsed.
        if (!RuleLineFault(line).empty() || Trim(line).empty()) return;
        // Warns only when the condition value is exactly the two characters "" and nothing else.
        if (wizard::ParseRule(line).ConditionValue != "\"\"") return;
        warnings.push_back(where +
                           "warning: the rule compares with the text \"\" (two double quotes), "
                           "not with an empty text: write \"= )\" for an empty one");
      });
  return warnings;
}

std::vector<std::string> FormFileFaults(const fs::path& folder,
                                        const std::vector<fs::path>& files) {
  std::vector<std::string> faults;
  for (const fs::path& relative : files) {
    // Only ".dfm" resources are checked, case ignored; an unreadable file reaches ReadFormFile as
    // empty bytes.
    if (!platform::AsciiEqualsIgnoringCase(relative.extension().string(), ".dfm")) continue;
    const std::string name = (folder / relative).string();
    std::ifstream in(folder / relative, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
      const wizard::TFormFile form = wizard::ReadFormFile(bytes);
      // FormFaults reports everything it finds. The build below runs only on a page with no such
      // faults, so a page gives either its FormFaults or a single refusal.
      const std::vector<std::string> found = FormFaults(form.Root);
      for (const std::string& fault : found) faults.push_back(name + ": " + fault);
      // The wizard's own build of the page is the last word on what it refuses.
      if (found.empty()) wizard::TFormModel::Build(form.Root, wizard::PublishedHandlerNames());
    } catch (const wizard::EFormReadError& e) {
      // A read error, or a refusal by the build, becomes one fault carrying its own message;
      // exceptions of any other type are not caught here.
      faults.push_back(name + ": the setup would refuse the page when it starts: " + e.what() +
                       " (make it with qovform)");
    }
  }
  return faults;
}

std::vector<std::string> UnencodableLines(std::string_view text, const std::string& scriptName) {
  std::vector<std::string> faults;
  std::size_t lineNo = 0;
  for (std::string_view line : Lines(text)) {
    ++lineNo;
    try {
      // Each line is converted to code page 1252 with invalid text failing; the converted text is
      // discarded, and only a failure counts, giving one fault per line.
      platform::FromUtf8(line, 1252, platform::TextInvalid::Fail);
    } catch (const platform::TextError&) {
      faults.push_back(scriptName + ":" + std::to_string(lineNo) +
                       ": the line holds text that Windows-1252, the setup script's code page, "
                       "cannot carry");
    }
  }
  return faults;
}

std::vector<std::string> LinesWithNulBytes(std::string_view text, const std::string& scriptName) {
  std::vector<std::string> faults;
  std::size_t lineNo = 0;
  for (std::string_view line : Lines(text)) {
    ++lineNo;
    // Lines splits only at CR and LF, so a NUL stays inside its line and is found here; a line
    // gives one fault however many NULs it holds.
    if (line.find('\0') != std::string_view::npos) {
      faults.push_back(scriptName + ":" + std::to_string(lineNo) +
                       ": the line holds a NUL byte, which would end its text in the setup "
                       "script: what follows it would be lost");
    }
  }
  return faults;
}

std::vector<std::string> MissingGroupFiles(std::string_view text, const std::string& scriptName,
                                           const fs::path& dataFolder) {
  std::vector<std::string> faults;
  std::size_t lineNo = 0;
  bool inFileTable = false;
  for (std::string_view line : Lines(text)) {
    ++lineNo;
    const std::string_view trimmed = Trim(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      // Any line starting with "[" is a section header. The text between its first and last
      // character, trimmed and case ignored, must be "filetable" for the following lines to be
      // checked; any other header ends the file table.
      inFileTable = platform::AsciiEqualsIgnoringCase(Trim(trimmed.substr(1, trimmed.size() - 2)),
                                                      "filetable");
      continue;
    }
    std::string_view value;
    // Blank lines, ";" comment lines, lines whose key is not "file", and every line outside the
    // file table are skipped.
    if (!inFileTable || trimmed.empty() || trimmed.front() == ';' ||
        !KeyValue(line, "file", value)) {
      continue;
    }
    // The path is the value up to its first "|", trimmed, with backslashes turned into slashes so
    // it resolves under dataFolder: "File = bin\app.exe|x" checks dataFolder/bin/app.exe.
    std::string path(Trim(value.substr(0, value.find('|'))));
    for (char& c : path) c = c == '\\' ? '/' : c;
    std::error_code error;
    // The error_code form does not throw; a path that cannot be examined counts as missing.
    if (fs::is_regular_file(dataFolder / path, error)) continue;
    faults.push_back(scriptName + ":" + std::to_string(lineNo) + ": the file group's file " +
                     (dataFolder / path).string() + " is missing (the package is made from it)");
  }
  return faults;
}

std::vector<std::string> PackageRoadWarnings(const engine::TCompiledScript& script,
                                             const std::string& scriptName,
                                             const std::string& scriptPath, bool packageBuilt) {
  // When a package is built there is nothing to warn about.
  if (packageBuilt) return {};
  std::map<std::string, std::vector<std::string>> parameters = ParametersByHeader(script);
  // param is 1-based and yields "" for a parameter the statement lacks; operator[] may add an
  // empty list for a header with none, which changes no result.
  const auto param = [&](std::size_t index, std::size_t n) -> std::string {
    const auto& list = parameters[std::string(script.ScriptHeaders[index])];
    return n <= list.size() ? list[n - 1] : std::string();
  };
  const auto active = [&](std::size_t i) {
    // A statement with no flag entry counts as active; only kDisabledFlag turns one off.
    return i >= script.ScriptFlags.Count() || script.ScriptFlags[i] != engine::kDisabledFlag;
  };
  for (std::size_t i = 0; i < script.ScriptCommands.Count(); ++i) {
    if (!active(i) || script.ScriptCommands[i] != kSetVariable) continue;
    std::string name = param(i, 1);
    // "$NATIVE_ENGINE$" is matched as NATIVE_ENGINE; a name of two characters or fewer is left as
    // it is.
    if (name.size() > 2 && name.front() == '$' && name.back() == '$') {
      name = name.substr(1, name.size() - 2);
    }
    if (!platform::AsciiEqualsIgnoringCase(name, kNativeEngine)) continue;
    const std::string value = param(i, 2);
    // Any active Set Variable that gives NATIVE_ENGINE the value TRUE, or a value holding "$",
    // silences every warning, wherever it stands in the script.
    if (platform::AsciiEqualsIgnoringCase(value, "TRUE") || value.find('$') != std::string::npos) {
      return {};  // the own engine, or the run's to decide
    }
  }
  std::vector<std::string> warnings;
  for (std::size_t i = 0; i < script.ScriptCommands.Count(); ++i) {
    if (!active(i) || script.ScriptCommands[i] != kApplyChanges) continue;
    // Each active Apply Changes whose third parameter IsTrueText accepts gets one warning, at its
    // own position.
    if (!engine::IsTrueText(param(i, 3))) continue;
    const std::string source(i < script.StatementSources.Count() ? script.StatementSources[i]
                                                                 : std::string_view());
    warnings.push_back(Position(source, scriptName, scriptPath) +
                       "warning: \"Apply Changes\" installs through the installer package "
                       "(NATIVE_ENGINE is never set to TRUE), but no package is built: the run "
                       "will fail (1603). Build with --package, or set NATIVE_ENGINE to TRUE");
  }
  return warnings;
}

std::vector<std::string> RelativeFileTargetWarnings(const engine::TCompiledScript& script,
                                                    const std::string& scriptName,
                                                    const std::string& scriptPath) {
  const auto namesAFile = [](std::string_view name) {
    // Spec names are matched exactly: ending in "file", or being "target" or "archive".
    return name.ends_with("file") || name == "target" || name == "archive";
  };
  std::vector<std::string> warnings;
  ForEachParameter(
      script, ParametersByHeader(script),
      [&](std::size_t i, std::size_t n, const engine::TParamSpec& spec, const std::string& text) {
        // Only path parameters that name a file and are relative as a Windows path warn. A text
        // starting with "$", such as the $TARGETDIR$ form the message suggests, is passed over.
        if (spec.Kind != engine::kParamPath || !namesAFile(spec.Name) ||
            !platform::IsRelativeWindowsPath(text) || text.front() == '$') {
          return;
        }
        warnings.push_back(Position(StatementSource(script, i), scriptName, scriptPath) +
                           "warning: parameter " + std::to_string(n) + " (" +
                           std::string(spec.Name) + ") of \"" +
                           std::string(script.ScriptCommands[i]) + "\" is \"" + text +
                           "\", a relative path: the run refuses it rather than write into its own "
                           "current folder; write a whole path (C:\\..., $TARGETDIR$...)");
      });
  return warnings;
}

namespace {

// The names a script can read: the run's own, what a statement names as a variable it sets (or
// reads: defined before, or refused by the run's own check), what a page's input control shows
// and writes (its Hint), and anything a plug-in statement names.
std::set<std::string> DefinedNames(
    const engine::TCompiledScript& script,
    const std::map<std::string, std::vector<std::string>>& parameters,
    const fs::path& resourceFolder, const std::vector<fs::path>& resources) {
  std::set<std::string> names;
  // Names are stored upper-case, so lookups ignore case; empty names are never stored.
  const auto add = [&names](std::string_view name) {
    if (!name.empty()) names.insert(platform::AsciiUpper(name));
  };
  // Every predefined variable counts under its name and under each of its aliases.
  for (const engine::TPredefinedVariable& variable : engine::kPredefinedVariables) {
    add(variable.Name);
    for (std::string_view alias : variable.Aliases) add(alias);
  }
  for (std::size_t i = 0; i < script.ScriptCommands.Count(); ++i) {
    const auto found = parameters.find(std::string(script.ScriptHeaders[i]));
    if (found == parameters.end()) continue;
    const std::vector<std::string>& params = found->second;
    const engine::TCommandSpec* row = engine::InstalledCommands().Find(script.ScriptCommands[i]);
    for (std::size_t n = 1; n <= params.size(); ++n) {
      // For a known command, only parameters of kind Defines, OptionalResult or Reads count. For a
      // command InstalledCommands does not know, every parameter counts.
      const engine::TParamSpec* spec = row ? row->Param(static_cast<int>(n)) : nullptr;
      if (row != nullptr && (spec == nullptr || (spec->Kind != engine::kParamDefines &&
                                                 spec->Kind != engine::kParamOptionalResult &&
                                                 spec->Kind != engine::kParamReads))) {
        continue;
      }
      // After SplitPersistMarker has taken the name apart, the name is stored both with its dollar
      // signs stripped and as written.
      add(engine::StripDollarSigns(engine::SplitPersistMarker(params[n - 1]).Name));
      add(engine::SplitPersistMarker(params[n - 1]).Name);
    }
  }
  // Hints are collected by recursion from every object of every page, children included; only text
  // values count.
  std::function<void(const wizard::TFormObject&)> hints = [&](const wizard::TFormObject& object) {
    if (const wizard::TFormValue* hint = object.Find("Hint"); hint != nullptr && hint->IsText()) {
      add(hint->Text);
      add(engine::StripDollarSigns(hint->Text));
    }
    for (const auto& child : object.Children) hints(child);
  };
  for (const fs::path& relative : resources) {
    if (!platform::AsciiEqualsIgnoringCase(relative.extension().string(), ".dfm")) continue;
    std::ifstream in(resourceFolder / relative, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
      hints(wizard::ReadFormFile(bytes).Root);
    } catch (const wizard::EFormReadError&) {
      // A damaged page is refused by its own check, or left to the run.
    }
  }
  return names;
}

// The names of the references "$NAME$" in a text, NAME a word of letters, digits and "_".
std::vector<std::string> ReferencedNames(std::string_view text) {
  std::vector<std::string> found;
  // When a span is not a word, its closing "$" becomes the next opening: in "$A B$C$" the span "A
  // B" is skipped and "C" is found. A "$" with no partner after it ends the scan.
  for (std::size_t open = text.find('$'); open != std::string_view::npos;) {
    const std::size_t close = text.find('$', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 1, close - open - 1);
    // The cast keeps bytes above 127 from reaching isalnum as negative values.
    const bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    });
    if (word) found.emplace_back(name);
    open = word ? text.find('$', close + 1) : close;
  }
  return found;
}

}  // namespace

std::vector<std::string> UnsetVariableWarnings(const engine::TCompiledScript& script,
                                               const std::string& scriptName,
                                               const std::string& scriptPath,
                                               const fs::path& resourceFolder,
                                               const std::vector<fs::path>& resources) {
  const std::map<std::string, std::vector<std::string>> parameters = ParametersByHeader(script);
  const std::set<std::string> defined = DefinedNames(script, parameters, resourceFolder, resources);
  std::vector<std::string> warnings;
  ForEachParameter(
      script, parameters,
      [&](std::size_t i, std::size_t n, const engine::TParamSpec& spec, const std::string& text) {
        // Only path and text parameters are searched for references.
        if (spec.Kind != engine::kParamPath && spec.Kind != engine::kParamText) return;
        // Each reference gives its own warning, so a name used twice in one parameter is reported
        // twice. Defined names are compared upper-case, while the TAVO_ prefix is matched as
        // written.
        for (const std::string& name : ReferencedNames(text)) {
          // The run's own working variables are named TAVO_...
          if (defined.contains(platform::AsciiUpper(name)) || name.starts_with("TAVO_")) continue;
          warnings.push_back(Position(StatementSource(script, i), scriptName, scriptPath) +
                             "warning: $" + name + "$ in parameter " + std::to_string(n) + " (" +
                             std::string(spec.Name) + ") of \"" +
                             std::string(script.ScriptCommands[i]) +
                             "\" names a variable that nothing sets: the run keeps the text $" +
                             name + "$ as it is (set it first; docs/variables.md lists the run's)");
        }
      });
  return warnings;
}

}  // namespace qov::tools
