/*
 * Reads a page's form file and rules file through the platform file layer, and turns a failed open
 * into a runtime_error that names the path and a reason. ReadDialogModel reads the form bytes
 * first, then makes the file's folder current while the form is parsed and built, and keeps it
 * current until the model returns. ReadDialogRules builds the rules path from the page's path and,
 * when tracing, reports rule controls the page lacks. CheckDialogFiles runs both in that order and
 * discards what they return.
 */
#include "wizard/dialogs/dialog_file.h"

#include <stdexcept>

#include "engine/script/runtime_paths.h"
#include "engine/tracelog/tracelog.h"
#include "platform/core/win_error.h"
#include "platform/files/file_io.h"
#include "wizard/controls/dialog_component.h"
#include "wizard/controls/uVistaGlass.h"
#include "wizard/dialogs/current_folder.h"
#include "wizard/dialogs/dialog_rules.h"
#include "wizard/forms/form_file.h"

namespace qov::wizard {
namespace {

// Listed codes get fixed wording. Any other code falls back to its number: code 1234 gives "System
// error.  Code: 1234".
std::string Reason(std::uint32_t winError) {
  switch (winError) {
    case platform::kErrorFileNotFound:
      return "The system cannot find the file specified";
    case platform::kErrorPathNotFound:
      return "The system cannot find the path specified";
    case platform::kErrorAccessDenied:
      return "Access is denied";
    case platform::kErrorSharingViolation:
      return "The process cannot access the file because it is being used by another process";
    default:
      return "System error.  Code: " + std::to_string(winError);
  }
}

}  // namespace

std::string CannotOpenFileMessage(std::string_view path, std::uint32_t winError) {
  return "Cannot open file \"" + std::string(path) + "\". " + Reason(winError);
}

std::string ReadDialogFile(std::string_view path) {
  std::string bytes;
  const platform::WinError error = platform::ReadWholeFile(path, bytes);
  if (error != platform::kErrorSuccess)
    throw std::runtime_error(CannotOpenFileMessage(path, error));
  return bytes;
}

std::unique_ptr<TFormModel> ReadDialogModel(std::string_view dialogFile) {
  const std::string bytes = ReadDialogFile(dialogFile);
  // Declared after the read, so the file itself is opened by the path as given. Its destructor
  // restores the folder on return or on a throw from parsing or building.
  const TScopedCurrentFolder folder(dialogFile);
  const TFormFile file = ReadFormFile(bytes);
  std::unique_ptr<TFormModel> model = TFormModel::Build(file.Root, PublishedHandlerNames());
  ApplyVistaGlass(*model);
  return model;
}

std::vector<std::string> ReadDialogRules(std::string_view dialogFile, const TFormModel& page,
                                         bool trace) {
  // The rules file sits beside the form file: the suffix is appended to the whole page path.
  const std::string rulesFile = std::string(dialogFile) + std::string(engine::kDialogRulesSuffix);
  std::vector<std::string> rules = SplitFileLines(ReadDialogFile(rulesFile));
  if (trace) {
    for (const std::string& name : MissingRuleControls(page, rules)) {
      engine::WriteTraceDetail(2, "Error: the rules of " + std::string(dialogFile) +
                                      " name the control " + name +
                                      ", which the page does not have; its rules do nothing");
    }
  }
  return rules;
}

void CheckDialogFiles(std::string_view dialogFile) {
  const std::unique_ptr<TFormModel> page = ReadDialogModel(dialogFile);
  ReadDialogRules(dialogFile, *page, true);
}

}  // namespace qov::wizard
