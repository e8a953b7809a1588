// The package reader over arbitrary bytes: opening a package, reading every table and making the
// edits the setup makes before the installer runs must end in a result or an MsiError, never in a
// crash; every row read has its table's width.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/msi/msi_database.h"
#include "platform/msi/msi_schema.h"

namespace {

namespace fs = std::filesystem;
namespace msi = qov::platform::msi;

const fs::path& PackageFile() {
  static const fs::path file =
      fs::temp_directory_path() / ("fuzz_msi_package." + std::to_string(::getpid()) + ".msi");
  return file;
}

void ReadAll(const msi::MsiDatabase& db) {
  for (const msi::MsiTable& table : msi::KnownTables()) {
    for (const msi::MsiRow& row : db.Rows(table.name)) {
      if (row.size() != table.columns.size()) std::abort();
    }
  }
  db.Property("ProductCode");
  db.Summary(msi::kPidTemplate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(PackageFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (const auto mode : {msi::MsiDatabase::Mode::ReadOnly, msi::MsiDatabase::Mode::Direct}) {
    msi::MsiDatabase db;
    if (msi::MsiDatabase::Open(PackageFile(), mode, db) != 0) continue;
    try {
      ReadAll(db);
      if (mode == msi::MsiDatabase::Mode::Direct) {
        db.Transaction([&] {
          db.SetProperty("MSINTEMP", "C:\\Temp");
          db.SetSummary(msi::kPidWordCount, "8");
          db.Update("Component", "Attributes", "256", "Component", "C1");
        });
      }
    } catch (const msi::MsiError&) {
    }
  }
  std::error_code ec;
  fs::remove(PackageFile(), ec);
  return 0;
}
