#include "engine/script/component_store.h"

#include <cstddef>

#include "engine/script/compiled_script.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/system_helpers.h"
#include "engine/tracelog/tracelog.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"

namespace qov::engine {

std::vector<std::string> HiddenComponents;
std::vector<std::string> FixedComponents;
std::vector<std::string> PersistentVariables;

namespace {

constexpr std::string_view kLoadOrigin = "LoadComponents";
constexpr std::string_view kPlatformMarker = "TAVO64WOW";
constexpr std::string_view kOverrideCacheName = "OVERRIDECACHE";
constexpr std::string_view kNativeEngineName = "NATIVE_ENGINE";
constexpr int kComponentSections = 6;

bool ContainsLocale(const std::vector<std::string>& list, std::string_view name) {
  for (const std::string& entry : list) {
    if (platform::EqualsTextIgnoringCase(entry, name)) return true;
  }
  return false;
}

// The text before the last "\" (after one trailing "\" is dropped); '' when there is none.
std::string_view ParentOf(std::string_view name) {
  if (!name.empty() && name.back() == '\\') name.remove_suffix(1);
  const std::size_t slash = name.rfind('\\');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

bool NameOrParentIn(const std::vector<std::string>& list, std::string_view name) {
  for (std::string_view part = name; !part.empty(); part = ParentOf(part)) {
    if (ContainsLocale(list, part)) return true;
  }
  return false;
}

void AddSizeEntryWhenMissing(std::string_view name) {
  if (ComponentSizes.IndexOf(name) >= 0) return;
  ComponentSizes.Add(name);
  ComponentSizes.Add("0");
}

void AppendLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append("\r\n");
}

// Lines of a string list or of a script list.
template <typename Lines>
void AppendSection(std::string& out, const Lines& lines) {
  for (const std::string_view line : lines) AppendLine(out, line);
  AppendLine(out, kListEnd);
}

std::string DataFolderLine() {
  std::string shortPath;
  if (platform::GetShortPathName(DataFolder, shortPath) != platform::kErrorSuccess) return {};
  return shortPath;
}

// A secret (by the variable's name, or a value that holds credentials: a connection string's
// password, an address's user information) is never written: the file lies in the cache as text.
// The trace names what was left out, never a value.
void AppendRememberedVariables(std::string& out) {
  std::string leftOut;
  for (const std::string& name : PersistentVariables) {
    const std::string value = GetScriptVariable(name);
    if (platform::IsSecretValue(name, value)) {
      leftOut += (leftOut.empty() ? "" : ", ") + name;
      continue;
    }
    AppendLine(out, name);
    AppendLine(out, EncodeNewLines(value));
  }
  if (!leftOut.empty())
    WriteTraceDetail(2, "Not remembered for the next run, as they hold secrets: " + leftOut);
}

void AppendTail(std::string& out) {
  AppendLine(out, kPlatformMarker);
  AppendLine(out, TargetPlatform);
  AppendLine(out, kOverrideCacheName);
  AppendLine(out, GetScriptVariable(kOverrideCacheName));
  AppendLine(out, kNativeEngineName);
  AppendLine(out, GetScriptVariable(kNativeEngineName));
}

}  // namespace

void AddPersistentName(std::string_view name) {
  // One variable, however its name is spelt: it is saved once.
  for (const std::string& entry : PersistentVariables) {
    if (platform::EqualsTextIgnoringCase(entry, name)) return;
  }
  PersistentVariables.emplace_back(name);
}

int IndexOfComponent(std::string_view name) {
  for (std::size_t i = 0; i < ComponentNames.size(); ++i) {
    if (platform::EqualsTextIgnoringCase(ComponentNames[i], name)) return static_cast<int>(i);
  }
  return -1;
}

bool ComponentExists(std::string_view name) { return IndexOfComponent(name) >= 0; }
bool IsComponentDeleted(std::string_view name) { return ContainsLocale(DeletedComponents, name); }
bool IsComponentHidden(std::string_view name) { return ContainsLocale(HiddenComponents, name); }
bool IsComponentFixed(std::string_view name) { return ContainsLocale(FixedComponents, name); }

bool IsComponentOrParentHidden(std::string_view name) {
  return NameOrParentIn(HiddenComponents, name);
}

bool IsComponentOrParentFixed(std::string_view name) {
  return NameOrParentIn(FixedComponents, name);
}

bool GetComponentState(std::string_view name) {
  const int index = IndexOfComponent(name);
  if (index < 0 || IsComponentDeleted(name)) return false;
  return static_cast<std::size_t>(index) < ComponentStates.size() &&
         IsTrueText(ComponentStates[index]);
}

void DefineComponent(std::string_view name, std::string_view description, bool selected) {
  const int found = IndexOfComponent(name);
  if (found < 0) {
    ComponentNames.emplace_back(name);
    const std::size_t index = ComponentNames.size() - 1;
    if (ComponentDescriptions.size() <= index) ComponentDescriptions.resize(index + 1);
    ComponentDescriptions[index] = std::string(description);
    AddSizeEntryWhenMissing(name);
    ComponentStates.emplace_back(BoolToText(selected));
    return;
  }
  const std::size_t index = static_cast<std::size_t>(found);
  for (auto it = DeletedComponents.begin(); it != DeletedComponents.end(); ++it) {
    if (platform::EqualsTextIgnoringCase(*it, name)) {
      DeletedComponents.erase(it);
      break;
    }
  }
  if (ComponentDescriptions.size() <= index) ComponentDescriptions.resize(index + 1);
  ComponentDescriptions[index] = std::string(description);
  AddSizeEntryWhenMissing(name);
  if (ComponentStates[index].empty()) ComponentStates[index] = BoolToText(selected);
}

void SetComponentState(std::string_view name, bool selected) {
  const int index = IndexOfComponent(name);
  if (index >= 0) ComponentStates[index] = BoolToText(selected);
}

void SetComponentSelected(int index, bool selected) {
  if (index >= 0 && static_cast<std::size_t>(index) < ComponentStates.size()) {
    ComponentStates[index] = BoolToText(selected);
  }
}

void ClearComponents() {
  ComponentNames.clear();
  ComponentStates.clear();
  ComponentDescriptions.clear();
  DeletedComponents.clear();
  HiddenComponents.clear();
  FixedComponents.clear();
}

std::string RecordedDataFolder(std::string_view fileName) {
  bool readable = false;
  const std::vector<std::string> lines = ReadAnsiLines(fileName, &readable);
  if (!readable) return {};
  std::size_t line = 0;
  int section = 0;
  for (; line < lines.size() && section < kComponentSections; ++line) {
    if (lines[line] == kListEnd) ++section;
  }
  // After the sections: TARGETDIR, ALLUSERS, STARTMENU, then the data folder.
  line += 3;
  return section == kComponentSections && line < lines.size() ? lines[line] : std::string();
}

void LoadFeatureSelections(std::string_view fileName, bool merge, bool dropSizes) {
  bool readable = false;
  const std::vector<std::string> lines = ReadAnsiLines(fileName, &readable);
  if (!readable) return;

  std::vector<std::string> sections[kComponentSections];
  std::size_t line = 0;
  int section = 0;
  for (; line < lines.size() && section < kComponentSections; ++line) {
    if (lines[line] == kListEnd) {
      ++section;
    } else {
      sections[section].push_back(lines[line]);
    }
  }

  // The tail follows the sixth "$" only.
  if (section == kComponentSections) {
    static constexpr std::string_view kTailVariables[] = {"TARGETDIR", "ALLUSERS", "STARTMENU"};
    for (const std::string_view name : kTailVariables) {
      if (line >= lines.size()) break;
      SetScriptVariable(name, lines[line++], kLoadOrigin);
    }
    if (line < lines.size()) ++line;  // the data folder is not restored
    while (line < lines.size()) {
      const std::string& name = lines[line++];
      if (line >= lines.size()) break;
      const std::string& value = lines[line++];
      if (name == kPlatformMarker) {
        TargetPlatform = value;
        // OVERRIDECACHE and NATIVE_ENGINE: restored, not remembered.
        for (int pair = 0; pair < 2 && line + 1 < lines.size(); ++pair, line += 2) {
          SetScriptVariable(lines[line], lines[line + 1], kLoadOrigin);
        }
        continue;
      }
      AddPersistentName(name);
      SetScriptVariable(name, value, kLoadOrigin);
    }
  }

  if (!merge) {
    auto append = [](std::vector<std::string>& to, std::vector<std::string>& from) {
      to.insert(to.end(), from.begin(), from.end());
    };
    append(ComponentNames, sections[0]);
    append(ComponentStates, sections[1]);
    append(DeletedComponents, sections[2]);
    append(HiddenComponents, sections[3]);
    append(FixedComponents, sections[4]);
    // The lists stay parallel even when a damaged file has fewer states than names.
    if (ComponentStates.size() < ComponentNames.size()) {
      ComponentStates.resize(ComponentNames.size());
    }
    if (!dropSizes) {
      // A name the list holds already (the script's own) is not added again: the file the list
      // is saved to would grow at every maintenance run.
      const std::vector<std::string>& sizes = sections[5];
      for (std::size_t i = 0; i + 1 < sizes.size(); i += 2) {
        if (ComponentSizes.IndexOf(sizes[i]) >= 0) continue;
        ComponentSizes.Add(sizes[i]);
        ComponentSizes.Add(sizes[i + 1]);
      }
    }
    return;
  }

  const std::vector<std::string>& names = sections[0];
  const std::vector<std::string>& states = sections[1];
  for (std::size_t i = 0; i < names.size() && i < states.size(); ++i) {
    for (std::size_t c = 0; c < ComponentNames.size(); ++c) {
      if (platform::AsciiEqualsIgnoringCase(ComponentNames[c], names[i])) {
        ComponentStates[c] = states[i];
      }
    }
  }
  DeletedComponents = sections[2];
  HiddenComponents = sections[3];
  FixedComponents = sections[4];
}

bool SaveFeatureSelections(std::string_view fileName, bool omitDataFolder, bool full) {
  if (full) {
    std::string out;
    AppendSection(out, ComponentNames);
    AppendSection(out, ComponentStates);
    AppendSection(out, DeletedComponents);
    AppendSection(out, HiddenComponents);
    AppendSection(out, FixedComponents);
    AppendSection(out, ComponentSizes.Lines());
    AppendLine(out, GetScriptVariable("TARGETDIR"));
    AppendLine(out, GetScriptVariable("ALLUSERS"));
    AppendLine(out, GetScriptVariable("STARTMENU"));
    AppendLine(out, omitDataFolder ? std::string() : DataFolderLine());
    AppendRememberedVariables(out);
    AppendTail(out);
    return platform::WriteWholeFile(fileName, platform::Utf8ToAnsi(out),
                                    platform::FileReaders::OwnerOnly) == platform::kErrorSuccess;
  }

  bool readable = false;
  const std::vector<std::string> lines = ReadAnsiLines(fileName, &readable);
  if (!readable) return false;
  std::string out;
  int ends = 0;
  std::size_t line = 0;
  for (; line < lines.size() && ends < kComponentSections; ++line) {
    AppendLine(out, lines[line]);
    if (lines[line] == kListEnd) ++ends;
  }
  if (ends == kComponentSections) {
    for (int kept = 0; kept < 4 && line < lines.size(); ++kept) AppendLine(out, lines[line++]);
    AppendRememberedVariables(out);
    AppendTail(out);
  }
  // Written beside the file and renamed over it, so a failure leaves the old file whole.
  const std::string work = std::string(fileName) + ".dat";
  if (platform::WriteWholeFile(work, platform::Utf8ToAnsi(out), platform::FileReaders::OwnerOnly) !=
          platform::kErrorSuccess ||
      platform::MoveFile(work, fileName, true) != platform::kErrorSuccess) {
    platform::DeleteFile(work);
    return false;
  }
  return true;
}

namespace {

bool IsShownInLists(std::size_t index) {
  const std::string& name = ComponentNames[index];
  return name != kPredefinedComponent && !IsComponentDeleted(name);
}

std::string_view StateOf(std::size_t index) {
  return index < ComponentStates.size() ? std::string_view(ComponentStates[index])
                                        : std::string_view();
}

// The first child of `parent` whose text equals `text` ignoring case, or a new last child.
int FindOrAddNode(TComponentTreeView& tree, int parent, std::string_view text) {
  const int count = tree.ChildCount(parent);
  for (int i = 0; i < count; ++i) {
    const int child = tree.Child(parent, i);
    if (platform::EqualsTextIgnoringCase(tree.Text(child), text)) return child;
  }
  return tree.AddNode(parent, text);
}

}  // namespace

void FillComponentTree(TComponentTreeView& tree) {
  tree.Clear();
  for (std::size_t i = 0; i < ComponentNames.size(); ++i) {
    const std::string& name = ComponentNames[i];
    if (!IsShownInLists(i) || IsComponentOrParentHidden(name)) continue;
    int node = TComponentTreeView::kRootNode;
    for (std::size_t start = 0;;) {
      const std::size_t end = name.find('\\', start);
      node = FindOrAddNode(tree, node, std::string_view(name).substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    tree.SetImage(node, StateOf(i) == kTrueText ? 1 : 0);
    tree.SetData(node, static_cast<int>(i) + 1);
  }
}

void FillComponentChecklist(TComponentCheckList& list) {
  list.Clear();
  for (std::size_t i = 0; i < ComponentNames.size(); ++i) {
    const std::string& name = ComponentNames[i];
    if (!IsShownInLists(i) || IsComponentHidden(name) || name.find('\\') != std::string::npos) {
      continue;
    }
    list.Add(name, StateOf(i) == kTrueText);
  }
}

void ReadComponentChecklist(TComponentCheckList& list) {
  for (int item = 0; item < list.Count(); ++item) {
    const std::string text = list.Text(item);
    const std::string upperText = platform::LatinUpper(text);
    const std::string_view state = BoolToText(list.Checked(item));
    for (std::size_t i = 0; i < ComponentNames.size() && i < ComponentStates.size(); ++i) {
      if (!platform::LatinUpper(ComponentNames[i]).starts_with(upperText)) continue;
      if (!IsComponentOrParentFixed(ComponentNames[i])) ComponentStates[i] = state;
      if (text.find('\\') == std::string::npos) {
        list.SetChecked(item, ComponentStates[i] == kTrueText);
      }
    }
  }
}

}  // namespace qov::engine
