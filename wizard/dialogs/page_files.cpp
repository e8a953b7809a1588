#include "wizard/dialogs/page_files.h"

#include <stdexcept>

#include "engine/messages/engine_messages.h"
#include "engine/script/progress_report.h"
#include "engine/script/runtime_paths.h"
#include "engine/tracelog/tracelog.h"
#include "platform/core/win_error.h"
#include "platform/files/file_io.h"
#include "wizard/controls/dialog_component.h"
#include "wizard/controls/uVistaGlass.h"
#include "wizard/dialogs/current_folder.h"
#include "wizard/dialogs/dialog_rules.h"

namespace qov::wizard {

namespace {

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

std::string FileNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

void PageProgressTick() {
  if (engine::WorkerBusy.load()) {
    engine::RefreshProgress(engine::kProgressFromVariables, true, 0, 0, 0);
  }
}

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

std::string RulesFileOf(std::string_view dialogFile) {
  return std::string(dialogFile) + std::string(engine::kDialogRulesSuffix);
}

std::unique_ptr<TFormModel> BuildPageModel(std::string_view dialogFile, std::string_view bytes) {
  std::unique_ptr<TFormModel> model;
  {
    // Loading runs in the dialog file's folder, as relative names in a file expect.
    const TScopedCurrentFolder folder(dialogFile);
    const TFormFile file = ReadFormFile(bytes);
    model = TFormModel::Build(file.Root, PublishedHandlerNames());
    ApplyVistaGlass(*model);
  }
  model->Form().Store("Hint", TFormValue::String(FileNameOf(dialogFile)));
  return model;
}

void TraceMissingRuleControls(std::string_view dialogFile, const TFormModel& page,
                              const std::vector<std::string>& rules) {
  for (const std::string& name : MissingRuleControls(page, rules)) {
    engine::WriteTraceDetail(2, "Error: the rules of " + std::string(dialogFile) +
                                    " name the control " + name +
                                    ", which the page does not have; its rules do nothing");
  }
}

TPageFiles CheckPageFiles(std::string_view dialogFile, TCheckedForms* checked) {
  TPageFiles files;
  files.Form = ReadDialogFile(dialogFile);
  std::shared_ptr<const TFormModel> page;
  if (checked != nullptr) {
    if (const auto known = checked->find(files.Form); known != checked->end()) page = known->second;
  }
  if (page == nullptr) {
    page = BuildPageModel(dialogFile, files.Form);
    if (checked != nullptr) checked->emplace(files.Form, page);
  }
  files.Rules = ReadDialogFile(RulesFileOf(dialogFile));
  TraceMissingRuleControls(dialogFile, *page, SplitFileLines(files.Rules));
  return files;
}

}  // namespace qov::wizard
