#pragma once
// The variable hand-off file: before the installer runs, the script's variables and the
// installer properties the script collected are written for the package to pick up, one
// name / value / "$ex" triple at a time, in the TEMP folder under the product code; the file goes
// when the installer has returned. The installer's own property names are kept out of it.

#include <string>
#include <string_view>

#include "actions/msi/msi_phase.h"

namespace qov::actions {

// Whether the name is one of the installer's own properties (case ignored).
bool IsReservedMsiProperty(std::string_view name);

// The text of the file, without the variables whose names say they hold a secret
// (engine::IsSecretName) (UTF-8; the file holds it in the ANSI code page), and UiSilent / UiTitle
// taken from the variables SILENT and TITLE. `exists` tells whether a path names an existing
// file or folder (for the removal rule).
std::string HandOffText(TMsiPhaseState& state, bool (*exists)(const std::string& windowsPath));

// The file's Windows path: the TEMP folder + the product code.
std::string HandOffPath(const TMsiPhaseState& state);
std::string HandOffPath(std::string_view productCode);
// Writes the file afresh (created exclusively in the private TEMP, never through a link);
// failures are not reported. DeleteHandOffFile removes it.
void WriteHandOffFile(TMsiPhaseState& state);
void DeleteHandOffFile(const TMsiPhaseState& state);
// The file of the product's phase, as a killed run left it.
void DeleteHandOffFile(std::string_view productCode);

}  // namespace qov::actions
