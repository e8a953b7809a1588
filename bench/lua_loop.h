#pragma once
// The script loop of the interpreter benchmarks written in Lua: its variables are text values in
// a table, so each pass converts as the script commands do. Called with the number of passes, as
// a number or as the text a command line gives.

namespace qov::bench {

inline constexpr const char* kLuaLoop = R"(
local passes = tonumber((...))
local v = {}
v["I"] = "1"
while tonumber(v["I"]) <= passes do
  v["I"] = tostring(tonumber(v["I"]) + 1)
  v["J"] = v["I"]
  if v["J"] == "x" then end
end
return v["I"]
)";

// While I <= N: Mathematics I + 1 -> I; Set Variable J = I; If J = "x" / End; Wend.
inline constexpr int kStatementsPerPass = 6;

}  // namespace qov::bench
