// Registry speed: value reads, writes that each commit their own transaction, and reading .reg
// text with long continued values.
#include "platform/registry/registry.h"

#include <benchmark/benchmark.h>

#include <string>

#include "platform/registry/reg_file.h"
#include "tests/support/temp_prefix.h"

namespace {

using qov::platform::kErrorSuccess;
using qov::platform::Registry;
using qov::platform::RegRoot;
using qov::platform::RegValue;

constexpr int kValues = 1000;

void BM_QueryValue(benchmark::State& state) {
  qov::testing::TempDir dir;
  Registry registry(dir.Path() / "registry.db");
  for (int i = 0; i < kValues; ++i) {
    registry.CreateKeyAndSetValue(RegRoot::LocalMachine, "Software\\Vendor\\App\\Settings",
                                  "Value" + std::to_string(i), RegValue::String("some text"));
  }
  int i = 0;
  RegValue value;
  for (auto _ : state) {
    const auto error = registry.QueryValue(RegRoot::LocalMachine, "SOFTWARE\\vendor\\App\\Settings",
                                           "value" + std::to_string(i++ % kValues), value);
    if (error != kErrorSuccess) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryValue);

// Through the merged HKEY_CLASSES_ROOT view, where a miss in the user's classes falls back to
// the machine's.
void BM_QueryValueClassesRoot(benchmark::State& state) {
  qov::testing::TempDir dir;
  Registry registry(dir.Path() / "registry.db");
  registry.CreateKeyAndSetValue(RegRoot::LocalMachine, "Software\\Classes\\Qov.Thing\\CLSID", "",
                                RegValue::String("{00000000-0000-0000-0000-000000000001}"));
  RegValue value;
  for (auto _ : state) {
    if (registry.QueryValue(RegRoot::ClassesRoot, "Qov.Thing\\CLSID", "", value) != kErrorSuccess) {
      state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryValueClassesRoot);

void BM_SetValue(benchmark::State& state) {
  qov::testing::TempDir dir;
  Registry registry(dir.Path() / "registry.db");
  int i = 0;
  for (auto _ : state) {
    const std::string name = "Value" + std::to_string(i % kValues);
    const auto error =
        registry.CreateKeyAndSetValue(RegRoot::LocalMachine, "Software\\Vendor\\App\\Settings",
                                      name, RegValue::Dword(static_cast<std::uint32_t>(i)));
    if (error != kErrorSuccess) state.SkipWithError("write failed");
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetValue);

// One value whose name and continued hex data both grow with state.range(0): the time must grow
// with the size of the text, not with its square.
void BM_ParseContinuedHexValue(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\T]\r\n\"";
  text += std::string(size, 'n') + "\"=hex:00,\\\r\n";
  for (std::size_t i = 0; i < size / 16; ++i) text += "  01,02,03,04,05,06,07,08,\\\r\n";
  text += "  ff\r\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(qov::platform::ParseRegFile(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseContinuedHexValue)->RangeMultiplier(4)->Range(1024, 65536)->Complexity();

}  // namespace
