#pragma once
// The tables a package may hold: the installer's own tables that setups need, with their columns
// in order. Every statement the stand-in runs names its tables and columns from this list only,
// and binds every value, so no text from a package, a script or a command line is ever read as
// SQL.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qov::platform::msi {

struct MsiTable {
  std::string_view name;
  std::span<const std::string_view> columns;  // the first is the key unless keyColumns says more
  int keyColumns = 1;                         // the leading columns that make a row's key
};

// Every known table, "_SummaryInformation" (PID, Value) first.
std::span<const MsiTable> KnownTables();
// The table of that exact name, or null.
const MsiTable* FindTable(std::string_view name);
// Whether the table has a column of that exact name.
bool HasColumn(const MsiTable& table, std::string_view column);

// Summary-information property ids.
inline constexpr int kPidTitle = 2;
inline constexpr int kPidSubject = 3;
inline constexpr int kPidAuthor = 4;
inline constexpr int kPidTemplate = 7;
inline constexpr int kPidRevisionNumber = 9;  // the package code
inline constexpr int kPidPageCount = 14;
inline constexpr int kPidWordCount = 15;

// Component attributes (the Component table's third column) the package writer and the session
// share.
inline constexpr std::uint32_t kComponentSharedCount = 0x8;  // counted in SharedDlls
inline constexpr std::uint32_t kComponentPermanent = 0x10;   // stays when the product goes
inline constexpr std::uint32_t kComponentTransitive = 0x40;  // goes when its condition turns false
inline constexpr std::uint32_t kComponentNeverOverwrite = 0x80;  // what stands there is kept
inline constexpr std::uint32_t kComponent64Bit = 0x100;

}  // namespace qov::platform::msi
