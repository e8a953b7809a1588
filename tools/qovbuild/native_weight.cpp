/*
 * Sums a progress weight for the native engine over the script's enabled commands. Each command
 * that FindNativeAction knows adds its row's Weight. A command whose index NativeCommandHeaders
 * ties to a file group also adds the summed sizes of that group's files. GroupBytes walks
 * NativeFileTable once and totals each group's bytes through the caller's size callback.
 */
#include "tools/qovbuild/native_weight.h"

#include <map>
#include <string_view>

#include "actions/native/native_action.h"
#include "actions/native/native_actions.h"

namespace qov::tools {
namespace {

// The bytes of each group of the file table.
std::map<std::string, std::int64_t, std::less<>> GroupBytes(const engine::TCompiledScript& script,
                                                            const TGroupFileSize& fileSize) {
  std::map<std::string, std::int64_t, std::less<>> bytes;
  const engine::THashedStringList& table = script.NativeFileTable;
  std::string group;
  for (std::size_t i = 0; i + 1 < table.Count(); i += 2) {
    // The table is name/value pairs. A pair whose value is kNewHeader opens a group named by its
    // name, and the pairs after it count toward that group up to the next header. Files before any
    // header fall under the empty name.
    if (table[i + 1] == engine::kNewHeader) {
      group = std::string(table[i]);
      // Creates the entry at 0, so an empty group is still found.
      bytes[group];
    } else {
      bytes[group] += static_cast<std::int64_t>(fileSize(std::string(table[i])));
    }
  }
  return bytes;
}

}  // namespace

std::int64_t NativeTotalWeightOf(const engine::TCompiledScript& script,
                                 const TGroupFileSize& fileSize) {
  std::map<std::size_t, std::string_view> groupOf;
  const engine::THashedStringList& headers = script.NativeCommandHeaders;
  for (std::size_t i = 0; i + 1 < headers.Count(); i += 2) {
    // Pairs are a group id, then a command index. A later pair naming the same index replaces the
    // earlier one.
    groupOf[std::stoul(std::string(headers[i + 1]))] = headers[i];
  }
  const auto bytes = GroupBytes(script, fileSize);
  std::int64_t total = 0;
  for (std::size_t index = 0; index < script.ScriptCommands.Count(); ++index) {
    if (script.ScriptFlags[index] == engine::kDisabledFlag) continue;
    const actions::TNativeActionRow* row = actions::FindNativeAction(script.ScriptCommands[index]);
    if (row == nullptr) continue;
    total += row->Weight;
    // A group's bytes are added only when the command itself counted, once per command tied to it.
    if (const auto group = groupOf.find(index); group != groupOf.end()) {
      if (const auto found = bytes.find(group->second); found != bytes.end()) {
        total += found->second;
      }
    }
  }
  return total;
}

}  // namespace qov::tools
