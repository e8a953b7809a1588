/*
 * Binds a wizard page's handler names to code that keeps script variables in step with its
 * controls. A control writes the variable named by its upper-cased Hint, and ApplyRules then
 * re-evaluates the page. The Tag property decides what a clickable control does, and which edits,
 * labels and bound controls a refresh touches. The global HandlersSuppressed flag stops handlers
 * while code itself sets control values, so a refresh does not write variables back. The same file
 * holds the target folder checks, meta refresh parsing, URL to file name conversion, and a watch
 * that marks a read-only text as read once its scroll bar reaches the end.
 */
#include "wizard/dialogs/dialog_handlers.h"

#include <QAbstractScrollArea>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>
#include <cctype>
#include <charconv>

#include "engine/messages/engine_messages.h"
#include "engine/script/component_store.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/services/file_utils.h"
#include "engine/ui/ui_port.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"
#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/feature_tree.h"
#include "wizard/dialogs/folder_controls.h"
#include "wizard/dialogs/uDlgAPI.h"
#include "wizard/dialogs/uPool.h"

namespace qov::wizard {

namespace {

using platform::AsciiUpper;

constexpr std::string_view kCancelledVariable = "TAVO_IsCancelled";
constexpr std::string_view kShowDesignOrigin = "ShowDesign";
constexpr std::string_view kFolderRefused = "The setup cannot install into this folder:";

// Matches the class or any subclass, so a TMaskEdit also passes a "TEdit" test. Callers that want
// plain edits exclude TMaskEdit explicitly.
bool Is(const TDialogComponent& c, std::string_view className) {
  return c.Class().InheritsFrom(className);
}

std::int64_t TagOf(const TDialogComponent& c) { return c.IntegerValue("Tag"); }

// Writes the control's bound variable (its Hint, upper-cased); an empty Hint writes nothing.
void WriteBound(const TDialogComponent& c, std::string_view value, std::string_view origin) {
  const std::string hint = c.TextValue("Hint");
  if (hint.empty()) return;
  engine::SetScriptVariable(AsciiUpper(hint), value, origin);
}

// A list with no stored items yields an empty vector rather than failing.
std::vector<std::string> ItemsOf(const TDialogComponent& c) {
  const TFormValue* items = c.Stored("Items.Strings");
  return items == nullptr ? std::vector<std::string>() : StringListLines(*items);
}

// Lines are joined with CR LF, with none after the last: the lines "a" and "b" give "a\r\nb". No
// stored lines give an empty text.
std::string LinesText(const TDialogComponent& c) {
  const TFormValue* lines = c.Stored("Lines.Strings");
  std::string text;
  if (lines == nullptr) return text;
  const std::vector<std::string> all = StringListLines(*lines);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += all[i];
  }
  return text;
}

// The check marks of a check list box, one "1" or "0" an item.
std::vector<std::string> CheckMarks(const TDialogComponent& c) {
  const TFormValue* marks = c.Stored(kCheckMarksProperty);
  return marks == nullptr ? std::vector<std::string>() : StringListLines(*marks);
}

// The folder the user picked, with the page's taskbar button paused meanwhile.
bool Browse(TPoolTemplate& form, std::string& folder) {
  engine::UiPort& ui = engine::CurrentUi();
  // The taskbar is set back to Normal whatever the user chose in the dialog.
  ui.SetTaskbarProgress(engine::TTaskbarState::Paused, 0, 0);
  const bool chosen = engine::BrowseForFolder("", "", folder, form.WindowHandle());
  ui.SetTaskbarProgress(engine::TTaskbarState::Normal, 0, 0);
  return chosen;
}

// The page's target folder, when the user typed one that cannot take the install, is refused
// before the install starts: the user is told why, the edit gets the focus, and the page stays.
bool TargetFolderRefused(TPoolTemplate& form) {
  for (const auto& c : form.Model().Components()) {
    // Only visible plain edits tagged 2 count as target folder edits. The first one with a fault
    // ends the scan, so at most one message is shown.
    if (!Is(*c, "TEdit") || Is(*c, "TMaskEdit") || TagOf(*c) != 2 || !c->BooleanValue("Visible")) {
      continue;
    }
    const std::string folder = c->TextValue("Text");
    const std::string fault = TargetFolderFault(folder);
    if (fault.empty()) continue;
    // The message puts the folder and the fault on their own lines, each set off by two carriage
    // returns.
    engine::CurrentUi().MessageBox(
        engine::GetWizardCaption(),
        std::string(kFolderRefused) + "\r\r" + folder + "\r\r" + fault + ".",
        engine::kMbOk | engine::kMbIconWarning);
    // Without a view the focus step is skipped, but the refusal still holds and the page stays.
    if (TFormView* view = form.View()) {
      if (QWidget* widget = view->WidgetOf(*c)) widget->setFocus();
    }
    return true;
  }
  return false;
}

void Click(TPoolTemplate& form, TDialogComponent& sender, bool ignoreEmptyBrowse) {
  // The result is reset to -1 on every click, so a suppressed click, or one that decides nothing,
  // leaves the page where it is.
  form.DialogResult = -1;
  if (HandlersSuppressed) return;
  switch (TagOf(sender)) {
    // Tag 1 moves to the next page only when no target folder edit is refused.
    case 1:
      if (!TargetFolderRefused(form)) form.DialogResult = kDialogNext;
      break;
    case 2:
      form.DialogResult = kDialogBack;
      break;
    // Tag 3 asks for confirmation with No as the default button. Only Yes sets the cancelled
    // variable and the engine flag, disables the sender and returns cancel.
    case 3: {
      engine::UiPort& ui = engine::CurrentUi();
      ui.SetTaskbarProgress(engine::TTaskbarState::Paused, 0, 0);
      const int answer = ui.MessageBox(
          engine::GetWizardCaption(), engine::EngineMessages(engine::kMsgConfirmCancel),
          engine::kMbYesNo | engine::kMbIconQuestion | engine::kMbDefButton2);
      if (answer == engine::kIdYes) {
        engine::SetScriptVariableChecked(kCancelledVariable, "TRUE", kShowDesignOrigin);
        engine::UserCancelled = true;
        // A disabled sender no longer counts in OffersCancel.
        form.Model().SetPropertyText(sender, "Enabled", "False");
        form.DialogResult = kDialogCancel;
      }
      ui.SetTaskbarProgress(engine::TTaskbarState::Normal, 0, 0);
      break;
    }
    // Tag 4 browses for the target folder. Handlers registered with ignoreEmptyBrowse skip an
    // empty choice. The others pass it on, and TargetFolderText turns it into empty edit text.
    case 4: {
      std::string folder;
      if (Browse(form, folder) && !(ignoreEmptyBrowse && folder.empty())) {
        SetTargetFolder(form, folder);
      }
      break;
    }
    // Tag 5 ends the page with a custom result that names the clicked control.
    case 5:
      form.DialogResult = kDialogCustom;
      form.CustomResult = sender.Name();
      break;
    // Tag 6 stores a browsed folder in the variable named after the sender, and never stores an
    // empty one.
    case 6: {
      std::string folder;
      if (Browse(form, folder) && !folder.empty()) SetCustomFolder(form, folder, sender.Name());
      break;
    }
    default:
      break;
  }
  // Rules run after every click that is not suppressed, including tags with no action of their
  // own.
  ApplyRules(form);
}

// Gives the focus to the control that follows an edit in tab order.
void FocusNextInTabOrder(TPoolTemplate& form, TDialogComponent& edit) {
  TFormView* view = form.View();
  if (view == nullptr) return;
  for (const auto& other : form.Model().Components()) {
    // Only top-level windowed controls are considered. Each one whose TabOrder is exactly one more
    // than the edit's gets the focus, so if two share that order the last one in the list keeps
    // it.
    if (other->ParentControl() != nullptr || !other->Class().IsWindowed()) continue;
    if (other->IntegerValue("TabOrder") != edit.IntegerValue("TabOrder") + 1) continue;
    if (QWidget* widget = view->WidgetOf(*other)) widget->setFocus();
  }
}

// A filled edit moves on. The length counts characters as the edit limits them (UTF-16 units),
// not the bytes of the UTF-8 text.
void AutoAdvance(TPoolTemplate& form, TDialogComponent& edit) {
  // A MaxLength of 0 means no limit, so such an edit never advances. With MaxLength 5, typing the
  // fifth character moves the focus on.
  const std::int64_t maxLength = edit.IntegerValue("MaxLength");
  const qsizetype length = QString::fromStdString(edit.TextValue("Text")).size();
  if (maxLength != 0 && length == maxLength) FocusNextInTabOrder(form, edit);
}

void EditChange(TPoolTemplate& form, TDialogComponent& sender, bool masked) {
  if (HandlersSuppressed) return;
  // The variable is written first, so the labels and bound controls refreshed next see the new
  // value. The bound refresh runs suppressed, so setting their text does not re-enter this
  // handler.
  WriteBound(sender, sender.TextValue("Text"), masked ? "MaskEdit1Change" : "Edit1Change");
  RefreshInfoLabels(form);
  RefreshBoundControls(form);
  ApplyRules(form);
  // Masked edits advance from their key-up handler instead.
  if (!masked) AutoAdvance(form, sender);
}

void ListClick(TPoolTemplate& form, TDialogComponent& sender) {
  if (HandlersSuppressed) return;
  const std::vector<std::string> items = ItemsOf(sender);
  // Selections start as "0" for each item. A multi-select list replaces them with its stored
  // marks, which may differ in length, so the loop below stops at the shorter list.
  std::vector<std::string> selected(items.size(), "0");
  if (sender.BooleanValue("MultiSelect")) {
    const TFormValue* marks = sender.Stored(kSelectedItemsProperty);
    if (marks != nullptr) selected = StringListLines(*marks);
  } else {
    // A single-select list with no selection (ItemIndex -1) or an index out of range ends up
    // writing an empty value.
    const std::int64_t index = sender.IntegerValue("ItemIndex");
    if (index >= 0 && index < static_cast<std::int64_t>(items.size())) {
      selected[static_cast<std::size_t>(index)] = "1";
    }
  }
  std::string value;
  for (std::size_t i = 0; i < items.size() && i < selected.size(); ++i) {
    // Each selected item is followed by the newline token. For items A, B and C with B and C
    // selected, the value is B, token, C, token.
    if (selected[i] == "1") value += items[i] + std::string(engine::kNewLineToken);
  }
  WriteBound(sender, value, "ListBox1Click");
  ApplyRules(form);
}

void CheckListClickCheck(TPoolTemplate& form, TDialogComponent& sender) {
  // Tag 1 marks a feature list: the engine reads the list through the TModelCheckList interface,
  // and Flush stores what it left there back into the model.
  if (TagOf(sender) == 1) {
    TModelCheckList list(form, sender);
    engine::ReadComponentChecklist(list);
    list.Flush();
    RefreshInfoLabels(form);
  } else {
    const std::vector<std::string> items = ItemsOf(sender);
    std::vector<std::string> marks = CheckMarks(sender);
    // Marks are padded with "0", or cut, to the item count, so an item without a stored mark
    // counts as unchecked.
    marks.resize(items.size(), "0");
    std::string value;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (marks[i] == "1") value += items[i] + std::string(engine::kNewLineToken);
    }
    WriteBound(sender, value, "CheckListBox1ClickCheck");
  }
  ApplyRules(form);
}

void CheckListClick(TPoolTemplate& form, TDialogComponent& sender) {
  if (HandlersSuppressed) return;
  const std::vector<std::string> items = ItemsOf(sender);
  const std::int64_t index = sender.IntegerValue("ItemIndex");
  // Only a feature list (tag 1) with a valid index changes SelectedFeature, which the description
  // and size labels read.
  if (TagOf(sender) == 1 && index >= 0 && index < static_cast<std::int64_t>(items.size())) {
    form.SelectedFeature = items[static_cast<std::size_t>(index)];
    RefreshInfoLabels(form);
  }
  ApplyRules(form);
}

void RadioClick(TPoolTemplate& form, TDialogComponent&) {
  if (HandlersSuppressed) return;
  for (const auto& c : form.Model().Components()) {
    // Every radio button with a Hint is rewritten, not only the sender, so the button that just
    // lost its check also gets its false value.
    if (Is(*c, "TRzRadioButton") && !c->TextValue("Hint").empty()) {
      WriteBound(*c, engine::BoolToText(c->BooleanValue("Checked")), "RadioButton1Click");
    }
  }
  ApplyRules(form);
}

// Wraps a writer in a handler that honours suppression and applies the rules afterwards. The
// writer is copied into the closure.
template <typename F>
TPoolTemplate::THandler Value(F write) {
  return [write](TPoolTemplate& form, TDialogComponent& sender) {
    if (HandlersSuppressed) return;
    write(sender);
    ApplyRules(form);
  };
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The search resumes after the inserted text, so a replacement that contains the search text is
// not replaced again. For example, "a/b" with "/" replaced by "\" gives "a\b".
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

TModelCheckList::TModelCheckList(TPoolTemplate& form, TDialogComponent& list)
    : form_(form), list_(list), items_(ItemsOf(list)), marks_(CheckMarks(list)) {
  // Marks are padded or cut to the item count, so that Checked and SetChecked indexes line up with
  // the items.
  marks_.resize(items_.size(), "0");
}

void TModelCheckList::Clear() {
  items_.clear();
  marks_.clear();
}

void TModelCheckList::Add(std::string_view text, bool checked) {
  items_.emplace_back(text);
  marks_.push_back(checked ? "1" : "0");
}

// Precondition: 0 <= index < item count. The same holds for SetChecked.
bool TModelCheckList::Checked(int index) const {
  return marks_[static_cast<std::size_t>(index)] == "1";
}

void TModelCheckList::SetChecked(int index, bool checked) {
  marks_[static_cast<std::size_t>(index)] = checked ? "1" : "0";
}

void TModelCheckList::Flush() {
  // Items are stored only when they differ from the model's, but the marks are always stored,
  // after the items.
  if (ItemsOf(list_) != items_) {
    form_.Model().SetValue(list_, "Items.Strings", TFormValue::StringList(items_));
  }
  form_.Model().SetValue(list_, kCheckMarksProperty, TFormValue::StringList(marks_));
}

// Returns an empty string for an acceptable folder, and otherwise a sentence that the refusal
// message shows as its reason.
std::string TargetFolderFault(std::string_view folder) {
  // The longest folder path the system creates (its path limit less room for a file name).
  constexpr std::size_t kMaxFolderPath = 247;
  // Empty, the install would go into the drive's root, or a relative path into no folder at all.
  if (folder.find_first_not_of(' ') == std::string_view::npos) {
    return "No folder is given: type or choose the folder to install into";
  }
  std::string path(folder);
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  // The length is measured after trailing backslashes are dropped, which never shortens the path
  // below 3 characters, so a root like "C:\" survives intact.
  if (path.size() > kMaxFolderPath) {
    return "The path is " + std::to_string(path.size()) + " characters long; a folder's path may " +
           "have " + std::to_string(kMaxFolderPath) + " at most";
  }
  // "C:\Apps" passes this test. "Apps", "\Apps" and "C:Apps" are not full paths.
  if (path.size() < 3 || std::isalpha(static_cast<unsigned char>(path[0])) == 0 || path[1] != ':' ||
      path[2] != '\\') {
    return "It is not a full path: a drive letter, a colon and a backslash come first";
  }
  // Only the drive letter is checked for existence, after it is upper-cased.
  if (!platform::FindDrive(static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))))) {
    return std::string("The drive ") + path.substr(0, 2) + " does not exist";
  }
  // Checking starts at index 3, so the drive's colon is allowed. Control characters below 0x20 and
  // the listed punctuation are refused, while bytes above 0x7F pass.
  for (std::size_t i = 3; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 ||
        std::string_view("<>:\"|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return std::string("No folder name may hold the character ") + static_cast<char>(c);
    }
  }
  // A file where the folder, or a folder on the way to it, would be.
  for (std::size_t end = path.find('\\', 3);; end = path.find('\\', end + 1)) {
    // Each prefix that ends before a backslash is tested, then the whole path. For "C:\a\b" that
    // is "C:\a", then "C:\a\b". The search starts at index 3, so the root itself is never tested.
    const std::string part = path.substr(0, end);
    if (engine::WideFileExists(part)) return part + " is a file, not a folder";
    if (end == std::string::npos) break;
  }
  return {};
}

std::string TargetFolderText(std::string_view folder, std::string_view targetDirFull,
                             std::string_view targetDirSub) {
  // An empty folder gives empty text.
  if (folder.empty()) return {};
  const std::string base(targetDirFull.empty() ? folder : targetDirFull);
  // When no full target is set, base is the folder itself and is returned unchanged. Otherwise the
  // full target is kept if it starts with the folder, ignoring ASCII case. With folder "D:\X" and
  // full target "C:\Prog\App", the sub folder is appended to the folder instead.
  if (platform::AsciiLower(base).rfind(platform::AsciiLower(folder), 0) == 0) return base;
  return engine::AppendBackslash(folder) + std::string(targetDirSub);
}

// True when some visible, enabled tag-3 control has a click handler, that is, the page still shows
// a cancel the user can click.
bool OffersCancel(const TPoolTemplate& form) {
  for (const auto& c : form.Model().Components()) {
    if (TagOf(*c) == 3 && !c->HandlerName("OnClick").empty() && c->BooleanValue("Visible") &&
        c->BooleanValue("Enabled")) {
      return true;
    }
  }
  return false;
}

void SetTargetFolder(TPoolTemplate& form, std::string_view folder) {
  // Every plain edit tagged 2 gets the same text.
  const std::string text = TargetFolderText(folder, TargetDirFull, TargetDirSub);
  for (const auto& c : form.Model().Components()) {
    if (Is(*c, "TEdit") && !Is(*c, "TMaskEdit") && TagOf(*c) == 2) {
      // Setting the text runs the edit's change handler, which writes its variable.
      form.Model().SetValue(*c, "Text", TFormValue::String(text));
    }
  }
  RefreshInfoLabels(form);
  ApplyRules(form);
}

void SetCustomFolder(TPoolTemplate& form, std::string_view folder, std::string_view variableName) {
  // The folder is stored with a trailing backslash under the upper-cased name. Then labels, bound
  // controls and rules are refreshed in that order.
  engine::SetScriptVariable(AsciiUpper(variableName), engine::AppendBackslash(folder),
                            "SetCustomDirectoryEditText");
  RefreshInfoLabels(form);
  RefreshBoundControls(form);
  ApplyRules(form);
}

void RefreshBoundControls(TPoolTemplate& form) {
  // The previous flag is restored rather than cleared, so a refresh that runs inside an already
  // suppressed section leaves the flag set.
  const bool previous = HandlersSuppressed;
  HandlersSuppressed = true;
  for (const auto& c : form.Model().Components()) {
    // Only edits and folder controls tagged 100 are bound. Each one takes its Hint's variable,
    // normalised as a path.
    if (TagOf(*c) != 100 || !(Is(*c, "TEdit") || IsFolderControl(*c))) continue;
    try {
      const std::string value =
          engine::NormalizePath(engine::GetScriptVariable(c->TextValue("Hint")));
      if (IsFolderControl(*c)) {
        RefreshFolderControl(form.Model(), *c, value);
      } else {
        form.Model().SetValue(*c, "Text", TFormValue::String(value));
      }
    } catch (const std::exception&) {
      // A value that cannot be applied leaves the control as it was.
    }
  }
  HandlersSuppressed = previous;
}

void RefreshInfoLabels(TPoolTemplate& form) {
  for (const auto& c : form.Model().Components()) {
    if (!Is(*c, "TStaticText") && !Is(*c, "TGlowLabel")) continue;
    std::string caption;
    const std::int64_t tag = TagOf(*c);
    // Tags 2 to 6 pick what the label shows: the feature's description, the feature's size, the
    // required space, the free space and the remaining space. Labels with other tags are left
    // alone.
    if (tag < 2 || tag > 6) continue;
    try {
      switch (tag) {
        case 2:
          caption = engine::DecodeNewLines(engine::GetComponentDescription(form.SelectedFeature));
          break;
        case 3:
          caption = engine::GetComponentSizeText(form.SelectedFeature);
          break;
        case 4:
          caption = engine::GetRequiredSpaceText();
          break;
        case 5:
          caption = engine::GetFreeSpaceText();
          break;
        default:
          caption = engine::GetRemainingSpaceText();
          break;
      }
    } catch (const std::exception&) {
      // A failed lookup empties the label rather than leaving stale text.
      caption.clear();
    }
    form.Model().SetValue(*c, "Caption", TFormValue::String(caption));
  }
}

std::string UrlToFileName(std::string_view text) {
  std::string out(text);
  for (;;) {
    const std::size_t percent = out.find('%');
    if (percent == std::string::npos || percent == 0 || percent + 2 >= out.size()) break;
    if (!IsHex(out[percent + 1]) || !IsHex(out[percent + 2])) break;
    const char decoded = static_cast<char>(std::stoi(out.substr(percent + 1, 2), nullptr, 16));
    out.replace(percent, 3, 1, decoded);
  }
  if (out.find('/') != std::string::npos) {
    const std::string lower = platform::AsciiLower(out);
    std::size_t at = lower.find("file:///");
    if (at != std::string::npos) {
      out.erase(at, 8);
    } else if ((at = lower.find("file://")) != std::string::npos) {
      out.erase(at, 7);
    }
    out = ReplaceAll(ReplaceAll(out, "|", ":"), "/", "\\");
  }
  return out;
}

namespace {

// The value of an attribute in a tag (the tag's text lower-cased alongside), "" when absent.
std::string AttributeValue(std::string_view tag, std::string_view lowerTag, std::string_view name) {
  for (std::size_t at = lowerTag.find(name); at != std::string_view::npos;
       at = lowerTag.find(name, at + 1)) {
    // A match preceded by a letter or digit is part of a longer name and is skipped. So is one
    // that is not followed by '=' after optional spaces.
    if (at > 0 && std::isalnum(static_cast<unsigned char>(lowerTag[at - 1])) != 0) continue;
    std::size_t pos = at + name.size();
    while (pos < tag.size() && tag[pos] == ' ') ++pos;
    if (pos >= tag.size() || tag[pos] != '=') continue;
    ++pos;
    while (pos < tag.size() && tag[pos] == ' ') ++pos;
    // A quoted value runs to the matching quote, or to the end of the tag if the quote is never
    // closed. An unquoted value stops at a space or '>'.
    if (pos < tag.size() && (tag[pos] == '"' || tag[pos] == '\'')) {
      const std::size_t end = tag.find(tag[pos], pos + 1);
      return std::string(tag.substr(pos + 1, end == std::string_view::npos ? end : end - pos - 1));
    }
    const std::size_t end = tag.find_first_of(" >", pos);
    return std::string(tag.substr(pos, end == std::string_view::npos ? end : end - pos));
  }
  return {};
}

}  // namespace

// Each "<meta" tag is examined up to its '>', and the first tag whose http-equiv is refresh
// decides the result. For content "5; url='next.html'", delaySeconds becomes 5 and url becomes
// next.html.
bool ParseMetaRefresh(std::string_view html, int& delaySeconds, std::string& url) {
  const std::string lower = platform::AsciiLower(html);
  for (std::size_t at = lower.find("<meta"); at != std::string::npos;
       at = lower.find("<meta", at + 1)) {
    const std::size_t end = lower.find('>', at);
    const std::string_view tag = html.substr(at, end == std::string::npos ? end : end - at);
    const std::string_view lowerTag =
        std::string_view(lower).substr(at, end == std::string::npos ? end : end - at);
    if (platform::AsciiLower(AttributeValue(tag, lowerTag, "http-equiv")) != "refresh") continue;
    const std::string content = AttributeValue(tag, lowerTag, "content");
    std::size_t pos = 0;
    while (pos < content.size() && content[pos] == ' ') ++pos;
    const std::size_t digits = pos;
    while (pos < content.size() && std::isdigit(static_cast<unsigned char>(content[pos])) != 0) {
      ++pos;
    }
    // A refresh tag without a leading number, or with one too large for int, returns false without
    // trying any later tags.
    if (pos == digits) return false;
    if (std::from_chars(content.data() + digits, content.data() + pos, delaySeconds).ec !=
        std::errc()) {
      return false;
    }
    // A comma separates as well as a semicolon. If no URL follows, false is returned even though
    // delaySeconds has already been written.
    const std::size_t semicolon = content.find_first_of(";,", pos);
    if (semicolon == std::string::npos) return false;
    pos = semicolon + 1;
    while (pos < content.size() && content[pos] == ' ') ++pos;
    if (platform::AsciiLower(content.substr(pos, 4)) == "url=") pos += 4;
    url = content.substr(pos);
    while (!url.empty() && url.back() == ' ') url.pop_back();
    if (url.size() >= 2 && (url.front() == '\'' || url.front() == '"') &&
        url.back() == url.front()) {
      url = url.substr(1, url.size() - 2);
    }
    return !url.empty();
  }
  return false;
}

bool MayRunLinkedProgram(std::string_view programPath, std::string_view supportFolder) {
  // Nothing is allowed when the support folder is empty, or when the program path contains "..".
  if (supportFolder.empty() || programPath.find("..") != std::string_view::npos) return false;
  const std::string folder = platform::AsciiLower(engine::AppendBackslash(supportFolder));
  const std::string program = platform::AsciiLower(programPath);
  // The program must lie strictly inside the folder, compared in ASCII lower case. With support
  // folder "C:\S", "C:\S\run.exe" passes, while "C:\S" itself and "C:\Soft\x" do not.
  return program.size() > folder.size() && program.rfind(folder, 0) == 0;
}

namespace {

QAbstractScrollArea* ScrollAreaOf(TPoolTemplate& form, const TDialogComponent& memo) {
  return form.View() ? qobject_cast<QAbstractScrollArea*>(form.View()->WidgetOf(memo)) : nullptr;
}

void MarkReadIfAtEnd(TPoolTemplate& form, TDialogComponent* memo) {
  // Setting MaxLength to kReadToEndLength marks the text as read and also works as a done flag, so
  // a marked text is never processed again.
  if (memo == nullptr || memo->IntegerValue("MaxLength") == kReadToEndLength) return;
  QAbstractScrollArea* area = ScrollAreaOf(form, *memo);
  if (area == nullptr || !area->isVisible()) return;
  const QScrollBar* bar = area->verticalScrollBar();
  // A text that needs no scrolling has a value equal to its maximum (both 0), so it is marked at
  // once.
  if (bar->value() < bar->maximum()) return;
  form.Model().SetValue(*memo, "MaxLength", TFormValue::Integer(kReadToEndLength));
  ApplyRules(form);
}

// The watch's slot of a read-only text: a memo and a rich edit have one each.
TDialogComponent*& WatchSlot(TPoolTemplate& form, const TDialogComponent& memo) {
  return memo.Class().InheritsFrom("TRichEdit") ? form.ReadToEndRichEdit : form.ReadToEndMemo;
}

void Unwatch(TPoolTemplate& form, TDialogComponent*& watched) {
  if (watched == nullptr) return;
  if (QAbstractScrollArea* area = ScrollAreaOf(form, *watched)) {
    // Disconnects every connection from the bar that has the area as receiver, which removes both
    // closures WatchReadToEnd attached with the area as context.
    QObject::disconnect(area->verticalScrollBar(), nullptr, area, nullptr);
  }
  // The slot is cleared even without a view, so IsWatchedForReading turns false.
  watched = nullptr;
}

}  // namespace

bool IsWatchedForReading(TPoolTemplate& form, const TDialogComponent& memo) {
  return WatchSlot(form, memo) != nullptr;
}

void WatchReadToEnd(TPoolTemplate& form, TDialogComponent& memo) {
  // The slot is set before the widget lookup, so a page without a view still counts the text as
  // watched.
  WatchSlot(form, memo) = &memo;
  QAbstractScrollArea* area = ScrollAreaOf(form, memo);
  if (area == nullptr) return;
  QScrollBar* bar = area->verticalScrollBar();
  // The closures hold raw pointers. The area is the connection's context, so Qt drops the
  // connections when the area is destroyed.
  TPoolTemplate* page = &form;
  TDialogComponent* watched = &memo;
  // Scrolling, the wheel and the keys all move the bar; its range settles once laid out.
  QObject::connect(bar, &QScrollBar::valueChanged, area,
                   [page, watched] { RunGuarded([=] { MarkReadIfAtEnd(*page, watched); }); });
  QObject::connect(bar, &QScrollBar::rangeChanged, area,
                   [page, watched] { RunGuarded([=] { MarkReadIfAtEnd(*page, watched); }); });
}

void UnwatchReadToEnd(TPoolTemplate& form) {
  Unwatch(form, form.ReadToEndMemo);
  Unwatch(form, form.ReadToEndRichEdit);
}

// Lets a caller test both watched texts without waiting for a scroll signal. An empty slot is
// skipped.
void CheckReadToEnd(TPoolTemplate& form) {
  MarkReadIfAtEnd(form, form.ReadToEndMemo);
  MarkReadIfAtEnd(form, form.ReadToEndRichEdit);
}

void InstallDialogHandlers(TPoolTemplate& form) {
  struct ClickRow {
    const char* Name;
    bool IgnoreEmptyBrowse;
  };
  // Every one of these names routes to Click. The flag says whether an empty folder chosen while
  // browsing is ignored (true) or applied as empty edit text (false).
  for (const ClickRow& row :
       {ClickRow{"Label1Click", false}, ClickRow{"GlowLabel1Click", false},
        ClickRow{"Button1Click", true}, ClickRow{"BitBtn1Click", false},
        ClickRow{"SpeedButton1Click", false}, ClickRow{"Image1Click", false},
        ClickRow{"Shape1MouseUp", false}, ClickRow{"AeroButton1Click", true},
        ClickRow{"AeroBackButton1Click", true}, ClickRow{"AeroPngButton1Click", true},
        ClickRow{"RzBmpButton1Click", true}}) {
    const bool ignore = row.IgnoreEmptyBrowse;
    form.SetHandler(row.Name, [ignore](TPoolTemplate& f, TDialogComponent& sender) {
      Click(f, sender, ignore);
    });
  }
  form.SetHandler("Edit1Change",
                  [](TPoolTemplate& f, TDialogComponent& sender) { EditChange(f, sender, false); });
  form.SetHandler("MaskEdit1Change",
                  [](TPoolTemplate& f, TDialogComponent& sender) { EditChange(f, sender, true); });
  // A masked edit whose mask is filled selects nothing more (whatever its MaxLength).
  form.SetHandler("MaskEdit1KeyUp", [](TPoolTemplate& f, TDialogComponent& sender) {
    if (sender.IntegerValue(kSelLengthProperty) == 0) FocusNextInTabOrder(f, sender);
  });
  const auto memoChange = [](const char* origin) {
    return [origin](TPoolTemplate& f, TDialogComponent& sender) {
      if (HandlersSuppressed) return;
      // The memo's lines are joined with CR LF and then encoded by the engine before they are
      // written to the bound variable.
      WriteBound(sender, engine::EncodeNewLines(LinesText(sender)), origin);
      RefreshInfoLabels(f);
      ApplyRules(f);
    };
  };
  form.SetHandler("Memo1Change", memoChange("Memo1Change"));
  form.SetHandler("RichEdit1Change", memoChange("RichEdit1Change"));
  form.SetHandler("CheckBox1Click", Value([](TDialogComponent& c) {
                    WriteBound(c, engine::BoolToText(c.BooleanValue("Checked")), "CheckBox1Click");
                  }));
  form.SetHandler("RadioButton1Click", RadioClick);
  form.SetHandler("ListBox1Click", ListClick);
  form.SetHandler("ComboBox1Click", Value([](TDialogComponent& c) {
                    WriteBound(c, c.TextValue("Text"), "ComboBox1Click");
                  }));
  form.SetHandler("ComboBox1Change", Value([](TDialogComponent& c) {
                    WriteBound(c, c.TextValue("Text"), "ComboBox1Change");
                  }));
  form.SetHandler("TrackBar1Change", Value([](TDialogComponent& c) {
                    WriteBound(c, std::to_string(c.IntegerValue("Position")), "TrackBar1Change");
                  }));
  form.SetHandler("CheckListBox1ClickCheck", CheckListClickCheck);
  form.SetHandler("CheckListBox1Click", CheckListClick);
  form.SetHandler("TreeView1Change", TreeViewChange);
  form.SetHandler("TreeView1MouseUp", TreeViewMouseUp);
  form.SetHandler("TreeView1KeyUp", TreeViewKeyUp);
  // The folder-style controls share one handler, which is passed the name that fired it.
  for (const char* name : {"FileListBox1Change", "DirectoryListBox1Change", "DriveComboBox1Change",
                           "PTShellTree1Change", "PTShellCombo1Change"}) {
    form.SetHandler(name, [name](TPoolTemplate& f, TDialogComponent& sender) {
      FolderControlChange(f, sender, name);
    });
  }
  form.SetHandler("PTShellList1Change", ShellListChange);
  form.SetHandler("PTShellList1FolderChanged", ShellListFolderChanged);
}

}  // namespace qov::wizard
