#pragma once
// Automation errors: an HRESULT for the binary contract and the number a Basic client sees
// (Err.Number), with a source and a description. Small numbers are Basic's run-time errors
// (13 type mismatch, 6 overflow, 429 can't create object, ...); their HRESULT is 0x800A0000 plus
// the number. The usual dispatch HRESULTs map to the numbers Basic reports for them.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qov::platform {

using HResult = std::int32_t;

constexpr HResult MakeHResult(std::uint32_t bits) { return static_cast<HResult>(bits); }

inline constexpr HResult kSOk = 0;
inline constexpr HResult kEFail = MakeHResult(0x80004005u);
inline constexpr HResult kENoInterface = MakeHResult(0x80004002u);
inline constexpr HResult kEOutOfMemory = MakeHResult(0x8007000Eu);
inline constexpr HResult kEInvalidArg = MakeHResult(0x80070057u);
inline constexpr HResult kEAccessDenied = MakeHResult(0x80070005u);
inline constexpr HResult kDispEMemberNotFound = MakeHResult(0x80020003u);
inline constexpr HResult kDispEParamNotFound = MakeHResult(0x80020004u);
inline constexpr HResult kDispETypeMismatch = MakeHResult(0x80020005u);
inline constexpr HResult kDispEUnknownName = MakeHResult(0x80020006u);
inline constexpr HResult kDispEBadVarType = MakeHResult(0x80020008u);
inline constexpr HResult kDispEOverflow = MakeHResult(0x8002000Au);
inline constexpr HResult kDispEBadIndex = MakeHResult(0x8002000Bu);
inline constexpr HResult kDispEBadParamCount = MakeHResult(0x8002000Eu);
inline constexpr HResult kDispEParamNotOptional = MakeHResult(0x8002000Fu);
inline constexpr HResult kDispEDivByZero = MakeHResult(0x80020012u);
inline constexpr HResult kClassENotAvailable = MakeHResult(0x80040111u);
inline constexpr HResult kRegdbEClassNotReg = MakeHResult(0x80040154u);
inline constexpr HResult kCoEClassString = MakeHResult(0x800401F3u);

// HRESULT of a Win32 error number (HRESULT_FROM_WIN32).
HResult HResultFromWin32(std::int32_t error);

// Basic's run-time error numbers that this layer and its users raise.
inline constexpr std::int32_t kErrInvalidProcedureCall = 5;
inline constexpr std::int32_t kErrOverflow = 6;
inline constexpr std::int32_t kErrOutOfMemory = 7;
inline constexpr std::int32_t kErrSubscriptOutOfRange = 9;
inline constexpr std::int32_t kErrTypeMismatch = 13;
inline constexpr std::int32_t kErrFileNotFound = 53;
inline constexpr std::int32_t kErrPermissionDenied = 70;
inline constexpr std::int32_t kErrObjectNotSet = 91;
inline constexpr std::int32_t kErrInvalidUseOfNull = 94;
inline constexpr std::int32_t kErrObjectRequired = 424;
inline constexpr std::int32_t kErrCantCreateObject = 429;
inline constexpr std::int32_t kErrMemberNotFound = 438;
inline constexpr std::int32_t kErrNamedArgumentNotFound = 448;
inline constexpr std::int32_t kErrArgumentNotOptional = 449;
inline constexpr std::int32_t kErrWrongArgumentCount = 450;

// The number Basic reports for an HRESULT: the low word of a 0x800A.... HRESULT, the run-time
// error of a known dispatch HRESULT, else the HRESULT itself.
std::int32_t ErrorNumberFromHResult(HResult hr);
// The HRESULT that carries a number: Basic's numbers (1..65535) become 0x800A0000 + number,
// anything else is taken as an HRESULT already.
HResult HResultFromErrorNumber(std::int32_t number);

// Basic's message for a run-time error number ("Type mismatch"); "Automation error" for an
// HRESULT, and the generic "Application-defined or object-defined error" for other numbers.
std::string StandardErrorMessage(std::int32_t number);

class ComError : public std::runtime_error {
 public:
  // `number` is a Basic error number or an HRESULT; an empty description takes the standard
  // message of the number.
  explicit ComError(std::int32_t number, std::string source = {}, std::string description = {});
  // Both codes as a record carried them.
  ComError(HResult hr, std::int32_t number, std::string source, std::string description);

  std::int32_t Number() const { return number_; }
  HResult HResultCode() const { return hr_; }
  const std::string& Source() const { return source_; }
  const std::string& Description() const { return description_; }

  // Extra words for a person reading a log (a loader message, say); not part of the description.
  const std::string& Detail() const { return detail_; }
  ComError& WithDetail(std::string detail);

 private:
  HResult hr_;
  std::int32_t number_;
  std::string source_;
  std::string description_;
  std::string detail_;
};

}  // namespace qov::platform
