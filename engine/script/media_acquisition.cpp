#include "engine/script/media_acquisition.h"

#include "engine/script/command_spec.h"
#include "engine/script/mscriptexec.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/script/script_services.h"
#include "engine/script/validation.h"
#include "engine/vars/hash_table.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The name is checked in its file-name part (after the last "\" or ":"); when both checks fail
// the missing URL is the one reported.
bool CheckWebMediaBlock(TCheckContext& context) {
  const std::string& name = context.Param(1);
  if (!name.empty() && context.Param(2).empty()) {
    return context.Fail(std::string(kMsgWebMediaUrl));
  }
  const std::size_t folder = name.find_last_of("\\:");
  const std::string_view fileName = folder == std::string::npos
                                        ? std::string_view(name)
                                        : std::string_view(name).substr(folder + 1);
  if (fileName.find_first_of("\\/:*?\"<>|") != std::string_view::npos) {
    return context.Fail(std::string(kMsgWebMediaName));
  }
  return true;
}

void DoWebMediaBlock(TCommandContext& context) {
  TWebMediaState& state = context.State<TWebMediaState>();
  state.AcquiredMediaList.clear();
  const std::string urls = context.Expanded(2);
  std::size_t start = 0;
  while (start < urls.size()) {
    std::size_t end = urls.find_first_of("\r\n", start);
    if (end == std::string::npos) end = urls.size();
    state.AcquiredMediaList.push_back(urls.substr(start, end - start));
    start = end + (end + 1 < urls.size() && urls[end] == '\r' && urls[end + 1] == '\n' ? 2 : 1);
  }
  state.ArchivePath = DataFolder + context.Param(1) + ".7zip";
  std::string stored = LookupWebMediaBlock(context.Param(1));
  if (stored.empty()) stored = LookupWebMediaBlock("offline");
  state.ArchivePassword = UnscrambleStoredValue(stored);
}

const TCommandSpec kMediaCommands[] = {
    {.Name = "Web Media Block",
     .Params = {{"archive name", kParamText, kParamChecked}, {"download URLs"}},
     .Run = DoWebMediaBlock,
     .Check = CheckWebMediaBlock},
};

}  // namespace

std::string LookupWebMediaBlock(std::string_view name) {
  for (std::size_t i = 0; i + 1 < WebMediaBlocks.Count(); i += 2) {
    if (platform::CompareTextIgnoringCase(WebMediaBlocks[i], name) == 0)
      return WebMediaBlocks[i + 1];
  }
  return "";
}

std::string UnscrambleStoredValue(std::string_view stored) {
  std::string plain;
  for (std::size_t k = 0; k + 1 < stored.size(); k += 2) {
    const int low = HexValue(static_cast<char>(stored[k] ^ static_cast<char>(k % 256)));
    const int high = HexValue(static_cast<char>(stored[k + 1] ^ static_cast<char>((k + 1) % 256)));
    if (low < 0 || high < 0) throw EConvertError(NotAnIntegerText(stored.substr(k, 2)));
    plain += static_cast<char>(high << 4 | low);
  }
  return plain;
}

std::string ScrambleStoredValue(std::string_view plain) {
  std::string stored;
  for (const char c : plain) {
    const auto byte = static_cast<unsigned char>(c);
    stored += kHexDigits[byte & 15];
    stored += kHexDigits[byte >> 4];
  }
  for (std::size_t k = 0; k < stored.size(); ++k)
    stored[k] = static_cast<char>(stored[k] ^ (k % 256));
  return stored;
}

std::span<const TCommandSpec> MediaCommands() { return kMediaCommands; }

}  // namespace qov::engine
