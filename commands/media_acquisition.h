#pragma once
// Web media: the "Web Media Block" statement names the archive, its download addresses and its
// password that the following statements' media come from. Stored passwords are kept scrambled
// in the compiled script, one pair of lines a block (name or "offline", stored value) in
// WebMediaBlocks.

#include <string>
#include <string_view>
#include <vector>

namespace qov::engine {

class TScriptRun;

// What "Web Media Block" leaves for the statements after it, and what the retry questions
// changed (run-local).
struct TWebMediaState {
  std::vector<std::string> AcquiredMediaList;  // the download addresses
  std::string ArchivePath;                     // DataFolder + block name + ".7zip"
  std::string ArchivePassword;
  std::string ProxyServer, ProxyPort, ProxyUser, ProxyPassword;
  bool Resume = true;  // a repeated download goes on from the partial file
};

// Process-wide: where this process last fetched media, and the upper-cased paths of archives
// beside the setup that failed to extract (never used again).
extern std::string FetchedMediaFolder;
extern std::vector<std::string> BadLocalArchives;

// Makes sure DataFolder + MediaFolder ("Core\", "OFFLINE\") is there and complete: first
// settles DataFolder in the engine cache (moving what was fetched into an earlier cache root),
// then fetches. 1 when the folder is complete. A failure raises std::runtime_error with the
// message table's text; a failed download may ask the retry question, a failed extraction the
// extraction question (never in silent mode).
int AcquireStatementMedia(const std::string& mediaFolder, TWebMediaState& state);
// The fetch alone: the marker file RevisionCode inside the folder means complete; "OFFLINE\"
// is copied from the media beside the setup; any other folder comes from the web archive (or the
// archive of that name lying at GPOPATH, SFXPATH or EXEDIR). REMOVE true: nothing, 1.
int FetchStatementMedia(const std::string& mediaFolder, TWebMediaState& state);

// The media step of a statement when MediaMode is 2: its media folder of ScriptStatementMedia is
// acquired unless it has none or ABORTEDONERROR holds. A failure is shown (unless silent); then
// with ABORTONERROR the native engine rolls back and the run ends (false), else ABORTEDONERROR :=
// "TRUE" (origin "Weblock Abort") and the statement goes on (true).
bool AcquireMediaOfStatement(TScriptRun& run, int statementIndex);
// The same for a named media folder ("OFFLINE\" before "Apply Changes" runs the package).
bool AcquireMediaFolder(TScriptRun& run, const std::string& mediaFolder);

// The stored value of the block: the line after the first even-positioned line equal to Name
// (case ignored in the user's locale); '' when none.
std::string LookupWebMediaBlock(std::string_view name);

// Each character k is XORed with k mod 256; then each pair of characters is two hexadecimal
// digits, the second the high one, giving one output byte. A pair that is not hexadecimal
// raises EConvertError; a last character without a partner is dropped.
std::string UnscrambleStoredValue(std::string_view stored);

// The inverse, for the setup builder and the tests.
std::string ScrambleStoredValue(std::string_view plain);

}  // namespace qov::engine
