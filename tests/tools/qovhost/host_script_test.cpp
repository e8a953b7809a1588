#include "tools/qovhost/host_script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/com/com_error.h"
#include "tests/platform/com/run_program.h"
#include "tests/support/temp_prefix.h"

namespace qov::tools {
namespace {

using platform::Args;
using platform::ComError;
using platform::Dispatch;
using platform::Variant;

class Box : public platform::DispatchObject {
 public:
  Box() {
    PropertyGet("Text", [this] { return Variant(text_); });
    PropertyPut("Text", [this](const Variant& v) { text_ = v.ToString(); });
    PropertyGet("Item", [this] { return Variant(item_); });
    PropertyPutRef("Item", [this](const Variant& v) { item_ = v.ToObject(); });
    Method("Describe", 3, [](const Args& a) {
      std::string text;
      for (std::size_t i = 0; i < 3; ++i) {
        text += a.IsMissing(i)
                    ? std::string("-")
                    : std::to_string(static_cast<int>(a.At(i).Type())) + ":" + DisplayText(a.At(i));
        text += i < 2 ? "," : "";
      }
      return Variant(text);
    });
    Method("Clear", 0, [this](const Args&) {
      text_.clear();
      return Variant();
    });
    Method("Fail", 0, [](const Args&) -> Variant { throw ComError(53, "Box", "no such file"); });
  }

 private:
  std::string text_;
  std::shared_ptr<Dispatch> item_;
};

std::shared_ptr<Dispatch> MakeBox(std::string_view progId) {
  if (progId != "Test.Box") throw ComError(platform::kErrCantCreateObject);
  return std::make_shared<Box>();
}

std::string RunScript(const std::string& script) {
  std::vector<Statement> statements;
  std::vector<ParseError> errors;
  EXPECT_TRUE(ParseHostScript(script, statements, errors))
      << (errors.empty() ? "" : errors.front().message);
  std::ostringstream out;
  RunHostScript(statements, out, MakeBox);
  return out.str();
}

TEST(HostScriptTest, Statements_CreateCallPutAndPrint) {
  EXPECT_EQ(RunScript("' a comment\n"
                      "# another\n"
                      "\n"
                      "b = new Test.Box\n"
                      "B.text = \"say \"\"hi\"\"\"\n"
                      "t = b.TEXT\n"
                      "print t\n"
                      "d = b.Describe(\"x\", , -2.5)\n"
                      "print d\n"
                      "d = b.Describe(7, 3000000000, true)\n"
                      "print d\n"
                      "b.Clear()\n"
                      "b.Clear\n"
                      "t = b.Text\n"
                      "print t\n"
                      "print 12\n"
                      "print nothing\n"
                      "print b\n"
                      "copy = t\n"
                      "print copy\n"),
            "say \"hi\"\n"
            "8:x,-,5:-2.5\n"
            "3:7,20:3000000000,11:True\n"
            "\n"
            "12\n"
            "Nothing\n"
            "Object\n"
            "\n");
}

TEST(HostScriptTest, ObjectValues_ArePutByReference) {
  EXPECT_EQ(RunScript("a = new Test.Box\n"
                      "b = new Test.Box\n"
                      "b.Text = \"inner\"\n"
                      "a.Item = b\n"
                      "i = a.Item\n"
                      "t = i.Text\n"
                      "print t\n"
                      "a.Item = nothing\n"
                      "i = a.Item\n"
                      "print i\n"),
            "inner\nNothing\n");
}

TEST(HostScriptTest, AutomationErrors_AreReportedAndTheScriptGoesOn) {
  EXPECT_EQ(RunScript("x = new Other.Thing\n"
                      "b = new Test.Box\n"
                      "b.Fail()\n"
                      "r = b.Nope\n"
                      "b.Describe(1, 2, 3, 4)\n"
                      "b.Text = nothing\n"
                      "n = nothing\n"
                      "n.Text = \"x\"\n"
                      "t = \"text\"\n"
                      "t.Clear()\n"
                      "print x\n"
                      "print \"still here\"\n"),
            "line 1: error 429: ActiveX component can't create object (Other.Thing must be "
            "registered first: regsvr32 LIBRARY)\n"
            "line 3: error 53: no such file\n"
            "line 4: error 438: Object doesn't support this property or method\n"
            "line 5: error 450: Wrong number of arguments or invalid property assignment\n"
            "line 6: error 13: Type mismatch\n"
            "line 8: error 91: Object variable or With block variable not set\n"
            "line 10: error 424: Object required\n"
            "\n"
            "still here\n");
}

TEST(HostScriptTest, BadLines_AreAllReportedWithTheirNumbers) {
  std::vector<Statement> statements;
  std::vector<ParseError> errors;
  EXPECT_FALSE(
      ParseHostScript("b = new Test.Box\n"
                      "print \"open\n"
                      "b.Text(1) = 2\n"
                      "x = y.Text\n"
                      "b.Describe(1\n"
                      "new = 1\n"
                      "b = new\n"
                      "b = new Bad ProgID\n"
                      "print\n"
                      "= 3\n"
                      "b.Text = 1 2\n"
                      "x = @\n"
                      "print b\n",
                      statements, errors));
  std::vector<int> lines;
  for (const auto& error : errors) lines.push_back(error.line);
  EXPECT_EQ(lines, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(errors[2].message, "'y' is not defined");
}

// The host program against a real COM library registered in a fresh prefix.
class QovhostProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto result = qov::testing::RunProgram({QOV_REGSVR32, "/s", QOV_COM_TEST_LIBRARY});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  qov::testing::ScopedPrefix prefix_;
};

constexpr const char* kScript =
    "c = new QovTest.Counter\n"
    "n = c.Add(40)\n"
    "n = c.add(\"2\")\n"
    "print n\n"
    "c.Value = 7\n"
    "v = c.value\n"
    "print v\n"
    "j = c.Join(\"a\", )\n"
    "print j\n"
    "c.Fail(53, \"no file\")\n"
    "x = new QovTest.Missing\n"
    "inner = c.Create(\"QovTest.Counter\")\n"
    "c.Child = inner\n"
    "same = c.ChildIsCounter()\n"
    "print same\n"
    "b = new QovTest.Broken\n"
    "print \"done\"\n";

constexpr const char* kExpected =
    "42\n"
    "7\n"
    "a|<missing>\n"
    "line 10: error 53: no file\n"
    "line 11: error 429: ActiveX component can't create object (QovTest.Missing must be "
    "registered first: regsvr32 LIBRARY)\n"
    "True\n"
    "line 16: error 5: cannot start\n"
    "done\n";

TEST_F(QovhostProgramTest, ScriptFile_RunsAgainstTheRegisteredLibrary) {
  qov::testing::TempDir dir;
  qov::testing::WriteFile(dir.Path() / "script.txt", kScript);
  auto result = qov::testing::RunProgram({QOV_QOVHOST, (dir.Path() / "script.txt").string()});
  EXPECT_EQ(result.exitCode, 3) << "lines failed";
  EXPECT_EQ(result.out, kExpected);
  EXPECT_EQ(result.err, "");
}

TEST_F(QovhostProgramTest, StandardInput_IsTheDefaultScript) {
  auto result = qov::testing::RunProgram({QOV_QOVHOST}, kScript);
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_EQ(result.out, kExpected);
  // Without a failing line the script's exit code is 0.
  auto clean = qov::testing::RunProgram({QOV_QOVHOST}, "c = new QovTest.Counter\nprint 1\n");
  EXPECT_EQ(clean.exitCode, 0) << clean.out;
  EXPECT_EQ(clean.out, "1\n");
}

TEST_F(QovhostProgramTest, BadScripts_EndWithoutRunning) {
  auto parse =
      qov::testing::RunProgram({QOV_QOVHOST, "-"}, "c = new QovTest.Counter\nprint c\nc.Add(\n");
  EXPECT_EQ(parse.exitCode, 2);
  EXPECT_EQ(parse.out, "");
  EXPECT_EQ(parse.err, "-:3: a value is missing\n");

  auto missing = qov::testing::RunProgram({QOV_QOVHOST, "/nonexistent/script.txt"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "qovhost: cannot read /nonexistent/script.txt\n");

  EXPECT_EQ(qov::testing::RunProgram({QOV_QOVHOST, "a", "b"}).exitCode, 1);
}

}  // namespace
}  // namespace qov::tools
