/*
 * Prepares a wizard page's model before it is shown and takes it apart again afterwards. For each
 * component it wires events to named handlers and sets the control's text from the kept template,
 * the selected language and expanded variables. It takes bound values from the variable its Hint
 * names and loads support files (readme, licence, index.htm, movie.swf). PrepareDialog prepares
 * the controls with handlers suppressed, then the form itself, then refreshes the information
 * labels and applies the page's rules. Only after handlers are allowed again does it fire the
 * check lists' and tree views' events, so their handlers write the bound state. DetachDialog
 * unwires those events, ends the read-to-end watch, cuts the HTML viewers' links and refresh
 * timer, and runs the rules once more; both do nothing in silent mode.
 */
#include "wizard/dialogs/dialog_prepare.h"

#include <QDesktopServices>
#include <QFile>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "engine/messages/engine_messages.h"
#include "engine/script/component_store.h"
#include "engine/script/control_flow.h"
#include "engine/script/engine_globals.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/services/file_utils.h"
#include "engine/tracelog/tracelog.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/text/text.h"
#include "wizard/controls/AeroButtons.h"
#include "wizard/controls/FlashFrame.h"
#include "wizard/controls/widget_factory.h"
#include "wizard/dialogs/dialog_handlers.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/dialogs/feature_tree.h"
#include "wizard/dialogs/folder_controls.h"
#include "wizard/dialogs/linked_sound.h"
#include "wizard/dialogs/translation_table.h"
#include "wizard/dialogs/uDlgAPI.h"
#include "wizard/dialogs/uPool.h"

namespace qov::wizard {

namespace {

using platform::AsciiUpper;

// Floor for the MaxLength of readme and licence memos (Tag 1 or 2); it is only ever raised to this
// value, never lowered.
constexpr std::int64_t kSupportTextLength = 0x100000;
// Object name of the one single-shot timer a browser keeps as its child; findChild finds it again,
// so every shown page reuses it and DetachDialog can stop it.
constexpr const char* kMetaTimerName = "MetaTimer";
// A component the form designer may leave in a file; it is no control of the page.
constexpr std::string_view kDesignerComponent = "cmpFormDesigner";

// Matches by inheritance: a class answers to its own name and to every ancestor's, so a TGlowLabel
// also passes as TLabel and several branches of PrepareEntry can apply to one control.
bool Is(const TDialogComponent& c, std::string_view className) {
  return c.Class().InheritsFrom(className);
}

std::int64_t TagOf(const TDialogComponent& c) { return c.IntegerValue("Tag"); }

// The handler is stored by name as an identifier in the event property; the view binds it.
void Wire(TDialogComponent& c, std::string_view event, std::string_view handler) {
  c.Store(event, TFormValue::Ident(handler));
}

void Unwire(TDialogComponent& c, std::string_view event) {
  // Only events already stored are blanked, with an empty identifier, so events a control never
  // had stay absent.
  if (c.Stored(event) != nullptr) c.Store(event, TFormValue::Ident(""));
}

// The bound value of a control: its Hint names a defined variable.
bool BoundValue(const TDialogComponent& c, std::string& value) {
  // On false, value is left untouched; callers then keep whatever the template gave the control.
  const std::string hint = c.TextValue("Hint");
  if (hint.empty() || engine::ResolveVariableReference(hint) == engine::kUndefinedReference) {
    return false;
  }
  value = engine::ResolveVariableOrEmpty(hint);
  return true;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) lines.emplace_back(engine::NextLine(text, at));
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines are joined with CRLF, the separator SplitLines takes apart again.
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// The property that holds a control's text: a list's items, a memo's lines, else its Caption or
// Text.
std::string TextProperty(const TDialogComponent& c) {
  // A memo is tested before the Caption lookup, so its lines win even if its class has a Caption.
  if (Is(c, "TMemo")) return "Lines.Strings";
  if (Is(c, "TListBox") || Is(c, "TComboBox")) return "Items.Strings";
  if (c.Class().FindProperty("Caption") != nullptr) return "Caption";
  return "Text";
}

std::string CurrentText(const TDialogComponent& c, const std::string& property) {
  // List properties come back as one CRLF-joined text; a list never stored gives an empty text.
  if (property.find(".Strings") != std::string::npos) {
    const TFormValue* stored = c.Stored(property);
    return stored == nullptr ? std::string() : JoinLines(StringListLines(*stored));
  }
  return c.TextValue(property);
}

void SetText(TFormModel& model, TDialogComponent& c, const std::string& property,
             const std::string& text) {
  if (property.find(".Strings") != std::string::npos) {
    model.SetValue(c, property, TFormValue::StringList(SplitLines(text)));
  } else {
    model.SetValue(c, property, TFormValue::String(text));
  }
}

// The graphic class a picture file's bytes name in a form file.
std::string PictureClassOf(std::string_view bytes) {
  // Chosen by the leading signature bytes: PNG and JPEG files are named as such, anything else is
  // taken as a bitmap.
  if (bytes.rfind("\x89PNG", 0) == 0) return "TPngImage";
  if (bytes.rfind("\xFF\xD8", 0) == 0) return "TJPEGImage";
  return "TBitmap";
}

// Expanded: language text, then variables expanded. Unexpanded: the template text, with neither
// language nor expansion. WithLanguage: language text, not expanded. Without a selected language,
// Expanded still expands and WithLanguage keeps the template.
enum class TTemplate { Expanded, Unexpanded, WithLanguage };

// The text a control shows, from the template kept the first time the page was prepared; a
// language that lacks the control's text shows the template and says so in the trace log.
void ApplyTemplate(TPoolTemplate& dialog, TDialogComponent& c, TTemplate kind) {
  const std::string property = TextProperty(c);
  const std::string form = dialog.Hint();
  // The control's current text is registered as its template before the lookup, so the lookup
  // below always finds a text for the control.
  AddTranslation(form, c.Name(), CurrentText(c, property));
  std::string text;
  LookupTranslation(form, c.Name(), text);
  if (kind != TTemplate::Unexpanded && !engine::SelectedLanguage.empty()) {
    // The trace is written only when the template has text and the language has none for the
    // control; an empty template is not reported.
    if (!HasLanguageText(form, c.Name()) && !text.empty()) {
      engine::WriteTraceDetail(3, "No " + engine::SelectedLanguage + " text for " + form + "." +
                                      c.Name() + ": the form's text is shown");
    }
    FindLanguageText(form, c.Name(), text);
    if (kind == TTemplate::Expanded) text = engine::ExpandVariables(text);
  } else if (kind == TTemplate::Expanded) {
    text = engine::ExpandVariables(text);
  }
  SetText(dialog.Model(), c, property, text);
}

void DeleteEmptyItems(TFormModel& model, TDialogComponent& c) {
  // Every empty item is removed, wherever it stands; a list that was never stored stays absent.
  const TFormValue* stored = c.Stored("Items.Strings");
  if (stored == nullptr) return;
  std::vector<std::string> items = StringListLines(*stored);
  std::erase(items, std::string());
  model.SetValue(c, "Items.Strings", TFormValue::StringList(items));
}

// The lines of the first support file found, else the default text.
std::vector<std::string> SupportText(std::string_view base, std::string_view extension,
                                     const std::string& missingText) {
  const std::string file =
      FindSupportFile(DialogSupportFolder, base, engine::SelectedLanguage, extension);
  // A missing file gives a single line of default text. A file that exists but cannot be read
  // throws instead, which aborts PrepareDialog.
  if (file.empty()) return {missingText};
  bool readable = false;
  std::vector<std::string> lines = engine::ReadAnsiLines(file, &readable);
  if (!readable) throw std::runtime_error(CannotOpenFileMessage(file, 0));
  return lines;
}

// Gives the memo the scroll bars its text needs, measured with its font as the page shows it
// (nothing without a display to measure on).
bool IsButton(const TDialogComponent& c) {
  // TAeroPngButton counts as a button for click wiring, though PrepareEntry gives it no template
  // text.
  return Is(c, "TButton") || Is(c, "TRzBmpButton") || Is(c, "TSpeedButton") || Is(c, "TBitBtn") ||
         Is(c, "TAeroPngButton");
}

// Gives the memo the scroll bars its text needs, measured with its font as the page shows it;
// nothing is done without a view showing a QPlainTextEdit. Width needed is longest line (in UTF-16
// units) times an average character width from a 62-character sample, plus one. Example: 40
// characters at 7 px gives 281 px. Height needed is line count times line height. The room
// compared against is Width/Height minus both frames and one bar extent.
void FitMemoScrollBars(TPoolTemplate& dialog, TDialogComponent& c) {
  QWidget* widget = dialog.View() ? dialog.View()->WidgetOf(c) : nullptr;
  auto* memo = qobject_cast<QPlainTextEdit*>(widget);
  if (memo == nullptr) return;
  const QFontMetricsF metrics(memo->font());
  const QString sample = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const double averageWidth = metrics.horizontalAdvance(sample) / sample.size();
  const double height = metrics.height();
  const TFormValue* stored = c.Stored("Lines.Strings");
  const std::vector<std::string> lines =
      stored ? StringListLines(*stored) : std::vector<std::string>();
  std::size_t longest = 0;
  for (const std::string& line : lines) {
    longest = std::max<std::size_t>(longest, QString::fromStdString(line).size());
  }
  const bool wordWrap = c.BooleanValue("WordWrap");
  const int needWidth = static_cast<int>(static_cast<double>(longest) * averageWidth) + 1;
  const int needHeight = static_cast<int>(static_cast<double>(lines.size()) * height);
  // The client area with both bars present.
  const int bar = memo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, memo);
  const int frame = 2 * memo->frameWidth();
  const std::string bars = FitScrollBars(c.TextValue("ScrollBars"), wordWrap, needWidth, needHeight,
                                         static_cast<int>(c.IntegerValue("Width")) - frame - bar,
                                         static_cast<int>(c.IntegerValue("Height")) - frame - bar);
  // The model is only written when the bars change, and FitScrollBars only ever adds bars.
  if (bars != c.TextValue("ScrollBars")) {
    dialog.Model().SetValue(c, "ScrollBars", TFormValue::Ident(bars));
  }
}

void PrepareMemo(TPoolTemplate& dialog, TDialogComponent& c) {
  TFormModel& model = dialog.Model();
  // The template goes in unexpanded, because the bound value or the expansion below replaces it.
  ApplyTemplate(dialog, c, TTemplate::Unexpanded);
  const std::string hint = c.TextValue("Hint");
  // A memo without a Hint has no variable to write, so it is made read-only; only a memo with a
  // Hint gets a change handler.
  model.SetValue(c, "ReadOnly", TFormValue::Boolean(hint.empty()));
  if (!hint.empty()) Wire(c, "OnChange", Is(c, "TRichEdit") ? "RichEdit1Change" : "Memo1Change");
  // A rich edit always gets both bars, so the check below never counts it as read at once.
  if (Is(c, "TRichEdit")) model.SetValue(c, "ScrollBars", TFormValue::Ident("ssBoth"));
  const std::int64_t tag = TagOf(c);
  if ((tag == 1 || tag == 2) && c.IntegerValue("MaxLength") < kSupportTextLength) {
    model.SetValue(c, "MaxLength", TFormValue::Integer(kSupportTextLength));
  }
  std::string value;
  if (!hint.empty()) {
    // The bound value has doubled backslashes collapsed and its encoded line breaks decoded before
    // it becomes the lines.
    if (BoundValue(c, value)) {
      SetText(model, c, "Lines.Strings",
              engine::DecodeNewLines(engine::CollapseDoubleBackslashes(value)));
    }
  } else {
    SetText(model, c, "Lines.Strings",
            engine::DecodeNewLines(engine::ExpandVariables(CurrentText(c, "Lines.Strings"))));
  }
  // Tag 1 is the readme, Tag 2 the licence; the support file replaces any text set above. A rich
  // edit looks for the localized, then the plain .rtf, and falls back to the .txt files.
  if (tag == 1 || tag == 2) {
    const std::string base = tag == 1 ? "readme" : "license";
    const std::string language = engine::SelectedLanguage;
    std::vector<std::string> lines;
    if (Is(c, "TRichEdit")) {
      const std::string rtf =
          FindSupportFile(DialogSupportFolder, base, engine::SelectedLanguage, ".rtf");
      lines = rtf.empty()
                  ? SupportText(base, ".txt",
                                "Add a " + base + "." + language + ".rtf or " + base + ".rtf, or " +
                                    base + "." + language + ".txt or " + base +
                                    ".txt file to your project as a support file/creative to "
                                    "display it here.")
                  : engine::ReadAnsiLines(rtf);
    } else {
      lines = SupportText(base, ".txt",
                          "Add a " + base + "." + language + ".txt or " + base +
                              ".txt file to your project as a support file/creative to display "
                              "it here.");
    }
    model.SetValue(c, "Lines.Strings", TFormValue::StringList(lines));
  }
  // ReadOnly was just set from the Hint, so only memos without a bound variable are watched, and
  // only the first of each kind on the page.
  if (c.BooleanValue("ReadOnly") && !IsWatchedForReading(dialog, c)) {
    WatchReadToEnd(dialog, c);
    // Nothing to scroll down with: the text counts as read.
    const std::string bars = c.TextValue("ScrollBars");
    if (bars == "ssNone" || bars == "ssHorizontal") {
      model.SetValue(c, "MaxLength", TFormValue::Integer(kReadToEndLength));
    }
  }
  // Rich edits are skipped: they were given both bars above.
  if (!Is(c, "TRichEdit")) FitMemoScrollBars(dialog, c);
}

// A page shown again describes the feature it described before: the list selects it (the first
// feature when it is gone), so that the description is never of no item.
void SelectDescribedFeature(TPoolTemplate& dialog, TDialogComponent& list) {
  // Nothing is selected when the page has described no feature yet or the list is empty.
  if (dialog.SelectedFeature.empty()) return;
  const TFormValue* stored = list.Stored("Items.Strings");
  const std::vector<std::string> items =
      stored ? StringListLines(*stored) : std::vector<std::string>();
  if (items.empty()) return;
  auto at = std::find(items.begin(), items.end(), dialog.SelectedFeature);
  if (at == items.end()) {
    at = items.begin();
    dialog.SelectedFeature = *at;
  }
  // The index is the iterator's distance from the first item.
  dialog.Model().SetValue(list, "ItemIndex", TFormValue::Integer(at - items.begin()));
}

void PrepareCheckList(TPoolTemplate& dialog, TDialogComponent& c) {
  TFormModel& model = dialog.Model();
  ApplyTemplate(dialog, c, TTemplate::Expanded);
  DeleteEmptyItems(model, c);
  Wire(c, "OnClick", "CheckListBox1Click");
  const TFormValue* stored = c.Stored("Items.Strings");
  std::vector<std::string> items = stored ? StringListLines(*stored) : std::vector<std::string>();
  // One "0" or "1" mark per item. Each line of the bound value checks every item equal to it
  // exactly, case included. Example: value "A\r\nC" over items A, B, C gives marks 1, 0, 1.
  std::vector<std::string> marks(items.size(), "0");
  std::string value;
  if (BoundValue(c, value)) {
    const std::vector<std::string> wanted = SplitLines(value);
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (const std::string& line : wanted) {
        if (line == items[i]) marks[i] = "1";
      }
    }
  }
  model.SetValue(c, kCheckMarksProperty, TFormValue::StringList(marks));
  // A Tag 1 list is the feature list: the component store fills it through the model adapter,
  // Flush writes items and marks back, and then the described feature is selected again.
  if (TagOf(c) == 1) {
    Wire(c, "OnClickCheck", "CheckListBox1ClickCheck");
    TModelCheckList features(dialog, c);
    engine::FillComponentChecklist(features);
    features.Flush();
    SelectDescribedFeature(dialog, c);
  } else if (!c.TextValue("Hint").empty()) {
    Wire(c, "OnClickCheck", "CheckListBox1ClickCheck");
  }
}

void PrepareTree(TPoolTemplate& dialog, TDialogComponent& c) {
  TFormModel& model = dialog.Model();
  Wire(c, "OnChange", "TreeView1Change");
  model.SetValue(c, "ReadOnly", TFormValue::Boolean(true));
  std::vector<TTreeNodeRow> rows = TreeNodeRows(c);
  // Node texts are expanded in place before the rows are written back.
  for (TTreeNodeRow& row : rows) row.Text = engine::ExpandVariables(row.Text);
  model.SetValue(c, kTreeNodesProperty, TreeNodesValue(rows));
  // Only a Tag 1 tree becomes the feature tree, with the pool's image list and mouse and key
  // handlers.
  if (TagOf(c) != 1) return;
  model.SetValue(c, "Images", TFormValue::Ident("ImageListPool.ImageList"));
  TModelTreeView features(dialog, c);
  engine::FillComponentTree(features);
  // Flush is given the first child of the root, or -1 when the store added no node.
  features.Flush(features.ChildCount(TModelTreeView::kRootNode) > 0
                     ? features.Child(TModelTreeView::kRootNode, 0)
                     : -1);
  Wire(c, "OnMouseUp", "TreeView1MouseUp");
  Wire(c, "OnKeyUp", "TreeView1KeyUp");
}

void PrepareEdit(TPoolTemplate& dialog, TDialogComponent& c, bool masked) {
  TFormModel& model = dialog.Model();
  Wire(c, "OnChange", masked ? "MaskEdit1Change" : "Edit1Change");
  if (masked) Wire(c, "OnKeyUp", "MaskEdit1KeyUp");
  ApplyTemplate(dialog, c, TTemplate::WithLanguage);
  std::string value;
  if (BoundValue(c, value)) {
    // A masked edit keeps the bound value's backslashes as they are; a plain edit has doubled ones
    // collapsed.
    model.SetValue(c, "Text",
                   TFormValue::String(masked ? value : engine::CollapseDoubleBackslashes(value)));
  }
  // An edit still empty after binding takes a default by Tag: 1 the start menu, 2 the target
  // folder, 3 the user name, 4 the company. Any other Tag gets an empty text; the range check
  // keeps the index inside the table.
  if (c.TextValue("Text").empty()) {
    static const char* const kDefaults[] = {"", "$STARTMENU$", "$TARGETDIR$", "$USERNAME$",
                                            "$USERCOMPANY$"};
    const std::int64_t tag = TagOf(c);
    std::string text = tag >= 1 && tag <= 4 ? kDefaults[tag] : "";
    text = engine::ExpandVariables(text);
    if (!masked) text = engine::CollapseDoubleBackslashes(text);
    model.SetValue(c, "Text", TFormValue::String(text));
  }
}

// A page that asks for a refresh is replaced by the page it names after the delay, unless the
// viewer shows another page by then; the dialog then takes the new page's title as its caption.
void WatchMetaRefresh(TPoolTemplate& dialog, QTextBrowser& browser, const QUrl& shown) {
  auto* timer = browser.findChild<QTimer*>(kMetaTimerName);
  if (timer == nullptr) {
    timer = new QTimer(&browser);
    timer->setObjectName(kMetaTimerName);
    timer->setSingleShot(true);
  }
  // Any earlier pending refresh is stopped and its connection dropped, so a page the viewer left
  // cannot replace the new one.
  timer->stop();
  QObject::disconnect(timer, nullptr, nullptr, nullptr);
  QFile file(shown.toLocalFile());
  // Returns silently when the shown page is not a local file, cannot be opened, asks for no
  // refresh, or names a page that does not exist under HtmlBaseFolder.
  if (!shown.isLocalFile() || !file.open(QIODevice::ReadOnly)) return;
  int delay = 0;
  std::string url;
  if (!ParseMetaRefresh(file.readAll().toStdString(), delay, url)) return;
  const std::string target = HtmlBaseFolder + UrlToFileName(url);
  std::filesystem::path host;
  if (!engine::FileExistsAnsi(target) ||
      platform::ToHostPath(target, host) != platform::kErrorSuccess) {
    return;
  }
  // The delay is clamped to 0..86400 seconds, so the interval in milliseconds (at most 86,400,000)
  // fits an int.
  timer->setInterval(std::clamp(delay, 0, 24 * 3600) * 1000);
  TPoolTemplate* page = &dialog;
  QTextBrowser* viewer = &browser;
  const QUrl next = QUrl::fromLocalFile(QString::fromStdString(host.string()));
  // The lambda captures pointers to the page and viewer. The viewer-owned timer ends with the
  // viewer, and DetachDialog stops it.
  QObject::connect(timer, &QTimer::timeout, viewer, [page, viewer, shown, next] {
    RunGuarded([&] {
      if (viewer->source() != shown) return;
      // setSource raises sourceChanged, whose connection from PrepareHtml starts the watch again
      // for the new page.
      viewer->setSource(next);
      page->Model().SetValue(page->Model().Form(), "Caption",
                             TFormValue::String(viewer->documentTitle().toStdString()));
    });
  });
  timer->start();
}

// A linked sound plays without the page waiting for it; a new one stops the one still playing.
// Without an audio output (a machine without sound, a build server) the trace says it stays quiet.
void PlayLinkedSound(QTextBrowser& browser, const std::string& path) {
  const TSoundModule& sound = SoundModule();
  // Each reason not to play writes a level 3 trace line and returns; nothing is shown to the user.
  if (!sound.LoadError.empty()) {
    engine::WriteTraceDetail(3, "The sound " + path + " is not played: " + sound.LoadError);
    return;
  }
  if (sound.HasOutput() == 0) {
    engine::WriteTraceDetail(3, "The sound " + path + " is not played: no audio output");
    return;
  }
  std::filesystem::path host;
  if (platform::ToHostPath(path, host) != platform::kErrorSuccess) {
    engine::WriteTraceDetail(3, "The sound " + path + " is not played: no such file");
    return;
  }
  sound.Play(&browser, host.c_str(), [](const char* file) {
    // The failure callback swallows every exception, so a tracing error never leaves the callback.
    try {
      engine::WriteTraceDetail(
          3, "The sound " + platform::ToWindowsPath(file) + " could not be played");
    } catch (...) {
    }
  });
}

void PrepareHtml(TPoolTemplate& dialog, TDialogComponent& c) {
  // Only a Tag 1 viewer is prepared, and only when the view shows it as a QTextBrowser.
  if (TagOf(c) != 1 || dialog.View() == nullptr) return;
  auto* browser = qobject_cast<QTextBrowser*>(dialog.View()->WidgetOf(c));
  if (browser == nullptr) return;
  // Links are not followed by the browser itself, so every click passes through the handler below.
  browser->setOpenLinks(false);
  // Earlier connections are cut first, so a page prepared again gets exactly one link handler and
  // one refresh watch.
  QObject::disconnect(browser, &QTextBrowser::anchorClicked, nullptr, nullptr);
  QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl& url) {
    RunGuarded([&] {
      const std::string source = url.toString().toStdString();
      const std::string upper = AsciiUpper(source);
      // Local files, links without a scheme and one-letter schemes (as a drive such as "C:"
      // parses) are taken as file paths. Sounds (.wav) play and programs (.exe) run; any other
      // file is shown in the viewer. The extension test ignores case.
      if (url.isLocalFile() || url.scheme().isEmpty() || url.scheme().size() == 1) {
        const std::string path = url.isLocalFile()
                                     ? platform::ToWindowsPath(url.toLocalFile().toStdString())
                                     : UrlToFileName(source);
        if (AsciiUpper(engine::ExtractFileName(path)).ends_with(".WAV")) {
          PlayLinkedSound(*browser, path);
          return;
        }
        if (AsciiUpper(engine::ExtractFileName(path)).ends_with(".EXE")) {
          if (!MayRunLinkedProgram(path, DialogSupportFolder)) {
            engine::WriteTraceDetail(
                3, "Link to a program outside the support folder ignored: " + path);
            return;
          }
          std::filesystem::path program;
          if (platform::ToHostPath(path, program) == platform::kErrorSuccess) {
            // The program is started detached with no arguments; a path that does not map to a
            // host path is dropped without a trace.
            QProcess::startDetached(QString::fromStdString(program.string()), {});
          }
          return;
        }
        browser->setSource(url);
      } else if (upper.rfind("MAILTO:", 0) == 0 || upper.rfind("HTTP:", 0) == 0 ||
                 upper.rfind("HTTPS:", 0) == 0) {
        // Mail and web links go to the desktop's default handler; any other scheme is handed to
        // the viewer.
        QDesktopServices::openUrl(url);
      } else {
        browser->setSource(url);
      }
    });
  });
  QObject::disconnect(browser, &QTextBrowser::sourceChanged, nullptr, nullptr);
  TPoolTemplate* page = &dialog;
  QObject::connect(browser, &QTextBrowser::sourceChanged, browser,
                   [page, browser](const QUrl& shown) {
                     RunGuarded([&] { WatchMetaRefresh(*page, *browser, shown); });
                   });
  const std::string index =
      FindSupportFile(DialogSupportFolder, "index", engine::SelectedLanguage, ".htm");
  std::filesystem::path host;
  if (index.empty() || platform::ToHostPath(index, host) != platform::kErrorSuccess) {
    browser->setPlainText(
        "Add an index.htm file to your project to display it here, along with any other "
        "additional support/linked files.");
  } else {
    browser->setSource(QUrl::fromLocalFile(QString::fromStdString(host.string())));
  }
}

// TARGETDIR, or its nearest folder that exists.
std::string ExistingTarget() {
  std::string folder =
      engine::CollapseDoubleBackslashes(engine::ResolveVariableOrEmpty("$TARGETDIR$"));
  while (!folder.empty() && !engine::DirectoryExistsAnsi(folder)) {
    const std::string parent =
        engine::AppendBackslash(engine::ExtractFilePath(engine::RemoveTrailingBackslash(folder)));
    if (parent == folder) break;
    folder = parent;
  }
  return folder;
}

void PrepareFolder(TPoolTemplate& dialog, TDialogComponent& c, const std::string& existingTarget) {
  struct Row {
    const char* Class;
    const char* Handler;
  };
  static const Row kHandlers[] = {
      {"TFileListBox", "FileListBox1Change"},     {"TDirectoryListBox", "DirectoryListBox1Change"},
      {"TDriveComboBox", "DriveComboBox1Change"}, {"TPTShellTree", "PTShellTree1Change"},
      {"TPTShellList", "PTShellList1Change"},     {"TPTShellCombo", "PTShellCombo1Change"}};
  for (const Row& row : kHandlers) {
    // Every row whose class matches is wired, and Is also matches ancestors, so a later matching
    // row overwrites an earlier handler.
    if (Is(c, row.Class)) Wire(c, "OnChange", row.Handler);
  }
  if (Is(c, "TPTShellList")) Wire(c, "OnFolderChanged", "PTShellList1FolderChanged");
  std::string value;
  const bool bound = BoundValue(c, value);
  // The folder control gets the bound value only when there is one; a null pointer means no bound
  // variable.
  PrepareFolderControl(dialog.Model(), c, bound ? &value : nullptr, existingTarget);
}

// The glass margins follow the screen's DPI, once per form.
void ScaleGlassMarginsOnce(TPoolTemplate& dialog) {
  if (dialog.MarginsScaled) return;
  // The flag is set before the DPI is read, so a failed read (zero or less) leaves the margins
  // unscaled for good.
  dialog.MarginsScaled = true;
  const int dpi = engine::GetScreenDpi();
  if (dpi <= 0) return;
  TFormModel& model = dialog.Model();
  for (const char* margin :
       {"GlassFrame.Bottom", "GlassFrame.Top", "GlassFrame.Left", "GlassFrame.Right"}) {
    const std::int64_t value = model.Form().IntegerValue(margin);
    // Example: a margin of 8 at 144 DPI becomes 8 * 144 / 96 = 12, rounded to the nearest integer.
    const auto scaled = static_cast<std::int64_t>(std::nearbyint(value * dpi / 96.0));
    if (scaled != value) model.SetValue(model.Form(), margin, TFormValue::Integer(scaled));
  }
}

// Where the system draws no glass, the page imitates it: on a themed desktop the frame is drawn
// sizeable (the page still refuses every resize) around the same client area, on an older one a
// white page takes the button face; a one-pixel line marks where the top glass would end.
void ImitateGlass(TPoolTemplate& dialog) {
  TFormModel& model = dialog.Model();
  TDialogComponent& form = model.Form();
  const auto integer = [&](const char* name) { return form.IntegerValue(name); };
  // The window's outer size; a file that stores only the client size gives that.
  const auto outer = [&](const char* name, const char* client) {
    // Width/Height when stored, else the client size.
    return form.Stored(name) != nullptr ? integer(name) : integer(client);
  };
  std::int32_t lineColor = 0;
  if (IsWindowsVistaOrLater()) {
    if (form.TextValue("BorderStyle") == "bsSingle" && integer("GlassFrame.Top") > 0) {
      const std::int64_t width = outer("Width", "ClientWidth");
      const std::int64_t height = outer("Height", "ClientHeight");
      // The page's own area stays as it was.
      for (const auto& [client, size] :
           {std::pair{"ClientWidth", width}, std::pair{"ClientHeight", height}}) {
        // Store, not SetValue, and only when absent: the current client size is kept so the bigger
        // sizeable frame grows around it.
        if (form.Stored(client) == nullptr) form.Store(client, TFormValue::Integer(size));
      }
      model.SetValue(form, "BorderStyle", TFormValue::Ident("bsSizeable"));
      // The outer size grows by 10 each way. Example: 400 x 300 becomes 410 x 310.
      model.SetValue(form, "Width", TFormValue::Integer(width + 10));
      model.SetValue(form, "Height", TFormValue::Integer(height + 10));
    }
    ScaleGlassMarginsOnce(dialog);
    lineColor = 0xD6BFA9;
  } else {
    std::int32_t color = 0;
    // Only a colour that parses and is pure white is replaced; any other colour stays.
    if (TextToColor(form.TextValue("Color"), color) && color == 0xFFFFFF) {
      model.SetValue(form, "Color", TFormValue::Ident("clBtnFace"));
    }
    lineColor = 0xDFDFDF;
  }
  const std::int64_t top = integer("GlassFrame.Top");
  // The line is added once per form, remembered in GlassShape, and never when there is no top
  // glass. On the newer desktop it lies at the top margin as scaled above.
  if (dialog.GlassShape != nullptr || top == 0) return;
  const TClassInfo* shape = FindFormClass("TShape");
  if (shape == nullptr) return;
  dialog.GlassShape =
      &model.AddComponent(*shape, "TavoSmartShape",
                          {{"Left", TFormValue::Integer(0)},
                           {"Top", TFormValue::Integer(top)},
                           {"Width", TFormValue::Integer(outer("Width", "ClientWidth"))},
                           {"Height", TFormValue::Integer(1)},
                           {"Pen.Color", TFormValue::Integer(lineColor)},
                           {"Brush.Color", TFormValue::Integer(lineColor)}});
}

void PrepareEntry(TPoolTemplate& dialog, TDialogComponent& c, bool isForm,
                  const std::string& existingTarget) {
  TFormModel& model = dialog.Model();
  if (isForm) {
    ApplyTemplate(dialog, c, TTemplate::Expanded);
    // With a caption suffix set, title-only mode removes its first occurrence; otherwise it is
    // appended only when absent, so preparing twice does not add it twice. Example: "Setup" with "
    // - Wizard" becomes "Setup - Wizard" and stays so.
    const std::string suffix = engine::GetWizardCaptionSuffix();
    std::string caption = c.TextValue("Caption");
    if (!suffix.empty()) {
      if (engine::CaptionTitleOnly.load()) {
        const std::size_t at = caption.find(suffix);
        if (at != std::string::npos) caption.erase(at, suffix.size());
      } else if (caption.find(suffix) == std::string::npos) {
        caption += suffix;
      }
    }
    model.SetValue(c, "Caption", TFormValue::String(caption));
    // The form branch returns here; only the controls below are wired.
    if (c.BooleanValue("GlassFrame.Enabled")) ImitateGlass(dialog);
    return;
  }
  // The branches below are independent ifs, so a control can pass several. A rich edit, for
  // example, takes the memo branch and nothing stops a class matching more than one.
  WireClickHandler(c);
  if (Is(c, "TLabel")) ApplyTemplate(dialog, c, TTemplate::Expanded);
  if (Is(c, "TGlowLabel") || Is(c, "TStaticText")) {
    if (Is(c, "TStaticText")) ApplyTemplate(dialog, c, TTemplate::Expanded);
    // A Tag 1 glow or static label shows the progress text instead of its template.
    if (TagOf(c) == 1) {
      model.SetValue(c, "Caption",
                     TFormValue::String(engine::ResolveVariableOrEmpty("$PROGRESSTEXT$")));
    }
  }
  if (Is(c, "TPanel") || Is(c, "TGroupBox") || Is(c, "TTabSheet")) {
    ApplyTemplate(dialog, c, TTemplate::Expanded);
  }
  if ((Is(c, "TProgressBar") || Is(c, "TGauge")) && TagOf(c) == 1) {
    const std::string text = engine::ResolveVariableOrEmpty("$PROGRESS$");
    const bool gauge = Is(c, "TGauge");
    // With $PROGRESS$ empty, a progress bar is left alone, while a gauge, like any text that is no
    // number, gets 100. Numbers are clamped to 0..100, so "150" gives 100 and "-5" gives 0.
    if (!text.empty() || gauge) {
      const std::optional<std::int64_t> number = engine::ParseScriptInt64(text);
      const std::int64_t value = !number ? 100 : std::clamp<std::int64_t>(*number, 0, 100);
      model.SetValue(c, gauge ? "Progress" : "Position", TFormValue::Integer(value));
    }
  }
  if (Is(c, "TTrackBar")) {
    Wire(c, "OnChange", "TrackBar1Change");
    std::string value;
    if (BoundValue(c, value)) {
      const std::optional<std::int64_t> number = engine::ParseScriptInt64(value);
      // A bound value that is no integer throws, which aborts PrepareDialog.
      if (!number) throw EPropertyError("'" + value + "' is not a valid integer value");
      model.SetValue(c, "Position", TFormValue::Integer(*number));
    }
  }
  if (IsButton(c) && !Is(c, "TAeroPngButton")) ApplyTemplate(dialog, c, TTemplate::Expanded);
  if (Is(c, "TImage") || Is(c, "TRzFormShape")) {
    Wire(c, "OnClick", "Image1Click");
    // The picture named by the variable of the image's name is loaded by the view.
    const std::string file = engine::ExpandVariables("$" + c.Name() + "$");
    if (engine::FileExistsAnsi(file)) {
      std::string bytes;
      if (platform::ReadWholeFile(file, bytes) == platform::kErrorSuccess) {
        model.SetValue(c, "Picture.Data",
                       TFormValue::Binary(MakePictureData(PictureClassOf(bytes), bytes)));
      }
    }
  }
  if (Is(c, "TShape")) Wire(c, "OnMouseUp", "Shape1MouseUp");
  // No clip plays here; the control counts as playing for the rules that ask.
  if (Is(c, "TAnimate")) model.SetValue(c, "Active", TFormValue::Boolean(true));
  if (Is(c, "TMemo")) PrepareMemo(dialog, c);
  if (Is(c, "TRzCheckBox") || Is(c, "TRzRadioButton")) {
    Wire(c, "OnClick", Is(c, "TRzCheckBox") ? "CheckBox1Click" : "RadioButton1Click");
    std::string value;
    if (BoundValue(c, value)) {
      model.SetValue(c, "Checked", TFormValue::Boolean(engine::IsTrueText(value)));
    }
    ApplyTemplate(dialog, c, TTemplate::Expanded);
  }
  if (Is(c, "TTreeView")) PrepareTree(dialog, c);
  if (IsFolderControl(c)) PrepareFolder(dialog, c, existingTarget);
  if (Is(c, "TCheckListBox")) {
    PrepareCheckList(dialog, c);
  } else if (Is(c, "TListBox")) {
    ApplyTemplate(dialog, c, TTemplate::Expanded);
    DeleteEmptyItems(model, c);
    Wire(c, "OnClick", "ListBox1Click");
    std::string value;
    if (BoundValue(c, value)) {
      const TFormValue* stored = c.Stored("Items.Strings");
      const std::vector<std::string> items =
          stored ? StringListLines(*stored) : std::vector<std::string>();
      for (std::size_t i = 0; i < items.size(); ++i) {
        // ItemIndex is set on every exact match, so with duplicate items the last one wins. With
        // MultiSelect the marks are rebuilt each time, so only that last match stays selected.
        if (items[i] != value) continue;
        model.SetValue(c, "ItemIndex", TFormValue::Integer(i));
        if (c.BooleanValue("MultiSelect")) {
          std::vector<std::string> marks(items.size(), "0");
          marks[i] = "1";
          model.SetValue(c, kSelectedItemsProperty, TFormValue::StringList(marks));
        }
      }
    }
  }
  if (Is(c, "THTMLViewer")) PrepareHtml(dialog, c);
  if (Is(c, "TFlashFrame") && TagOf(c) == 1) {
    const std::string movie =
        FindSupportFile(DialogSupportFolder, "movie", engine::SelectedLanguage, ".swf");
    if (movie.empty()) {
      model.SetValue(
          c, "Caption",
          TFormValue::String("Add a movie.swf file to your project to display it here."));
    } else {
      LoadMovie(model, c, movie);
    }
  }
  // The drive combo box is left to the folder branch above.
  if (Is(c, "TComboBox") && !Is(c, "TDriveComboBox")) {
    ApplyTemplate(dialog, c, TTemplate::Expanded);
    DeleteEmptyItems(model, c);
    Wire(c, "OnChange", "ComboBox1Change");
    if (!c.TextValue("Hint").empty()) Wire(c, "OnClick", "ComboBox1Click");
    std::string value;
    if (BoundValue(c, value)) {
      // A drop-down list can only show one of its items: the first item equal to the value,
      // ignoring ASCII case, is selected and shown in its own spelling. An unmatched value leaves
      // the selection as it was; other styles take the value as typed text.
      if (c.TextValue("Style") == "csDropDownList") {
        const TFormValue* stored = c.Stored("Items.Strings");
        const std::vector<std::string> items =
            stored ? StringListLines(*stored) : std::vector<std::string>();
        for (std::size_t i = 0; i < items.size(); ++i) {
          if (platform::AsciiEqualsIgnoringCase(items[i], value)) {
            model.SetValue(c, "ItemIndex", TFormValue::Integer(i));
            model.SetValue(c, "Text", TFormValue::String(items[i]));
            break;
          }
        }
      } else {
        model.SetValue(c, "Text", TFormValue::String(value));
      }
    }
  }
  // A mask edit passes as an edit here and is treated as masked.
  if (Is(c, "TEdit")) PrepareEdit(dialog, c, Is(c, "TMaskEdit"));
}

TPoolTemplate& DialogOf(std::string_view key) {
  TPoolTemplate* dialog = FindDialog(key);
  // Throws when no dialog of that key is loaded.
  if (dialog == nullptr)
    throw std::runtime_error("The dialog " + std::string(key) + " is not loaded");
  return *dialog;
}

}  // namespace

std::string FindSupportFile(std::string_view supportFolder, std::string_view base,
                            std::string_view language, std::string_view extension) {
  const std::string folder(supportFolder);
  const std::string localized =
      folder + std::string(base) + "." + std::string(language) + std::string(extension);
  if (engine::FileExistsAnsi(localized)) return localized;
  const std::string plain = folder + std::string(base) + std::string(extension);
  return engine::FileExistsAnsi(plain) ? plain : std::string();
}

std::string FitScrollBars(std::string_view scrollBars, bool wordWrap, int needWidth, int needHeight,
                          int clientWidth, int clientHeight) {
  std::string bars(scrollBars);
  if (!wordWrap && needWidth >= clientWidth) {
    if (bars == "ssNone") bars = "ssHorizontal";
    if (bars == "ssVertical") bars = "ssBoth";
  }
  if (needHeight + 1 >= clientHeight) {
    if (bars == "ssNone") bars = "ssVertical";
    if (bars == "ssHorizontal") bars = "ssBoth";
  }
  return bars;
}

void WireClickHandler(TDialogComponent& c) {
  if (Is(c, "TLabel")) {
    // A glow label is a label by its class, but gets no click role: a click on a progress or
    // information label must not end the page.
    if (!Is(c, "TGlowLabel")) Wire(c, "OnClick", "Label1Click");
  } else if (IsButton(c)) {
    // The first matching class in this order decides, so a class that also answers to a later name
    // takes the earlier handler; any other button gets Button1Click.
    const char* handler = Is(c, "TAeroBackButton")  ? "AeroBackButton1Click"
                          : Is(c, "TAeroPngButton") ? "AeroPngButton1Click"
                          : Is(c, "TAeroButton")    ? "AeroButton1Click"
                          : Is(c, "TBitBtn")        ? "BitBtn1Click"
                          : Is(c, "TSpeedButton")   ? "SpeedButton1Click"
                                                    : "Button1Click";
    Wire(c, "OnClick", handler);
  }
}

void PrepareDialog(std::string_view key) {
  // In silent mode no page is shown, so nothing is prepared.
  if (engine::SilentMode.load()) return;
  TPoolTemplate& dialog = DialogOf(key);
  // While suppressed, the model changes made below run no handlers; the catch turns suppression
  // off again before the exception leaves.
  HandlersSuppressed = true;
  try {
    const std::string existingTarget = ExistingTarget();
    std::vector<TDialogComponent*> postList;
    for (const auto& c : dialog.Model().Components()) {
      // The designer's own component is no control and is skipped.
      if (c->Name() == kDesignerComponent) continue;
      PrepareEntry(dialog, *c, false, existingTarget);
      if (Is(*c, "TCheckListBox") || Is(*c, "TTreeView")) postList.push_back(c.get());
    }
    // The form is prepared after all its controls.
    PrepareEntry(dialog, dialog.Model().Form(), true, existingTarget);
    RefreshInfoLabels(dialog);
    ApplyRules(dialog);
    HandlersSuppressed = false;
    // Check lists and tree views have their handlers fired only after the rules ran and handlers
    // are allowed again. A tree fires OnChange; a list fires OnClick, and OnClickCheck under the
    // same condition PrepareCheckList wired it.
    for (TDialogComponent* c : postList) {
      if (Is(*c, "TTreeView")) {
        dialog.Model().FireEvent(*c, "OnChange");
        continue;
      }
      dialog.Model().FireEvent(*c, "OnClick");
      if (TagOf(*c) == 1 || !c->TextValue("Hint").empty()) {
        dialog.Model().FireEvent(*c, "OnClickCheck");
      }
    }
  } catch (...) {
    HandlersSuppressed = false;
    throw;
  }
}

void DetachDialog(std::string_view key) {
  if (engine::SilentMode.load()) return;
  TPoolTemplate* dialog = FindDialog(key);
  // A dialog that is not loaded is ignored rather than reported.
  if (dialog == nullptr) return;
  HandlersSuppressed = true;
  for (const auto& c : dialog->Model().Components()) {
    // These are every event this file wires; a click handler set elsewhere under another event
    // name stays.
    for (const char* event :
         {"OnChange", "OnClick", "OnMouseUp", "OnKeyUp", "OnClickCheck", "OnFolderChanged"}) {
      Unwire(*c, event);
    }
  }
  UnwatchReadToEnd(*dialog);
  for (const auto& c : dialog->Model().Components()) {
    auto* browser =
        dialog->View() ? qobject_cast<QTextBrowser*>(dialog->View()->WidgetOf(*c)) : nullptr;
    if (browser == nullptr) continue;
    QObject::disconnect(browser, &QTextBrowser::sourceChanged, nullptr, nullptr);
    QObject::disconnect(browser, &QTextBrowser::anchorClicked, nullptr, nullptr);
    // The refresh timer is stopped so no pending refresh replaces the page after it is left.
    if (auto* timer = browser->findChild<QTimer*>(kMetaTimerName)) timer->stop();
  }
  try {
    // The rules run with handlers still suppressed; on an exception suppression is lifted before
    // it leaves.
    RefreshInfoLabels(*dialog);
    ApplyRules(*dialog);
  } catch (...) {
    HandlersSuppressed = false;
    throw;
  }
  HandlersSuppressed = false;
}

}  // namespace qov::wizard
