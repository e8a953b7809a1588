/*
 * Sets the frame's Caption in the form model to the engine's Flash-unavailable message; the movie
 * file is ignored.
 */
#include "wizard/controls/FlashFrame.h"

#include "engine/messages/engine_messages.h"

namespace qov::wizard {

void LoadMovie(TFormModel& model, TDialogComponent& frame, std::string_view) {
  model.SetValue(frame, "Caption",
                 TFormValue::String(engine::EngineMessages(engine::kMsgFlashUnavailable)));
}

}  // namespace qov::wizard
