#pragma once
// Windows command lines: one text that the started program splits into its arguments by the
// rules of the C run-time (CommandLineToArgvW), and the quoting that survives that split.
//
// Splitting: arguments are separated by blanks and tabs outside double quotes; a double quote
// toggles quoting and is dropped; 2n backslashes before a quote give n backslashes and the quote
// acts, 2n+1 give n backslashes and a literal quote; backslashes elsewhere are literal; inside
// quotes, "" gives a literal quote and ends the quoting. The program name (the first argument)
// follows the simpler rule of the loader: it runs to the next blank outside quotes, quotes are
// dropped and backslashes are never special.

#include <string>
#include <string_view>
#include <vector>

namespace qov::platform {

std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// One argument quoted so that SplitCommandLine gives it back unchanged (not quoted when it needs
// no quotes).
std::string QuoteArgument(std::string_view argument);
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace qov::platform
