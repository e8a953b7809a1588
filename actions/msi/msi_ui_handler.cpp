/*
 * Turns each message the installer sends to the registered handler into a box, a progress change
 * or a cancel answer. MsiExternalUIHandler splits the message type into kind and style and looks
 * up the kind's handling in MsiMessageHandling. It asks any box question through the main thread,
 * then feeds action and progress messages through ParseProgressRecord and ApplyProgressRecord into
 * the shared MsiPhaseState. Every message ends in ReportMsiProgress, which publishes changed
 * progress values into the engine's variables and reads back the cancel flag, so both the progress
 * display and a cancel ride on the installer's message stream.
 */
#include "actions/msi/msi_ui_handler.h"

#include <cctype>
#include <cstdlib>

#include "engine/messages/engine_messages.h"
#include "engine/script/main_thread_queue.h"
#include "engine/script/runtime_services.h"
#include "engine/ui/ui_port.h"
#include "engine/vars/VariableManager.h"
#include "platform/msi/msi_service.h"

namespace qov::actions {
namespace msi = platform::msi;

namespace {

constexpr std::uint32_t kMbIconError = 0x10;
constexpr std::uint32_t kMbIconQuestion = 0x20;
constexpr std::uint32_t kMbIconExclamation = 0x30;

// The taskbar's progress state around a box that waits for the user.
class PausedTaskbar {
 public:
  // Switches the taskbar only when on; the destructor puts it back to Normal when the scope ends,
  // even if the box call throws, so a box never leaves the bar paused.
  PausedTaskbar(bool on, bool asError) : on_(on) {
    if (on_) {
      engine::CurrentUi().SetTaskbarProgress(
          asError ? engine::TTaskbarState::Error : engine::TTaskbarState::Paused, 0, 0);
    }
  }
  ~PausedTaskbar() {
    if (on_) engine::CurrentUi().SetTaskbarProgress(engine::TTaskbarState::Normal, 0, 0);
  }

 private:
  // Kept so the destructor restores only what the constructor changed.
  bool on_;
};

}  // namespace

void ParseProgressRecord(std::string_view text, std::int64_t fields[4]) {
  // Zeroed first so every slot the parse stops before reads as 0.
  for (int i = 0; i < 4; ++i) fields[i] = 0;
  std::size_t pos = 0;
  for (int slot = 0; slot < 4; ++slot) {
    // Needs the digit, the colon, the blank and at least one character after them, so a record
    // ending in "4: " stops here.
    if (pos + 2 >= text.size() || text[pos] < '1' || text[pos] > '4' || text[pos + 1] != ':' ||
        text[pos + 2] != ' ') {
      return;
    }
    pos += 3;
    const std::size_t start = pos;
    std::int64_t value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == start) return;  // a sign, or nothing: no digit
    fields[slot] = value;
    // Skips the separating blank without checking it: in "1: 0 2: 1500" the first value ends at
    // index 4, the skip lands on the "2" at 5, and slot 1 reads 1500.
    ++pos;  // the character after the value
  }
}

void ApplyProgressRecord(TMsiPhaseState& state, const std::int64_t fields[4]) {
  switch (fields[0]) {
    // With fields {0, 1500, 0} the range becomes 0..1500, position 0, counting forward; a zero
    // total keeps the previous maximum, made positive, and a third field other than 0 or 1 keeps
    // the previous direction.
    case 0:  // reset
      state.ProgressMin = 0;
      if (fields[1] != 0) state.ProgressMax = fields[1];
      state.ProgressMax = std::llabs(state.ProgressMax);
      state.ProgressPosition = 0;
      state.TicksPerActionData = 0;
      if (fields[2] == 0) state.ProgressDirection = 1;
      if (fields[2] == 1) state.ProgressDirection = -1;
      break;
    case 1:  // action information
      // Sets the step that each later action-data message adds: {1, 25, 1} moves the position by
      // 25 per message, {1, x, 0} stops that.
      if (fields[2] == 0) state.TicksPerActionData = 0;
      if (fields[2] == 1) state.TicksPerActionData = static_cast<std::int32_t>(fields[1]);
      break;
    case 2:  // progress report
      // In the backward direction (-1) a report of 300 moves the position down by 300.
      state.ProgressPosition += state.ProgressDirection * fields[1];
      break;
    case 3:  // total addition
      state.ProgressMax += std::llabs(fields[1]);
      break;
    default:
      break;
  }
}

TMsiMessageHandling MsiMessageHandling(std::uint32_t kind) {
  using engine::kMsgError;
  using engine::kMsgFatalError;
  using engine::kMsgFilesInUse;
  using engine::kMsgOutOfDiskSpace;
  using engine::kMsgWarning;
  // Fields in declaration order: heading, box, icon, pause, pause as error, keeps message, answer,
  // silent answer. Only fatal exit and error keep their text as the last installer message; the
  // informational kinds answer 1 without a box, and unlisted kinds answer 0, leaving them to the
  // installer.
  switch (kind) {
    case msi::kInstallMessageFatalExit:
      return {kMsgFatalError, true, kMbIconError, true, true, true, 0, 0};
    case msi::kInstallMessageError:
      return {kMsgError, true, kMbIconError, false, false, true, 0, 1};
    case msi::kInstallMessageWarning:
      return {kMsgWarning, true, kMbIconExclamation, true, false, false, 0, 1};
    case msi::kInstallMessageUser:
      return {-1, true, kMbIconQuestion, true, false, false, 0, 1};
    case msi::kInstallMessageFilesInUse:
    case msi::kInstallMessageRmFilesInUse:
      return {kMsgFilesInUse, true, kMbIconExclamation, true, false, false, 0, 1};
    case msi::kInstallMessageOutOfDiskSpace:
      return {kMsgOutOfDiskSpace, true, kMbIconError, true, true, false, 0, 1};
    case msi::kInstallMessageInfo:
    case msi::kInstallMessageActionStart:
    case msi::kInstallMessageActionData:
    case msi::kInstallMessageProgress:
    case msi::kInstallMessageCommonData:
    case msi::kInstallMessageInitialize:
    case msi::kInstallMessageTerminate:
    case msi::kInstallMessageShowDialog:
      return {-1, false, 0, false, false, false, 1, 1};
    default:  // resolve source and the unknown kinds: the installer's own handling
      return {};
  }
}

std::string ActionStartText(std::string_view message) {
  const auto dot = message.find('.');
  if (dot == std::string_view::npos) return std::string(message);
  // std::min keeps the start inside the text: in "Done." the dot is last, so dot + 2 is 6 against
  // a size of 5 and the result is empty.
  return std::string(message.substr(std::min(message.size(), dot + 2)));
}

int MsiExternalUIHandler(void* /*context*/, std::uint32_t messageType, const char* message) {
  TMsiPhaseState& state = MsiPhaseState();
  // The top byte is the message kind; the rest is the box style (buttons, default button) passed
  // on to the box together with the table's icon.
  const std::uint32_t kind = messageType & 0xFF000000u;
  const std::uint32_t style = messageType & 0x00FFFFFFu;
  const std::string text = message ? message : "";
  const TMsiMessageHandling handling = MsiMessageHandling(kind);
  // Nobody to click a box: the installer gets a silent run's answer, never a Retry that would
  // bring the same question back for ever.
  const bool unattended = state.UiSilent || !engine::CurrentUi().HasUser();
  // Without a box the answer comes from the table; a box replaces it with the button the user
  // chose.
  int answer = unattended ? handling.silentAnswer : handling.answer;
  if (handling.keepsMessage) state.LastInstallerMessage = text;
  if (handling.box && !unattended) {
    const std::string body = handling.headingMessage < 0
                                 ? text
                                 : engine::EngineMessages(handling.headingMessage) + "\r\r" + text;
    // The handler runs on the installer's thread; windows are only ever made on the main thread,
    // which asks the question for it as it does the engine's own.
    engine::Synchronize([&] {
      // Made inside the lambda so the taskbar changes happen on the main thread and only around
      // the box.
      PausedTaskbar paused(handling.pauseTaskbar, handling.pauseAsError);
      answer = engine::CurrentUi().MessageBox(state.UiTitle, body, style | handling.icon);
    });
  }
  switch (kind) {
    case msi::kInstallMessageActionStart:
      // Keeps only the description behind the action name.
      state.ProgressText = ActionStartText(text);
      break;
    case msi::kInstallMessageActionData:
      state.ProgressText = text;
      // Moves by the step that a type 1 progress record set; 0 when none was set or after a reset.
      state.ProgressPosition += state.TicksPerActionData;
      break;
    case msi::kInstallMessageProgress:
      if (!text.empty()) {
        std::int64_t fields[4];
        // An unreadable record leaves all four fields 0, which ApplyProgressRecord treats as a
        // reset that keeps the old total and puts the position back to 0.
        ParseProgressRecord(text, fields);
        ApplyProgressRecord(state, fields);
      }
      break;
    default:
      break;
  }
  // A cancel is answered at the installer's next message of any kind.
  if (!ReportMsiProgress(state)) {
    // Overrides any answer, a box's included, so the installer sees the cancel even after the user
    // clicked another button.
    answer = msi::kIdCancel;
  }
  return answer;
}

bool ReportMsiProgress(TMsiPhaseState& state) {
  engine::TVariableManager& variables = *engine::GlobalVariableManager;
  TMsiPhaseState::TPublishedProgress& published = state.Published;
  // Published starts invalid, so the first report writes all four values; later reports write only
  // the changed ones, so messages that changed nothing cause no variable writes.
  const bool all = !published.Valid;
  published.Valid = true;
  if (all || published.Position != state.ProgressPosition) {
    published.Position = state.ProgressPosition;
    variables.SetValue("TAVO_thProgress", std::to_string(state.ProgressPosition));
  }
  if (all || published.Max != state.ProgressMax) {
    published.Max = state.ProgressMax;
    variables.SetValue("TAVO_thMax", std::to_string(state.ProgressMax));
  }
  if (all || published.Min != state.ProgressMin) {
    published.Min = state.ProgressMin;
    variables.SetValue("TAVO_thMin", std::to_string(state.ProgressMin));
  }
  if (all || published.Text != state.ProgressText) {
    published.Text = state.ProgressText;
    variables.SetValue("TAVO_thProgressText", state.ProgressText);
  }
  // Any value but exactly "FALSE", an empty or unset one included, counts as a cancel.
  return variables.GetValue("TAVO_thCancelled") == "FALSE";
}

}  // namespace qov::actions
