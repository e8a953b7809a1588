// Registry speed: value reads, writes that each commit their own transaction, and reading .reg
// text with long continued values.
#include "platform/registry/registry.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/reg_file.h"
#include "tests/support/temp_prefix.h"

namespace {

using qov::platform::kErrorSuccess;
using qov::platform::Registry;
using qov::platform::RegRoot;
using qov::platform::RegValue;

constexpr int kValues = 1000;

// kValues values "Value0".. in HKLM\Software\Vendor\App\Settings.
void FillSettings(Registry& registry) {
  for (int i = 0; i < kValues; ++i) {
    registry.CreateKeyAndSetValue(RegRoot::LocalMachine, "Software\\Vendor\\App\\Settings",
                                  "Value" + std::to_string(i), RegValue::String("some text"));
  }
}

void BM_QueryValue(benchmark::State& state) {
  qov::testing::TempDir dir;
  Registry registry(dir.Path() / "registry.db");
  FillSettings(registry);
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

// The floor a value read is held against: the same values in a plain SQLite file, read by one
// prepared, indexed JOIN of key and value on a case-folded key path.
class RawSqliteReader {
 public:
  explicit RawSqliteReader(const std::filesystem::path& file) {
    sqlite3_open(file.c_str(), &db_);
    sqlite3_exec(db_,
                 "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE keys(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE);"
                 "CREATE TABLE vals(key INTEGER NOT NULL, folded TEXT NOT NULL, type INTEGER, "
                 "data BLOB, UNIQUE(key, folded));"
                 "INSERT INTO keys(id, path) VALUES(1, 'HKEY_LOCAL_MACHINE\\SOFTWARE\\VENDOR\\APP"
                 "\\SETTINGS');",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO vals VALUES(1, ?, 1, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kValues; ++i) {
      const std::string name = "VALUE" + std::to_string(i);
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 2, "some text", 10, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v3(db_,
                       "SELECT v.type, v.data FROM keys k JOIN vals v ON v.key = k.id "
                       "WHERE k.path = ? AND v.folded = ?",
                       -1, SQLITE_PREPARE_PERSISTENT, &select_, nullptr);
  }
  ~RawSqliteReader() {
    sqlite3_finalize(select_);
    sqlite3_close(db_);
  }

  bool Read(const std::string& path, const std::string& name, RegValue& out) {
    sqlite3_bind_text(select_, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_text(select_, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    const bool found = sqlite3_step(select_) == SQLITE_ROW;
    if (found) {
      out.type = static_cast<std::uint32_t>(sqlite3_column_int(select_, 0));
      out.data.assign(static_cast<const char*>(sqlite3_column_blob(select_, 1)),
                      static_cast<size_t>(sqlite3_column_bytes(select_, 1)));
    }
    sqlite3_reset(select_);
    return found;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

// Registry reads against the raw SQLite floor, interleaved in rounds so that both meet the same
// machine load; "ratio" is raw SQLite time over registry time (1.0 = as fast as the floor).
void BM_QueryValueVsRawSqlite(benchmark::State& state) {
  qov::testing::TempDir dir;
  Registry registry(dir.Path() / "registry.db");
  FillSettings(registry);
  RawSqliteReader raw(dir.Path() / "raw.db");
  std::vector<std::string> names, folded;
  for (int i = 0; i < kValues; ++i) {
    names.push_back("value" + std::to_string(i));
    folded.push_back("VALUE" + std::to_string(i));
  }
  const std::string path = "HKEY_LOCAL_MACHINE\\SOFTWARE\\VENDOR\\APP\\SETTINGS";
  using Clock = std::chrono::steady_clock;
  Clock::duration registryTime{}, rawTime{};
  RegValue value;
  for (auto _ : state) {
    for (int round = 0; round < 2; ++round) {
      const auto start = Clock::now();
      if (round == 0) {
        for (int i = 0; i < kValues; ++i) {
          if (registry.QueryValue(RegRoot::LocalMachine, "SOFTWARE\\vendor\\App\\Settings",
                                  names[i], value) != kErrorSuccess) {
            state.SkipWithError("read failed");
          }
        }
        registryTime += Clock::now() - start;
      } else {
        for (int i = 0; i < kValues; ++i) {
          if (!raw.Read(path, folded[i], value)) state.SkipWithError("raw read failed");
        }
        rawTime += Clock::now() - start;
      }
      benchmark::DoNotOptimize(value);
    }
  }
  const double reads = static_cast<double>(state.iterations()) * kValues;
  const auto us = [&](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count() / reads;
  };
  state.counters["registry_us"] = us(registryTime);
  state.counters["sqlite_us"] = us(rawTime);
  state.counters["ratio"] = us(rawTime) / us(registryTime);
}
BENCHMARK(BM_QueryValueVsRawSqlite)->Unit(benchmark::kMillisecond);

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
// A write waits for its commit to reach the disk, which CPU time does not count.
BENCHMARK(BM_SetValue)->UseRealTime();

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
