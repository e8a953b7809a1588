#pragma once
// A wizard page's files as loading the page reads them: its form file and its rules file. Free of
// Qt, so that a silent run can read its pages at start-up without opening its windows
// (wizard/startup/qt_ui_module.h) and fail or trace as the page load itself would.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qov::wizard {

class TFormModel;

// The stream error of a file that cannot be opened: Cannot open file "path". reason
std::string CannotOpenFileMessage(std::string_view path, std::uint32_t winError);
// Reads a whole file by its Windows path; throws std::runtime_error with that message.
std::string ReadDialogFile(std::string_view path);

// The page's components read from its form file, in the file's folder as relative names in it
// expect. Throws EFormReadError for a damaged file, an unknown class or handler, and
// std::runtime_error when the file cannot be read.
std::unique_ptr<TFormModel> ReadDialogModel(std::string_view dialogFile);
// The lines of the page's rules file (std::runtime_error when it cannot be read). With `trace`,
// every control they name that the page does not have is traced: such a rule does nothing.
std::vector<std::string> ReadDialogRules(std::string_view dialogFile, const TFormModel& page,
                                         bool trace);
// Reads the page's files as loading the page does, failing and tracing as it would, and keeps
// nothing.
void CheckDialogFiles(std::string_view dialogFile);

}  // namespace qov::wizard
