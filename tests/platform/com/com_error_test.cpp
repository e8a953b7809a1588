#include "platform/com/com_error.h"

#include <gtest/gtest.h>

namespace qov::platform {
namespace {

TEST(ComErrorTest, NumbersAndHResults_MapBothWays) {
  struct Case {
    std::int32_t given;
    HResult hr;
    std::int32_t number;
    const char* description;
  } cases[] = {
      {13, MakeHResult(0x800A000Du), 13, "Type mismatch"},
      {kDispETypeMismatch, kDispETypeMismatch, 13, "Type mismatch"},
      {kDispEOverflow, kDispEOverflow, 6, "Overflow"},
      {kRegdbEClassNotReg, kRegdbEClassNotReg, 429, "ActiveX component can't create object"},
      {kDispEUnknownName, kDispEUnknownName, 438, "Object doesn't support this property or method"},
      {MakeHResult(0x800A0035u), MakeHResult(0x800A0035u), 53, "File not found"},
      {kEFail, kEFail, kEFail, "Automation error"},
      {1, MakeHResult(0x800A0001u), 1, "Application-defined or object-defined error"},
  };
  for (const auto& c : cases) {
    ComError error(c.given);
    EXPECT_EQ(error.HResultCode(), c.hr) << c.given;
    EXPECT_EQ(error.Number(), c.number) << c.given;
    EXPECT_EQ(error.Description(), c.description) << c.given;
  }
}

TEST(ComErrorTest, GivenDescriptionAndSource_AreKept) {
  ComError error(5, "Configuration.AppSettings", "Erro(5, ...)");
  EXPECT_EQ(error.Source(), "Configuration.AppSettings");
  EXPECT_EQ(error.Description(), "Erro(5, ...)");
  EXPECT_STREQ(error.what(), "Erro(5, ...)");
  EXPECT_EQ(HResultFromWin32(5), kEAccessDenied);
  EXPECT_EQ(ComError(HResultFromWin32(5)).Number(), kErrPermissionDenied);
}

}  // namespace
}  // namespace qov::platform
