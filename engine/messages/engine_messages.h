#pragma once
// The engine's own message texts (errors, prompts, captions of the start-up, retry and language
// windows, download status texts, units of sizes), with English defaults built in and replaced by
// a language file. A message is named by the line of a language-file block that fills it; lines
// 91 to 111 of a block carry nothing the engine uses.
//
// Language file: ANSI (Windows-1252) text lines ended by CR LF, in blocks of 126 lines. Block 0 is
// the first 126 lines; every further block is one line with the language's English name (as
// LcidToLanguageName spells it, case ignored) followed by 126 lines. Loading keeps the block named
// after the language of the user's default locale, else the last block of the file.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace qov::engine {

inline constexpr int kMessageBlockLines = 126;
inline constexpr int kFirstUnusedMessageLine = 91;
inline constexpr int kLastUnusedMessageLine = 111;

// Message lines by name.
enum EngineMessage : int {
  kMsgCommonControlsUpdate = 1,
  kMsgSetupResourceNotFound = 2,
  kMsgSetupResourceDecompressionFailure = 3,
  kMsgSetupDatabaseNotFound = 4,
  kMsgRuntimeErrorInInstall = 5,
  kMsgBytes = 6,
  kMsgKB = 7,
  kMsgMB = 8,
  kMsgGetUndefinedVariable = 9,
  kMsgSetUndefinedVariable = 10,
  kMsgCopying = 11,
  kMsgUnableToCopyData = 12,
  kMsgDownloadingWebMedia = 13,
  kMsgUnableToDownloadData = 14,
  kMsgExtractingWebMedia = 15,
  kMsgUnableToExtractData = 16,
  kMsgLocateSetupSources = 17,
  kMsgSetupSourcesNotFound = 18,
  kMsgGeneralSetupFailure = 19,
  kMsgRuntimeErrorInScript = 20,
  kMsgPercentComplete = 21,
  kMsgBytesReceived = 22,
  kMsgWizardTitle = 23,
  kMsgPreparingWizard = 24,
  kMsgRetryDownloadCaption = 25,
  kMsgRetryDownloadQuestion = 26,
  kMsgProxyInformation = 27,
  kMsgProxyServer = 28,
  kMsgProxyPort = 29,
  kMsgDownloadResumeNote = 30,
  kMsgYes = 31,
  kMsgNo = 32,
  kMsgRetryExtractionCaption = 33,
  kMsgRetryExtractionQuestion = 34,
  kMsgDownloadFreshCopy = 35,
  kMsgExtractAgain = 36,
  kMsgExtractionCancelNote = 37,
  kMsgOK = 38,
  kMsgCancel = 39,
  kMsgConfirmCancel = 40,
  kMsgProxyUser = 41,
  kMsgProxyPassword = 42,
  kMsgFatalError = 43,
  kMsgError = 44,
  kMsgWarning = 45,
  kMsgMessage = 46,
  kMsgFilesInUse = 47,
  kMsgOutOfDiskSpace = 48,
  kMsgDownloadFailedConnection = 49,
  kMsgWouldYouLike = 50,
  kMsgResumeDownload = 51,
  kMsgDownloadNewCopy = 52,
  kMsgDownloadCancelNote = 53,
  kMsgStatusEmpty = 54,
  kMsgStatusLocatingResource = 55,
  kMsgStatusConnecting = 56,
  kMsgStatusRedirecting = 57,
  kMsgStatusBeginningTransfer = 58,
  kMsgStatusTransferring = 59,
  kMsgStatusFinishingTransfer = 60,
  kMsgStatusBeginningComponentDownload = 61,
  kMsgStatusInstallingComponents = 62,
  kMsgStatusFinishingComponentDownload = 63,
  kMsgStatusResumingDownload = 64,
  kMsgStatusRequestingData = 65,
  kMsgStatusClassIdAvailable = 66,
  kMsgStatusDataRecognized = 67,
  kMsgStatusSavingInformation = 68,
  kMsgStatusBeginningSync = 69,
  kMsgStatusFinishingSync = 70,
  kMsgStatusBeginningUpload = 71,
  kMsgStatusUploading = 72,
  kMsgStatusFinishingUpload = 73,
  kMsgStatusProtocolClassId = 74,
  kMsgStatusEncoding = 75,
  kMsgStatusDataVerified = 76,
  kMsgStatusClassInstallLocation = 77,
  kMsgStatusDecoding = 78,
  kMsgStatusLoadingHandler = 79,
  kMsgStatusContentDisposition = 80,
  kMsgStatusDataFiltered = 81,
  kMsgStatusClsidCanInstantiate = 82,
  kMsgStatusComUnavailable = 83,
  kMsgStatusDirectBind = 84,
  kMsgStatusUnrecognizedData = 85,
  kMsgStatusDetectingProxy = 86,
  kMsgStatusAcceptRanges = 87,
  kMsgPendingOperations = 88,
  kMsgSelectLanguageCaption = 89,
  kMsgSelectLanguagePrompt = 90,
  kMsgFlashUnavailable = 112,
  kMsgFeatureWillBeInstalled = 113,
  kMsgEntireFeatureInstalled = 114,
  kMsgEntireFeatureUnavailable = 115,
  kMsgSetupCancelled = 116,
  kMsgTryAgain = 117,
  kMsgUnableToCreateShortcut = 118,
  kMsgOldFileDate = 119,
  kMsgOldFileVersion = 120,
  kMsgNewFileDate = 121,
  kMsgNewFileVersion = 122,
  kMsgOverwrite = 123,
  kMsgOverwriteQuestion = 124,
  kMsgUnknownDate = 125,
  kMsgNoVersionInformation = 126,
};

// The built-in English text of a message line; "" for lines 91 to 111 and out-of-range lines.
std::string_view DefaultEngineMessage(int line);

// The current text of a message line (a copy: workers read while the main thread may load a
// language); "" for lines 91 to 111 and out-of-range lines.
std::string EngineMessages(int line);

// Puts the built-in English texts back (a fresh start; tests).
void ResetEngineMessages();

// Loads the language file at the host path (ANSI text). A file that cannot be read empties every
// message, as a file without lines would, and gives false.
bool LoadLanguageFile(const std::string& path);

// The same for the file's bytes, with the locale's language id given: block 0 first, then the
// further blocks until one is named after the locale's language.
void LoadLanguageText(std::string_view ansiBytes, std::uint32_t localeLanguageId);

// "Sorvanta" and the resource string " Wizard"; the dialog-caption suffix is " - " + both.
inline constexpr std::string_view kProductName = "Sorvanta";
inline constexpr std::string_view kWizardWord = " Wizard";
inline constexpr std::string_view kCaptionSeparator = " - ";

// CaptionTitle: the script's TITLE, empty at start. CaptionTitleOnly: TAVOLOGO is "TRUE".
void SetCaptionTitle(std::string title);
std::string CaptionTitle();
extern std::atomic<bool> CaptionTitleOnly;

// True while an engine phase or a progress refresh runs; the dialogs' progress timers refresh
// only then.
extern std::atomic<bool> WorkerBusy;

// The caption of the engine's windows and message boxes.
std::string GetWizardCaption();
// " - Sorvanta Wizard", appended to dialog captions.
std::string GetWizardCaptionSuffix();

// The decimal LCID of a known English language name (case ignored); "1033" for any other name.
std::string LanguageNameToLcid(std::string_view name);
// The English name of an LCID; an LCID outside the known table maps through its language's
// English name ("French" for French (Canada)); "English" when nothing matches.
std::string LcidToLanguageName(std::uint32_t lcid);
// The language id of the emulated machine's locale (user or system, default or current
// language: the machine has one locale); 0 when it cannot be read.
std::uint32_t GetLocaleLanguageId(bool userLocale, bool defaultLanguage);

}  // namespace qov::engine
