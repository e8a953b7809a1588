#pragma once
// Branches, loops, labels and wizard navigation: the script has no compiled jumps, so the run
// loop moves its program counter over the flat statement list, counting nesting on the way.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/script/script_run.h"

namespace qov::engine {

// The operator codes of "If", "Else If", "While" and "Until".
inline constexpr char kOpEquals = '0';
inline constexpr char kOpContains = '1';
inline constexpr char kOpGreater = '2';
inline constexpr char kOpContainsIgnoringCase = '3';
inline constexpr char kOpEqualsIgnoringCase = '4';
inline constexpr char kOpDefined = '5';
inline constexpr char kOpVersionGreater = '6';

// Kinds of the run's cached scans (TScriptRun::ScanCache).
enum ScanKind : int {
  kScanNextBranch = 0,
  kScanBlockEnd = 1,
  kScanWendForward = 2,
  kScanUntilForward = 3,
  kScanWhileBackward = 4,
  kScanRepeatBackward = 5,
  kScanWizardEnd = 6,
};

// The error text of a block or loop statement whose partner is missing.
std::string MissingMatchText(std::string_view wanted, std::string_view from, int number);

// A script integer: optional leading spaces, an optional sign, then decimal digits, or hex digits
// after "$", "x" or "0x" (any case); false when the text is none or leaves the range of `bits`
// (32 or 64), and then result is unchanged.
bool ParseScriptInteger(std::string_view text, int bits, std::int64_t& result);

// The most digits ParsePlainDecimal reads for a 32-bit and for a 64-bit number: one more could
// leave the range.
inline constexpr std::size_t kPlainInt32Digits = 9;
inline constexpr std::size_t kPlainInt64Digits = 18;

// Only decimal digits, too few to leave the range: most numbers a script holds, read inline.
// False for any other text, which ParseScriptInteger reads.
inline bool ParsePlainDecimal(std::string_view text, std::size_t maxDigits, std::int64_t& result) {
  if (text.empty() || text.size() > maxDigits) return false;
  std::int64_t value = 0;
  for (const char c : text) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  result = value;
  return true;
}

// The same as an optional; nothing when the text is none or leaves the range. Inline: an optional
// returned from a call is written in two parts and read back whole, which stalls the caller.
inline std::optional<std::int32_t> ParseScriptInt32(std::string_view text) {
  std::int64_t value = 0;
  if (!ParsePlainDecimal(text, kPlainInt32Digits, value) && !ParseScriptInteger(text, 32, value)) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}
inline std::optional<std::int64_t> ParseScriptInt64(std::string_view text) {
  std::int64_t value = 0;
  if (!ParsePlainDecimal(text, kPlainInt64Digits, value) && !ParseScriptInteger(text, 64, value)) {
    return std::nullopt;
  }
  return value;
}

// Compares two values of a condition by the operator code (not "5"): as 32-bit numbers when both
// are numbers, else as texts. An unknown code gives false.
bool CompareConditionValues(std::string_view op, std::string_view left, std::string_view right);

// Dotted versions of up to four numbers, a missing part being 0; true only when left is strictly
// greater. A part before a "." that is no number raises EConvertError.
bool IsVersionGreater(std::string_view left, std::string_view right);

// The condition of the statement (parameters variable, operator, value, negate).
bool TestStatementCondition(const TCommandContext& context);

// Step of the loop before the fetch: a pending skip to the next branch or to the block's end
// moves the counter.
void ResolveBlockSkips(TScriptRun& run);

// The fetch inside a wizard loop: steps by the wizard direction to the next active "Display
// Dialog", or leaves the loop on its "End".
void FetchWizardStatement(TScriptRun& run);

}  // namespace qov::engine
