// The record an install leaves beside its cached setup carries its format. A removal run by that
// setup reads a record of an earlier engine (three lines); one of a newer engine's format, or one
// whose format is no number, stops the run before it changes anything, saying why.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/script/scenarios/product_life.h"

namespace qov::engine::life {
namespace {

using qov::testing::WriteFile;

constexpr int kRuntimeError = 11;

using ProductRecord = LifeScenario;

// Both roads write the record in one tail and read it in one start: the own road stands for both.
TEST_F(ProductRecord, ARecordOfAnEarlierFormatReads_ANewerOneStopsTheRunAndChangesNothing) {
  const struct {
    const char* why;
    const char* format;   // the record's fourth line; "" for none
    const char* refusal;  // a part of the error; "" when the removal runs
  } cases[] = {
      {"three lines, as earlier engines wrote it", "", ""},
      {"a newer engine's format", "2",
       "written by a newer setup engine; run the product's newer setup"},
      {"a format that is no number", "x", "names no format"},
  };
  Warm();
  const qov::testing::MachineSnapshot before = Machine();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const RunResult install = RunForResult(BuildProduct(Road::Own));
    ASSERT_EQ(install.exitCode, 0) << install.output;
    const fs::path record = Cache() / "instance.dat";
    const std::string written = ReadFile(record);
    ASSERT_EQ(written, kDemo.code + "\r\n" + kDemo.revision + "\r\n" + kDemo.name + "\r\n1\r\n");
    const std::string kept = kDemo.code + "\r\n" + kDemo.revision + "\r\n" + kDemo.name + "\r\n" +
                             (*c.format ? std::string(c.format) + "\r\n" : "");
    WriteFile(record, kept);
    Warm();
    const qov::testing::MachineSnapshot installed = Machine();

    RunResult run = Uninstall();
    if (*c.refusal != '\0') {
      EXPECT_EQ(run.exitCode, kRuntimeError) << run.output;
      EXPECT_NE(run.output.find(c.refusal), std::string::npos) << run.output;
      ExpectUnchanged(installed);
      WriteFile(record, written);
      run = Uninstall();
    }
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Result(), "COMPLETE|\r\n");
    Warm();
    ExpectUnchanged(before);
  }
}

}  // namespace
}  // namespace qov::engine::life
