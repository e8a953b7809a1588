#include "platform/com/com_error.h"

#include <utility>

namespace qov::platform {
namespace {

constexpr std::uint32_t kControlFacilityBase = 0x800A0000u;

struct HResultNumber {
  HResult hr;
  std::int32_t number;
};

constexpr HResultNumber kHResultNumbers[] = {
    {kDispETypeMismatch, kErrTypeMismatch},
    {kDispEOverflow, kErrOverflow},
    {kDispEMemberNotFound, kErrMemberNotFound},
    {kDispEUnknownName, kErrMemberNotFound},
    {kDispEBadParamCount, kErrWrongArgumentCount},
    {kDispEParamNotOptional, kErrArgumentNotOptional},
    {kDispEParamNotFound, kErrNamedArgumentNotFound},
    {kDispEBadIndex, kErrSubscriptOutOfRange},
    {kDispEDivByZero, 11},
    {kDispEBadVarType, 458},
    {kRegdbEClassNotReg, kErrCantCreateObject},
    {kCoEClassString, kErrCantCreateObject},
    {kClassENotAvailable, kErrCantCreateObject},
    {kENoInterface, 430},
    {kEOutOfMemory, kErrOutOfMemory},
    {kEInvalidArg, kErrInvalidProcedureCall},
    {kEAccessDenied, kErrPermissionDenied},
};

struct NumberMessage {
  std::int32_t number;
  const char* message;
};

constexpr NumberMessage kMessages[] = {
    {3, "Return without GoSub"},
    {5, "Invalid procedure call or argument"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {9, "Subscript out of range"},
    {10, "This array is fixed or temporarily locked"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {28, "Out of stack space"},
    {35, "Sub or Function not defined"},
    {48, "Error in loading DLL"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {74, "Can't rename with different drive"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {91, "Object variable or With block variable not set"},
    {92, "For loop not initialized"},
    {93, "Invalid pattern string"},
    {94, "Invalid use of Null"},
    {424, "Object required"},
    {429, "ActiveX component can't create object"},
    {430, "Class does not support Automation or does not support expected interface"},
    {438, "Object doesn't support this property or method"},
    {440, "Automation error"},
    {445, "Object doesn't support this action"},
    {446, "Object doesn't support named arguments"},
    {448, "Named argument not found"},
    {449, "Argument not optional"},
    {450, "Wrong number of arguments or invalid property assignment"},
    {451, "Property let procedure not defined and property get procedure did not return an object"},
    {453, "Specified DLL function not found"},
    {458, "Variable uses an Automation type not supported in Visual Basic"},
};

}  // namespace

HResult HResultFromWin32(std::int32_t error) {
  if (error <= 0) return error;
  return MakeHResult(0x80070000u | (static_cast<std::uint32_t>(error) & 0xFFFFu));
}

std::int32_t ErrorNumberFromHResult(HResult hr) {
  auto bits = static_cast<std::uint32_t>(hr);
  if ((bits & 0xFFFF0000u) == kControlFacilityBase)
    return static_cast<std::int32_t>(bits & 0xFFFFu);
  for (const auto& entry : kHResultNumbers) {
    if (entry.hr == hr) return entry.number;
  }
  return hr;
}

HResult HResultFromErrorNumber(std::int32_t number) {
  if (number > 0 && number <= 0xFFFF) {
    return MakeHResult(kControlFacilityBase | static_cast<std::uint32_t>(number));
  }
  return number;
}

std::string StandardErrorMessage(std::int32_t number) {
  for (const auto& entry : kMessages) {
    if (entry.number == number) return entry.message;
  }
  if (number < 0) return "Automation error";
  return "Application-defined or object-defined error";
}

ComError::ComError(std::int32_t number, std::string source, std::string description)
    : ComError(HResultFromErrorNumber(number), ErrorNumberFromHResult(number), std::move(source),
               std::move(description)) {}

ComError::ComError(HResult hr, std::int32_t number, std::string source, std::string description)
    : std::runtime_error(description.empty() ? StandardErrorMessage(number) : description),
      hr_(hr),
      number_(number),
      source_(std::move(source)),
      description_(description.empty() ? StandardErrorMessage(number) : std::move(description)) {}

ComError& ComError::WithDetail(std::string detail) {
  detail_ = std::move(detail);
  return *this;
}

}  // namespace qov::platform
