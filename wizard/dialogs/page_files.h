#pragma once
// A page's files read and checked without Qt: the form file built into its model, and its rules
// file. Loading a page (uDlgAPI.h) does this first; a silent start-up does it alone and leaves the
// rest for when its Qt side is loaded (wizard/startup/qt_ui_module.h), so that a damaged page
// still fails the start-up with the same error and trace lines.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qov::wizard {

class TFormModel;

// Every page refreshes the page shown now this often while an engine phase runs (and hands the
// cancel flag to the workers), whether it has its widgets yet or not.
inline constexpr int kPageProgressIntervalMs = 1000;
// One tick of that timer.
void PageProgressTick();

// The stream error of a file that cannot be opened: Cannot open file "path". reason
std::string CannotOpenFileMessage(std::string_view path, std::uint32_t winError);
// Reads a whole file by its Windows path; throws std::runtime_error with that message.
std::string ReadDialogFile(std::string_view path);
// The rules file of a dialog form file.
std::string RulesFileOf(std::string_view dialogFile);

// The model of the dialog form file's bytes, built in the file's folder, its Hint the file's
// name. Throws EFormReadError for a damaged file, an unknown class or handler.
std::unique_ptr<TFormModel> BuildPageModel(std::string_view dialogFile, std::string_view bytes);
// A trace line for each control the rules name that the page does not have.
void TraceMissingRuleControls(std::string_view dialogFile, const TFormModel& page,
                              const std::vector<std::string>& rules);

// A page's files as read when it was checked.
struct TPageFiles {
  std::string Form;
  std::string Rules;
};
// The models of form files checked before, by the files' bytes. A model is built from the bytes
// alone, so a form checked once needs no second build: a script may show one form from several
// statements.
using TCheckedForms = std::map<std::string, std::shared_ptr<const TFormModel>, std::less<>>;

// Reads the form file and its rules file and checks them as loading the page does: the same
// errors are thrown and the same trace lines written. With `checked`, a form of the same bytes
// checked before is not built again.
TPageFiles CheckPageFiles(std::string_view dialogFile, TCheckedForms* checked = nullptr);

}  // namespace qov::wizard
