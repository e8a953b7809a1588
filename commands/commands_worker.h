#pragma once
// Decisions of the worker commands ("Run Program", "Run Program As", "Extract 7Zip Archive",
// "Find All Files") that tests call directly, and the plug-in road of the run loop.

#include <string>
#include <vector>

namespace qov::engine {

class TScriptRun;
struct TStatementView;

// The run loop's road for a command that a plug-in library serves: the library (SUPPORTDIR +
// the file name of parameter 2, or the statement's media folder + parameter 2) is called on a
// worker thread with every variable and parameter 1, and the variables it returns replace the
// store. A missing library skips the statement; an empty result raises "General setup failure"
// when ABORTONERROR holds, else leaves the variables alone; a cancel follows the worker
// commands' convention. The plug-in is watched from its start: silent for one watchdog interval
// it is told to stop, after another its process is ended. A process that died (a signal, an
// exit before it answered, the watchdog) is traced with the reason, gives an empty result, and
// sets ABORTEDONERROR when ABORTONERROR does not hold.
void RunPluginStatement(TScriptRun& run, const TStatementView& statement);

// The found paths joined by "|": an item holding a character of code 32 or below, a double quote
// or "|" is enclosed in double quotes with its quotes doubled; one empty item gives two double
// quotes; no items give ''.
std::string JoinFoundPaths(const std::vector<std::string>& paths);

}  // namespace qov::engine
