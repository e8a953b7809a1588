#pragma once
// Branches, loops, labels and wizard navigation: the script has no compiled jumps, so the run
// loop moves its program counter over the flat statement list, counting nesting on the way.

#include <cstdint>
#include <optional>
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

// A script integer: optional leading spaces, an optional sign, then decimal digits, or hex digits
// after "$", "x" or "0x" (any case); nothing when the text is none or leaves the 32-bit range.
std::optional<std::int32_t> ParseScriptInt32(std::string_view text);
std::optional<std::int64_t> ParseScriptInt64(std::string_view text);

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
