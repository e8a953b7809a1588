#pragma once
// Decisions of the worker commands ("Run Program", "Run Program As", "Extract 7Zip Archive",
// "Find All Files") that tests call directly.

#include <string>
#include <vector>

namespace qov::engine {

// The found paths joined by "|": an item holding a character of code 32 or below, a double quote
// or "|" is enclosed in double quotes with its quotes doubled; one empty item gives two double
// quotes; no items give ''.
std::string JoinFoundPaths(const std::vector<std::string>& paths);

}  // namespace qov::engine
