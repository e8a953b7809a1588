#pragma once
// The registry family of native actions: "Write Registry", and the undo of what it records.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "actions/native/native_action.h"
#include "platform/registry/registry.h"

namespace qov::actions {

std::span<const TNativeActionRow> RegistryActionRows();
std::span<const TNativeUndoRow> RegistryUndoRows();

// The undo entry of a write of one value, recorded ahead of it: the old type and bytes of a value
// that is there, else the value's deletion with the key levels the write will make. With
// `written` (what the write stores) the undo touches the value only while it still holds that,
// and an old value that another product wrote comes back only while that product is listed.
void RecordRegistryWriteUndo(TNativeActionContext& context, std::uint32_t root,
                             const std::string& key, const std::string& name,
                             const platform::RegValue* written = nullptr);
// The undo entry of a new value about to be written into a record that several products keep
// keys in: its undo deletes it while it holds `written`, then each level of its key below the
// first that is empty then, whoever made it.
void RecordRecordValueUndo(TNativeActionContext& context, std::uint32_t root,
                           const std::string& key, const std::string& name,
                           const platform::RegValue& written);
// What a removal keeps of a value before an undo changes it, given what the undo leaves there
// (none: not there): the value comes back as it is now while it holds that (TNativeUndoRow::Keep).
// Throws when the value cannot be read.
void KeepRegistryValueLeaving(TNativeActionContext& context, std::uint32_t root,
                              const std::string& key, const std::string& name,
                              const std::optional<platform::RegValue>& left);
// What a removal keeps of a key and all below it (in the registry view `view`): the key comes
// back as it is now, or goes when it is not there now.
void KeepRegistryTree(TNativeActionContext& context, platform::RegRoot root, const std::string& key,
                      std::uint32_t view);

// Registry roots as native parameters carry them: "0" HKEY_CLASSES_ROOT, "1" HKEY_CURRENT_USER,
// "2" HKEY_LOCAL_MACHINE, "3" HKEY_USERS; false for any other text.
bool RootFromIndex(std::string_view index, std::uint32_t& root);
// The root handle as undo data keeps it: its signed decimal value (HKLM: "-2147483646").
std::string RootHandleText(std::uint32_t root);
bool RootFromHandleText(std::string_view text, std::uint32_t& root);

}  // namespace qov::actions
