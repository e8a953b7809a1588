/*
 * Keeps the engine's numbered messages in one process-wide table. Built-in English defaults fill
 * it on first read or on reset, and a language file replaces it whole with the block for the
 * current locale. Reads take a shared lock and writes an exclusive one, so each message read comes
 * wholly from the old table or the new one. The wizard caption title is kept under its own mutex,
 * and language names and LCIDs are mapped through a fixed table that falls back to English, 1033.
 */
#include "engine/messages/engine_messages.h"

#include <array>
#include <fstream>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "platform/prefix/prefix.h"
#include "platform/profile/os_profile.h"
#include "platform/text/text.h"

namespace qov::engine {

std::atomic<bool> CaptionTitleOnly{false};
std::atomic<bool> WorkerBusy{false};

namespace {

struct DefaultMessage {
  int line;
  std::string_view text;
};

// Each entry gives the default of one line number; a message line without an entry defaults to ''.
constexpr DefaultMessage kDefaultMessages[] = {
    {kMsgCommonControlsUpdate,
     "Please install the common controls update from Microsoft before attempting to install "
     "this product."},
    {kMsgSetupResourceNotFound, "Setup resource not found"},
    {kMsgSetupResourceDecompressionFailure, "Setup resource decompression failure"},
    {kMsgSetupDatabaseNotFound, "Setup database not found"},
    {kMsgRuntimeErrorInInstall, "Runtime error in install: "},
    {kMsgBytes, "bytes"},
    {kMsgKB, "KB"},
    {kMsgMB, "MB"},
    {kMsgGetUndefinedVariable, "Attempting to get value of undefined variable "},
    {kMsgSetUndefinedVariable, "Attempting to set value of undefined variable "},
    {kMsgCopying, "Copying: "},
    {kMsgUnableToCopyData, "Unable to copy installation data to local folders"},
    {kMsgDownloadingWebMedia, "Downloading Web Media: "},
    {kMsgUnableToDownloadData, "Unable to download installation data from the web"},
    {kMsgExtractingWebMedia, "Extracting Web Media: "},
    {kMsgUnableToExtractData, "Unable to extract installation data downloaded from the web"},
    {kMsgLocateSetupSources, "Please locate your original setup sources to continue operation"},
    {kMsgSetupSourcesNotFound,
     "Original setup sources required to complete operation, sources not found"},
    {kMsgGeneralSetupFailure, "General setup failure"},
    {kMsgRuntimeErrorInScript, "Runtime error in setup script:"},
    {kMsgPercentComplete, "% complete"},
    {kMsgBytesReceived, "bytes received"},
    {kMsgWizardTitle, "Sorvanta Wizard"},
    {kMsgPreparingWizard,
     "Sorvanta is preparing the Sorvanta Wizard which will install this application. Please "
     "wait."},
    {kMsgRetryDownloadCaption, "Retry Download?"},
    {kMsgRetryDownloadQuestion,
     "Downloading of installation data from the web has failed. Would you like to try again?"},
    {kMsgProxyInformation, " Proxy Information (optional) "},
    {kMsgProxyServer, "Proxy &Server:"},
    {kMsgProxyPort, "Proxy &Port:"},
    {kMsgDownloadResumeNote,
     "If you choose No, setup will exit. However, you will be able to resume your download from "
     "where it left off when you re-run setup."},
    {kMsgYes, "&Yes"},
    {kMsgNo, "&No"},
    {kMsgRetryExtractionCaption, "Retry Extraction?"},
    {kMsgRetryExtractionQuestion,
     "Extraction of installation data downloaded from the web has failed. What would you like "
     "to do?"},
    {kMsgDownloadFreshCopy, "&Download a fresh copy of the installation data."},
    {kMsgExtractAgain, "Try to &extract the existing download data again."},
    {kMsgExtractionCancelNote,
     "If you choose Cancel, setup will exit. Your existing download data will be preserved."},
    {kMsgOK, "&OK"},
    {kMsgCancel, "&Cancel"},
    {kMsgConfirmCancel, "Are you sure you want to cancel?"},
    {kMsgProxyUser, "Proxy &User:"},
    {kMsgProxyPassword, "Proxy Pass&word:"},
    {kMsgFatalError, "Fatal Error"},
    {kMsgError, "Error"},
    {kMsgWarning, "Warning"},
    {kMsgMessage, "Message"},
    {kMsgFilesInUse, "Files in Use"},
    {kMsgOutOfDiskSpace, "Out of Disk Space"},
    {kMsgDownloadFailedConnection,
     "Downloading of installation data from the web has failed. Please make sure you are "
     "connected to the Internet."},
    {kMsgWouldYouLike, "Would you like to:"},
    {kMsgResumeDownload, "Try to &resume the broken download?"},
    {kMsgDownloadNewCopy, "Download a &new copy of the data instead?"},
    {kMsgDownloadCancelNote,
     "If you choose Cancel, setup will exit. However, you will be able to resume your download "
     "from where it left off when you re-run setup."},
    {kMsgStatusEmpty, ""},
    {kMsgStatusLocatingResource, "Locating resource"},
    {kMsgStatusConnecting, "Connecting to"},
    {kMsgStatusRedirecting, "Redirecting to"},
    {kMsgStatusBeginningTransfer, "Beginning data transfer"},
    {kMsgStatusTransferring, "Transferring data"},
    {kMsgStatusFinishingTransfer, "Finishing data transfer"},
    {kMsgStatusBeginningComponentDownload, "Beginning component download"},
    {kMsgStatusInstallingComponents, "Installing components"},
    {kMsgStatusFinishingComponentDownload, "Finishing component download"},
    {kMsgStatusResumingDownload, "Resuming broken download"},
    {kMsgStatusRequestingData, "Requesting data"},
    {kMsgStatusClassIdAvailable, "CLASSID available"},
    {kMsgStatusDataRecognized, "Download data recognized"},
    {kMsgStatusSavingInformation, "Saving download information"},
    {kMsgStatusBeginningSync, "Beginning synchronous operation"},
    {kMsgStatusFinishingSync, "Finishing synchronous operation"},
    {kMsgStatusBeginningUpload, "Beginning data upload"},
    {kMsgStatusUploading, "Uploading data"},
    {kMsgStatusFinishingUpload, "Finishing data upload"},
    {kMsgStatusProtocolClassId, "Protocol CLASSID"},
    {kMsgStatusEncoding, "Encoding"},
    {kMsgStatusDataVerified, "Download data recognized and verified"},
    {kMsgStatusClassInstallLocation, "Class install location"},
    {kMsgStatusDecoding, "Decoding"},
    {kMsgStatusLoadingHandler, "Loading data handler"},
    {kMsgStatusContentDisposition, "Content disposition attach"},
    {kMsgStatusDataFiltered, "Download data filtered"},
    {kMsgStatusClsidCanInstantiate, "CLSID can instantiate"},
    {kMsgStatusComUnavailable, "COM services unavailable"},
    {kMsgStatusDirectBind, "Direct bind"},
    {kMsgStatusUnrecognizedData, "Unrecognized download data"},
    {kMsgStatusDetectingProxy, "Detecting proxy information"},
    {kMsgStatusAcceptRanges, "Accept ranges"},
    {kMsgPendingOperations,
     "A previously executed setup still has pending operations on the system. Please restart "
     "your computer before attempting to install this product."},
    {kMsgSelectLanguageCaption, "Select Setup Language"},
    {kMsgSelectLanguagePrompt, "Please select the language to use during the installation:"},
    {kMsgFlashUnavailable, "Unable to play Flash movie"},
    {kMsgFeatureWillBeInstalled, "Will be &installed on local hard drive"},
    {kMsgEntireFeatureInstalled, "&Entire feature will be installed on local hard drive"},
    {kMsgEntireFeatureUnavailable, "Entire feature will be &unavailable"},
    {kMsgSetupCancelled, "Setup cancelled"},
    {kMsgTryAgain, "Would you like to try again?"},
    {kMsgUnableToCreateShortcut, "Unable to create shortcut"},
    {kMsgOldFileDate, "Old file date: "},
    {kMsgOldFileVersion, "Old file version: "},
    {kMsgNewFileDate, "New file date: "},
    {kMsgNewFileVersion, "New file version: "},
    {kMsgOverwrite, "Overwrite"},
    {kMsgOverwriteQuestion, "Would you like to overwrite this file?"},
    {kMsgUnknownDate, "<unknown date>"},
    {kMsgNoVersionInformation, "<no version information>"},
};
// The assert ties the table to 105 entries, so adding or dropping one means changing the count
// too.
static_assert(std::size(kDefaultMessages) == 105);

struct Language {
  std::string_view name;
  std::uint32_t lcid;
};

// Names are compared case-insensitively in ASCII, and LcidToLanguageName returns the first entry
// with a given LCID.
constexpr Language kLanguages[] = {
    {"Arabic", 1025},
    {"Catalan", 1027},
    {"Chinese (Taiwan)", 1028},
    {"Chinese (PRC)", 2052},
    {"Czech", 1029},
    {"Danish", 1030},
    {"German", 1031},
    {"Greek", 1032},
    {"English", 1033},
    {"Spanish", 3082},
    {"Estonian", 1061},
    {"Finnish", 1035},
    {"French", 1036},
    {"Hebrew", 1037},
    {"Hungarian", 1038},
    {"Latvian", 1062},
    {"Italian", 1040},
    {"Dutch", 1043},
    {"Japanese", 1041},
    {"Thai", 1054},
    {"Korean", 1042},
    {"Slovenian", 1060},
    {"Lithuanian", 1063},
    {"Basque", 1069},
    {"Norwegian", 1044},
    {"Polish", 1045},
    {"Portugese (Brazil)", 1046},
    {"Portugese (Portugal)", 2070},
    {"Romanian", 1048},
    {"Russian", 1049},
    {"Croatian", 1050},
    {"Slovak", 1051},
    {"Swedish", 1053},
    {"Turkish", 1055},
    {"Vietnamese", 1066},
};

// The English language name the system gives a locale (LOCALE_SENGLANGUAGE), by primary
// language; only languages whose name can match a known one are needed, every other locale ends
// as "English" anyway. Sublanguages Windows names differently ("Serbian") stay out.
struct PrimaryLanguage {
  std::uint32_t primary;
  std::string_view name;
};

// Keyed by primary language ID, the low 10 bits of an LCID.
constexpr PrimaryLanguage kPrimaryLanguages[] = {
    {0x01, "Arabic"},     {0x03, "Catalan"},  {0x05, "Czech"},    {0x06, "Danish"},
    {0x07, "German"},     {0x08, "Greek"},    {0x09, "English"},  {0x0A, "Spanish"},
    {0x0B, "Finnish"},    {0x0C, "French"},   {0x0D, "Hebrew"},   {0x0E, "Hungarian"},
    {0x10, "Italian"},    {0x11, "Japanese"}, {0x12, "Korean"},   {0x13, "Dutch"},
    {0x14, "Norwegian"},  {0x15, "Polish"},   {0x18, "Romanian"}, {0x19, "Russian"},
    {0x1B, "Slovak"},     {0x1D, "Swedish"},  {0x1E, "Thai"},     {0x1F, "Turkish"},
    {0x24, "Slovenian"},  {0x25, "Estonian"}, {0x26, "Latvian"},  {0x27, "Lithuanian"},
    {0x2A, "Vietnamese"}, {0x2D, "Basque"},
};

constexpr std::uint32_t kEnglishLcid = 1033;

// A line outside 1 to kMessageBlockLines, or in the unused range, is no message and reads as ''.
bool IsMessageLine(int line) {
  return line >= 1 && line <= kMessageBlockLines &&
         (line < kFirstUnusedMessageLine || line > kLastUnusedMessageLine);
}

std::shared_mutex messagesMutex;
std::array<std::string, kMessageBlockLines + 1> messages;  // by line; [0] unused
bool messagesReady = false;                                // guarded by messagesMutex

// Clearing every line first keeps text from a loaded language off the lines without a default. The
// caller must hold messagesMutex exclusively.
void FillDefaults() {
  for (auto& text : messages) text.clear();
  for (const auto& message : kDefaultMessages) messages[message.line] = message.text;
  messagesReady = true;
}

std::mutex captionMutex;
std::string captionTitle;

// Reads the language file's lines the way a text file is read: a line ends at CR LF, LF or CR;
// past the end every line is empty.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : bytes_(bytes) {}

  bool AtEnd() const { return pos_ >= bytes_.size(); }

  // CR LF counts as one break, and so does a lone CR or LF: "a\r\nb\rc\n" gives "a", "b" and "c",
  // then '' at the end.
  std::string_view Next() {
    if (AtEnd()) return {};
    const std::size_t start = pos_;
    while (pos_ < bytes_.size() && bytes_[pos_] != '\r' && bytes_[pos_] != '\n') ++pos_;
    const std::string_view line = bytes_.substr(start, pos_ - start);
    if (pos_ < bytes_.size() && bytes_[pos_] == '\r') ++pos_;
    if (pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
    return line;
  }

  // Only line breaks are left: a file that ends with blank lines has no further block.
  bool OnlyLineBreaksLeft() const {
    // Example: trailing "\r\n\r\n" after the last block gives true, so LoadLanguageText does not
    // read an empty name line and a block of empty messages.
    return bytes_.find_first_not_of("\r\n", pos_) == std::string_view::npos;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

void ReadMessageBlock(LineReader& reader, std::array<std::string, kMessageBlockLines + 1>& out) {
  // Exactly kMessageBlockLines lines are consumed, unused ones included, so the next block's name
  // line stays in place; lines past the end read '' and leave those messages empty.
  for (int line = 1; line <= kMessageBlockLines; ++line) {
    const std::string_view text = reader.Next();
    if (IsMessageLine(line)) out[line] = platform::AnsiToUtf8(text);
  }
}

}  // namespace

std::string_view DefaultEngineMessage(int line) {
  // Linear search; a line without a default gives '', the same as an unused line.
  for (const auto& message : kDefaultMessages) {
    if (message.line == line) return message.text;
  }
  return {};
}

std::string EngineMessages(int line) {
  if (!IsMessageLine(line)) return {};
  {
    // Fast path under the shared lock. Otherwise the exclusive lock is taken and readiness checked
    // again, as another thread may have filled the table between the two locks. The message is
    // returned as a copy.
    std::shared_lock lock(messagesMutex);
    if (messagesReady) return messages[line];
  }
  std::unique_lock lock(messagesMutex);
  if (!messagesReady) FillDefaults();
  return messages[line];
}

void ResetEngineMessages() {
  // Discards any loaded language and goes back to the built-in text.
  std::unique_lock lock(messagesMutex);
  FillDefaults();
}

// The first block, the default language, is always read. Each following block is a name line and a
// block, each overwriting `loaded`, and reading stops after the block whose name matches the
// locale's. With blocks default, "French", "German" and a German locale, German is kept; with a
// Japanese locale German's text also remains, as the last block read.
void LoadLanguageText(std::string_view ansiBytes, std::uint32_t localeLanguageId) {
  std::array<std::string, kMessageBlockLines + 1> loaded;
  LineReader reader(ansiBytes);
  ReadMessageBlock(reader, loaded);
  // Upper-casing both sides in ASCII makes the name compare case-insensitive.
  const std::string wanted = platform::AsciiUpper(LcidToLanguageName(localeLanguageId));
  while (!reader.AtEnd() && !reader.OnlyLineBreaksLeft()) {
    const std::string name = platform::AsciiUpper(platform::AnsiToUtf8(reader.Next()));
    ReadMessageBlock(reader, loaded);
    if (name == wanted) break;
  }
  // The lock is held only for the move, so readers are not blocked while the file is parsed.
  std::unique_lock lock(messagesMutex);
  messages = std::move(loaded);
  messagesReady = true;
}

bool LoadLanguageFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A file that cannot be opened, or a failed read, counts as unread.
  const bool read = in.is_open() && !in.bad();
  // An unreadable file reads as a file without lines: every message becomes empty.
  LoadLanguageText(read ? bytes : std::string(), GetLocaleLanguageId(true, false));
  // The result only reports the read; the messages are replaced either way.
  return read;
}

void SetCaptionTitle(std::string title) {
  std::lock_guard lock(captionMutex);
  captionTitle = std::move(title);
}

std::string CaptionTitle() {
  std::lock_guard lock(captionMutex);
  return captionTitle;
}

std::string GetWizardCaption() {
  // With CaptionTitleOnly the title is the whole caption, even when ''. Otherwise the caption is
  // the product name and wizard word, after the title and separator when there is a title.
  const std::string title = CaptionTitle();
  if (CaptionTitleOnly.load()) return title;
  std::string caption(kProductName);
  caption += kWizardWord;
  if (title.empty()) return caption;
  return title + std::string(kCaptionSeparator) + caption;
}

std::string GetWizardCaptionSuffix() {
  // The part GetWizardCaption adds after a non-empty title.
  return std::string(kCaptionSeparator) + std::string(kProductName) + std::string(kWizardWord);
}

std::string LanguageNameToLcid(std::string_view name) {
  const std::string upper = platform::AsciiUpper(name);
  for (const auto& language : kLanguages) {
    if (platform::AsciiUpper(language.name) == upper) return std::to_string(language.lcid);
  }
  // A name not in the table, '' included, gives "1033".
  return std::to_string(kEnglishLcid);
}

std::string LcidToLanguageName(std::uint32_t lcid) {
  for (const auto& language : kLanguages) {
    if (language.lcid == lcid) return std::string(language.name);
  }
  // Outside the table: the locale's English language name, mapped back through the table.
  const std::uint32_t primary = lcid & 0x3FF;
  // Bits 10 to 15 of the LCID.
  const std::uint32_t sublanguage = (lcid >> 10) & 0x3F;
  std::string_view localeName;
  for (const auto& language : kPrimaryLanguages) {
    if (language.primary == primary) localeName = language.name;
  }
  // Croatian shares its primary language with Serbian and Bosnian; only Croatia and Bosnia's
  // Croatian locales are named "Croatian".
  if (primary == 0x1A && (sublanguage == 1 || sublanguage == 4)) localeName = "Croatian";
  // LanguageNameToLcid always returns decimal digits, so stoul cannot fail here.
  const auto mapped = static_cast<std::uint32_t>(std::stoul(LanguageNameToLcid(localeName)));
  for (const auto& language : kLanguages) {
    if (language.lcid == mapped) return std::string(language.name);
  }
  return "English";
}

// Both parameters are ignored; the ID is the language of the current OS profile. Any
// std::exception gives 0, which LcidToLanguageName turns into "English" because 0 is neither in
// kLanguages nor a listed primary language.
std::uint32_t GetLocaleLanguageId(bool /*userLocale*/, bool /*defaultLanguage*/) {
  try {
    return platform::CurrentOsProfile(platform::MachineRegistry(),
                                      platform::Prefix::Current().UserName())
        .LanguageId();
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace qov::engine
