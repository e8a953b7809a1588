/*
 * Carries out the port for runs without a display. A message box becomes one "caption: text" line,
 * written to the error stream and as a level-1 detail line of the trace log, and is answered as if
 * nobody clicked. The retry and overwrite questions reuse that box for their output but return
 * fixed answers. Dialogs, folder browsing and the other window calls do nothing or report that
 * nothing happened.
 */
#include "engine/ui/headless_ui.h"

#include <iostream>

#include "engine/tracelog/tracelog.h"

namespace qov::engine {

// Only a reference is kept, so a stream passed in must outlive this object.
HeadlessUi::HeadlessUi() : errors_(std::cerr) {}
HeadlessUi::HeadlessUi(std::ostream& errors) : errors_(errors) {}

std::string HeadlessMessageLine(std::string_view caption, std::string_view text) {
  std::string line(caption);
  line += ": ";
  // A CR LF pair becomes one blank; the trace log and stderr keep one line a box.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Skipping the CR of a CR LF pair lets its LF alone give the blank, so "a\r\nb" becomes "a b";
    // a lone CR or LF each give one blank, so "a\n\nb" becomes "a  b".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += (c == '\r' || c == '\n') ? ' ' : c;
  }
  return line;
}

int HeadlessUi::MessageBox(std::string_view caption, std::string_view text, std::uint32_t style,
                           MessageBoxOwner) {
  const std::string line = HeadlessMessageLine(caption, text);
  errors_ << line << '\n' << std::flush;
  WriteTraceDetail(1, "MessageBox " + line);
  // Never Retry, so a question asked again and again still ends.
  return UnattendedMessageBoxResult(style);
}

TShowDialogResult HeadlessUi::ShowDialog(std::string_view, bool modal) {
  TShowDialogResult result;
  // A modal showing keeps the default outcome Next; a modeless one gets Window 0.
  if (!modal) result.Outcome = TDialogOutcome::Modeless;
  return result;
}

TQuestionAnswer HeadlessUi::AskRetry(std::string_view caption, std::string_view text) {
  // The box only writes the question out; its result is ignored and No is always returned.
  MessageBox(caption, text, kMbYesNoCancel | kMbIconError | kMbDefButton2);
  return TQuestionAnswer::No;
}

bool HeadlessUi::AskRetryDownload(TProxyValues&, std::string_view) { return false; }

TRetryExtractionAnswer HeadlessUi::AskRetryExtraction() { return TRetryExtractionAnswer::Cancel; }

TQuestionAnswer HeadlessUi::AskOverwrite(std::string_view caption, std::string_view text) {
  MessageBox(caption, text, kMbYesNoCancel | kMbIconQuestion);
  return TQuestionAnswer::Yes;
}

bool HeadlessUi::BrowseForFolder(std::string_view, std::string_view, std::string& folder,
                                 std::uintptr_t) {
  // The folder is cleared because the port promises an empty folder when browsing is cancelled.
  folder.clear();
  return false;
}

}  // namespace qov::engine
