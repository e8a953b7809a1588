#include "actions/system/pin_requests.h"

#include <string_view>

#include "platform/text/text.h"

namespace qov::actions {
namespace {

struct TPinRequest {
  std::string Shortcut;
  std::string Marks;  // only "7", "X" and "8"
  std::string Target;
};

TPinRequest ParsePinRequest(std::string_view text) {
  TPinRequest request;
  const std::size_t first = text.find('|');
  request.Shortcut = std::string(text.substr(0, first));
  if (first == std::string_view::npos) return request;
  const std::size_t second = text.find('|', first + 1);
  for (const char mark : text.substr(first + 1, second - first - 1)) {
    if (mark == '7' || mark == 'X' || mark == '8') request.Marks += mark;
  }
  if (second != std::string_view::npos) request.Target = std::string(text.substr(second + 1));
  return request;
}

std::vector<TPinRequest> ParsePinRequests(const std::vector<std::string>& lines) {
  std::vector<TPinRequest> requests;
  for (const std::string& line : lines) requests.push_back(ParsePinRequest(line));
  return requests;
}

// The marks of `request` that no request of `others` for the same shortcut holds.
std::string MarksNotIn(const TPinRequest& request, const std::vector<TPinRequest>& others) {
  std::string marks = request.Marks;
  for (const TPinRequest& other : others) {
    if (!platform::EqualsTextIgnoringCase(other.Shortcut, request.Shortcut)) continue;
    std::erase_if(marks, [&](char mark) { return other.Marks.find(mark) != std::string::npos; });
  }
  return marks;
}

void Apply(const TPinRequest& request, const std::string& marks, bool pin,
           const TPinProgress& progress) {
  if (marks.empty()) return;
  std::string result;  // not used: a pin that cannot be made leaves the shortcut as it is
  PinShortcut(request.Shortcut, request.Target, marks.find('7') != std::string::npos,
              marks.find('X') != std::string::npos, marks.find('8') != std::string::npos, pin,
              progress, result);
}

}  // namespace

void ApplyShortcutAppIds(const std::vector<std::string>& pairs) {
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    SetShortcutAppUserModelId(pairs[i], pairs[i + 1]);
  }
}

void ApplyExcludeFromNewInstall(const std::vector<std::string>& shortcuts) {
  for (const std::string& shortcut : shortcuts) ExcludeShortcutFromNewInstall(shortcut);
}

void ProcessPinRequests(bool pin, const std::vector<std::string>& previous,
                        const std::vector<std::string>& current, const TPinProgress& progress) {
  const std::vector<TPinRequest> old = ParsePinRequests(previous);
  if (!pin) {
    for (const TPinRequest& request : old) Apply(request, request.Marks, false, progress);
    return;
  }
  // Both passes compare with the other list's full marks: a pin that the installed version
  // made and this run asks for again is neither made twice nor taken away.
  const std::vector<TPinRequest> now = ParsePinRequests(current);
  for (const TPinRequest& request : now) Apply(request, MarksNotIn(request, old), true, progress);
  for (const TPinRequest& request : old) Apply(request, MarksNotIn(request, now), false, progress);
}

}  // namespace qov::actions
