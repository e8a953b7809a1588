#pragma once
// The factory's error log: one line a failed connection, appended to "logVTDATA.log" (ANSI,
// CR LF). The line is the error's source, "-", its number in decimal, "-", its description, on
// one line, with every secret of the call (the password, the pass phrase, the connection string)
// replaced by "***" in the description where it stands as a value (not inside a longer word or
// number), since a driver's message may quote them; the source and the number are written as
// they are.
//
// Where the log goes: the registry value LogFile of HKLM\Software\Qov\VTDAO (64-bit view), a
// Windows or host path, so that a site whose program folder is read-only can move it; by default
// the library's own folder, or C:\ProgramData for a library that lies outside the emulated machine
// (drive Z:, a build tree say). A log that cannot be written is passed over.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qov::settings {

inline constexpr const char* kLogFileName = "logVTDATA.log";
inline constexpr const char* kVtdaoKey = "Software\\Qov\\VTDAO";
inline constexpr const char* kLogFileValue = "LogFile";
inline constexpr std::string_view kOutsideLogFolder = "C:\\ProgramData";

std::string FormatLogLine(std::string_view source, std::int32_t number,
                          std::string_view description, const std::vector<std::string>& secrets);

// The log in a folder (a Windows path): folder + "\logVTDATA.log", with ":\\" made ":\" so that
// a library in a drive's root folder writes to that root; C:\ProgramData for a folder on Z:.
std::string DefaultLogPath(std::string_view folder);

// The log file this library writes to (a Windows path).
std::string LogFilePath();

// Appends a line (UTF-8, converted to ANSI) to the file at a Windows or host path; false when it
// could not be written.
bool AppendLogLine(std::string_view path, std::string_view line);

}  // namespace qov::settings
