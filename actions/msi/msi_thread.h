#pragma once
// TMSIThread: one installer phase on a worker thread. It prepares the package and the machine,
// writes the variable hand-off file, opens the installer's log in the trace log, registers the
// external user-interface handler and installs, advertises, repairs or removes the product (or
// applies a patch) through the installer service, leaving the outcome in MsiPhaseState. Its last
// step sets TAVO_thFinished on the main thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "actions/msi/msi_phase.h"

namespace qov::actions {

class TMSIThread {
 public:
  TMSIThread() = default;
  ~TMSIThread();
  TMSIThread(const TMSIThread&) = delete;
  TMSIThread& operator=(const TMSIThread&) = delete;

  void Start();
  void WaitFor();
  bool Finished() const { return finished_.load(); }
  // Only recorded: a cancel reaches the installer through the user-interface handler's answer.
  void Terminate() { terminated_.store(true); }
  void Execute();

 private:
  void RunPhase(TMsiPhaseState& state);

  std::atomic<bool> finished_{false};
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

// The roads of the installer call.
enum class TMsiRoad { Patch, Install, Maintenance, Remove };

struct TMsiCommandLineInput {
  TMsiRoad Road = TMsiRoad::Install;
  bool Advertise = false;
  bool AdvertisedInstall = false;  // maintenance of a product installed by advertisement
  bool AllUsers = false;           // ALLUSERS is "TRUE"
  bool DisableRollback = false;
  bool DisableRestartManager = false;
  bool SourceQuoted = false;
  std::string TargetDir, SourceFolder, DataFolder, MediaFolder, SourceList;
};
// The command line of the installer call.
std::string BuildMsiCommandLine(const TMsiCommandLineInput& input);

// The system's text for an installer result, trailing blanks, line breaks and periods removed;
// empty when the system has none.
std::string FormatInstallerError(int code);
// The failure text when the installer gave no text of its own: its last error message, else
// "General setup failure"; a period that is the text's only one and its last character goes.
std::string PhaseErrorText(const std::string& lastInstallerMessage);
// "C:\Cache\Rev\" -> "\Cache\": the data folder's parent without its drive part.
std::string MediaFolderOf(const std::string& dataFolder);
// For 1618: the next busy text ("." "..." cycling) and whether to stop retrying.
std::string NextBusyDots(const std::string& dots);

// Puts the package's folders at the head of the product's source list keys (a removal whose
// cached sources moved).
void RepairSourceList(const std::string& productCode, const std::string& packageFolder,
                      const std::string& dataFolder, const std::string& mediaFolder);
void RemoveStaleTempPackages(const std::string& productCode);

}  // namespace qov::actions
