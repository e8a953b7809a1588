#pragma once
// The installer's external user-interface handler: the installer's errors, warnings and questions
// become message boxes over the setup's dialog (or nothing in a silent run), its progress
// messages one position, total and action text written into the progress variables, and a
// cancel of the user the answer IDCANCEL to the installer's next message.

#include <cstdint>
#include <string>
#include <string_view>

#include "actions/msi/msi_phase.h"

namespace qov::actions {

// The four numbers of a progress record ("1: 0 2: 1500 3: 0 4: 1"), in the order they appear;
// the parse stops at the first place that is not a digit 1 to 4, ":" and a blank. A slot that
// was not read is 0; a value with a sign reads as 0 and ends the parse.
void ParseProgressRecord(std::string_view text, std::int64_t fields[4]);

// Applies a parsed progress record to the state's progress fields.
void ApplyProgressRecord(TMsiPhaseState& state, const std::int64_t fields[4]);

// What a message kind asks of the handler.
struct TMsiMessageHandling {
  int headingMessage = -1;    // engine message line of the box heading; -1: no heading
  bool box = false;           // shows a box (unless silent)
  std::uint32_t icon = 0;     // MB_ICON... added to the installer's style
  bool pauseTaskbar = false;  // taskbar paused around the box
  bool pauseAsError = false;  // ... in its error state
  bool keepsMessage = false;  // the text becomes LastInstallerMessage
  int answer = 0;             // the answer without a box
  int silentAnswer = 0;       // the answer of a silent run
};
TMsiMessageHandling MsiMessageHandling(std::uint32_t kind);

// The action text of an action-start message: everything after the first "." and the one
// character behind it ("Action 12:00:00: InstallFiles. Copying new files" -> "Copying new
// files"); a text without "." stays whole.
std::string ActionStartText(std::string_view message);

// The registered handler; context is unused (ReportMsiProgress is called directly).
int MsiExternalUIHandler(void* context, std::uint32_t messageType, const char* message);

// Writes the state's progress to the variables, each value only when it changed since it was
// last written (state.Published); false once the user cancelled (TAVO_thCancelled not "FALSE").
bool ReportMsiProgress(TMsiPhaseState& state);

}  // namespace qov::actions
