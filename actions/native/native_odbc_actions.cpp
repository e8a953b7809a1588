#include "actions/native/native_odbc_actions.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "actions/native/native_file_actions.h"
#include "actions/native/native_registry_actions.h"
#include "actions/native/native_shared_uses.h"
#include "actions/native/native_undo_names.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/services/file_utils.h"
#include "engine/services/uRegEx.h"
#include "engine/services/utility.h"
#include "platform/files/file_io.h"
#include "platform/files/path_mapper.h"
#include "platform/odbc/odbc_installer.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/shared_uses.h"
#include "platform/text/text.h"

namespace qov::actions {
namespace {

constexpr std::int64_t kDriverUndoWeight = 10240;
constexpr std::int64_t kDsnUndoWeight = 5120;
constexpr std::int64_t kDsnWeight = 5120;

// The registry view of the engine's statement: where the driver manager's registry entries go.
// Undo entries carry it, so that an undo takes the entries away from where they were written.
std::uint32_t View() { return engine::RegistryViewFlag.load(); }

std::string ViewText() { return std::to_string(View()); }

std::uint32_t RecordedView(const TNativeItems& items, std::size_t index) {
  if (items.size() <= index) return View();
  return static_cast<std::uint32_t>(std::strtoul(items[index].c_str(), nullptr, 10));
}

std::string NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('\\');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string HostPath(const std::string& windowsPath) {
  std::filesystem::path host;
  platform::ToHostPath(windowsPath, host);
  return host.string();
}

std::vector<std::string> Lines(std::string_view text, std::string_view separator) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t at = text.find(separator);
    if (at != 0) lines.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + separator.size());
  }
  return lines;
}

// The lines end at "$NEWLINE$" (any case) or at the CR LF the script's $NEWLINE$ expands to: a
// CR left in a value would reach the driver manager's ini file.
platform::odbc::OdbcAttributes Attributes(std::string_view text) {
  platform::odbc::OdbcAttributes pairs;
  for (std::string line : Lines(engine::DecodeNewLines(text), "\n")) {
    if (line.ends_with('\r')) line.pop_back();
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    pairs.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return pairs;
}

// Items: 0 file group, 1 driver name, 2 folder, 3 attributes (NAME=VALUE lines).
// The group's first file is the driver; its pair's second value names the setup library, if
// any. The driver is registered, and so counted, once its file is there: copied now, or kept as
// it was. Both files are the driver's users': they get no undo entry of their own (a file that
// was there before the driver's first install is kept aside and comes back as usual), and go
// with the driver's last user.
bool PerformInstallOdbcDriver(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 4) return true;
  context.SetByteProgress(true);
  const std::string folder = engine::AppendBackslash(engine::RemoveTrailingBackslash(items[2]));
  const std::string& name = items[1];
  const auto group = FileGroup(items[0]);
  if (group.empty()) return true;
  const std::string setupName = group.front().second;
  const std::string setup = setupName.empty() ? std::string() : folder + setupName;
  const bool alreadyUsed = platform::odbc::DriverInstalled(name);
  // A file that was there before the driver's first user stays after its last.
  const auto countOwned = [&](const std::string& path) {
    return path.empty() || (!alreadyUsed && engine::WideFileExists(path)) ? std::string() : path;
  };
  const std::string ownedSetup = countOwned(setup);
  bool first = true;
  for (const auto& [relative, unused] : group) {
    const std::string target = folder + NameOf(relative);
    const bool counted = first || platform::AsciiEqualsIgnoringCase(NameOf(relative), setupName);
    const bool existed = engine::WideFileExists(target);
    const TFileOutcome outcome = InstallGroupFile(context, FileGroupSource(relative), target,
                                                  !counted || (!alreadyUsed && existed));
    if (outcome == TFileOutcome::Cancelled) return false;
    if (outcome == TFileOutcome::Installed) context.TraceStep(target);
    if (!first) continue;
    first = false;
    if (outcome != TFileOutcome::Installed && !engine::WideFileExists(target)) return true;

    if (!context.StepProgress(name, 0)) return false;
    platform::odbc::OdbcAttributes attributes = Attributes(items[3]);
    attributes.emplace_back("Driver", HostPath(target));
    if (!setup.empty()) attributes.emplace_back("Setup", HostPath(setup));
    const std::string ownedTarget = alreadyUsed || !existed ? target : std::string();
    const std::string object = DriverObject(name);
    const std::uint32_t usesBefore = ProductSharedUses(object);
    context.RecordUndo(kUndoRemoveOdbcDriver,
                       {name, ownedTarget, ownedSetup, ViewText(), std::to_string(usesBefore)},
                       kDriverUndoWeight);
    const TStepResult result = context.Attempt(
        [&]() -> platform::WinError {
          std::uint32_t count = 0;
          return platform::odbc::InstallDriver(name, attributes, count, View())
                     ? platform::kErrorSuccess
                     : kSilentFailure;
        },
        name);
    if (result == TStepResult::Done) {
      // The use is tallied after it is counted: a kill in between leaves the driver one user
      // more than it has, never one less.
      WriteProductSharedUses(object, usesBefore + 1);
      context.TraceStep(name);
      continue;
    }
    context.DropLastUndo();
    // A file copied for a driver that is not registered would have no one to take it away.
    if (outcome == TFileOutcome::Installed && !existed) platform::DeleteFile(target);
    return result != TStepResult::Cancelled;
  }
  return true;
}

std::string DataSourceUseOf(const std::string& name, bool system) {
  return platform::DataSourceUse(system ? "SYSTEM" : "USER", name);
}

// Whether a product other than the running one, of either road, made the data source too.
bool AnotherProductsDataSource(TNativeActionContext& context, const std::string& name, bool system,
                               TStepResult& read) {
  bool used = false;
  read = context.Attempt(
      [&]() -> platform::WinError {
        return platform::AnotherProductUses(platform::MachineRegistry(), engine::ProductCode,
                                            DataSourceUseOf(name, system), used);
      },
      name);
  return used;
}

// Items: 0 data source name, 1 driver, 2 system data source, 3 attributes (one per line). Tried
// once, silently. A data source of that name that was there before is configured anew but not
// removed by the undo, unless another product made it: then it is shared, and goes with the last
// product that made it (each product's use of it is in the shared record).
bool PerformCreateOdbcDsn(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 4) return true;
  const std::string& name = items[0];
  if (!context.StepProgress(name, kDsnWeight)) return false;
  const bool system = engine::IsTrueText(items[2]);
  std::string block = "DSN=" + name;
  block.push_back('\0');
  for (std::string line : Lines(items[3], "\n")) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    block += line;
    block.push_back('\0');
  }
  block.push_back('\0');
  bool owned = !platform::odbc::DataSourceExists(name, system);
  if (!owned) {
    TStepResult read = TStepResult::Done;
    owned = AnotherProductsDataSource(context, name, system, read);
    if (read == TStepResult::Cancelled) return false;
  }
  if (owned) {
    context.RecordUndo(kUndoRemoveOdbcDsn, {name, items[1], system ? "TRUE" : "FALSE", ViewText()},
                       kDsnUndoWeight);
  }
  const int request = system ? platform::odbc::kOdbcAddSysDsn : platform::odbc::kOdbcAddDsn;
  if (!platform::odbc::ConfigDataSource(request, items[1], block, View())) {
    if (owned) context.DropLastUndo();
    return true;
  }
  if (owned) {
    const TStepResult tallied = context.Attempt(
        [&] { return WriteProductSharedUses(DataSourceUseOf(name, system), 1); }, name);
    if (tallied == TStepResult::Cancelled) return false;
  }
  context.TraceStep(name);
  return true;
}

// The driver's files (those named: not one that was there before its first user) go with its
// last user, with retry each, and their folder once empty; a driver still used keeps them.
bool UndoRemoveOdbcDriver(TNativeActionContext& context, const TNativeItems& items,
                          std::int64_t weight) {
  if (items.empty()) return true;
  if (items.size() > 4) {
    // Tallied: only a use the product still holds is taken off, and off its tally first (a kill
    // in between leaves one user more, never one less).
    const std::string object = DriverObject(items[0]);
    const std::uint32_t uses = ProductSharedUses(object);
    if (uses <= static_cast<std::uint32_t>(std::strtoul(items[4].c_str(), nullptr, 10))) {
      return EndUndoStep(context, TStepResult::Skipped, items[0], weight, 10);
    }
    const TStepResult untallied =
        context.Attempt([&] { return WriteProductSharedUses(object, uses - 1); }, items[0]);
    if (untallied != TStepResult::Done) {
      return EndUndoStep(context, untallied, items[0], weight, 10);
    }
  }
  std::uint32_t count = 1;  // RemoveDriver's count after
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        // Gone already: whoever removed it decided about its files.
        if (!platform::odbc::DriverInstalled(items[0])) return platform::kErrorSuccess;
        // A driver that cannot be taken off fails the removal: it is no longer one whole.
        return platform::odbc::RemoveDriver(items[0], count, RecordedView(items, 3))
                   ? platform::kErrorSuccess
                   : platform::odbc::LastChangeError();
      },
      items[0]);
  if (result == TStepResult::Done && count == 0) {
    for (std::size_t i = 1; i <= 2 && i < items.size(); ++i) {
      if (items[i].empty()) continue;
      const TStepResult removed = context.Attempt(
          [&]() -> platform::WinError {
            const platform::WinError error = platform::DeleteFile(items[i]);
            return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound
                       ? platform::kErrorSuccess
                       : error;
          },
          items[i]);
      if (removed == TStepResult::Cancelled) return false;
      if (removed == TStepResult::Done) context.TraceStep(items[i], 10);
    }
    // The folder the first user made stays when another user was the last: it goes once empty.
    if (items.size() > 1 && !items[1].empty()) {
      const std::size_t slash = items[1].rfind('\\');
      if (slash != std::string::npos) platform::RemoveDirectory(items[1].substr(0, slash));
    }
  }
  return EndUndoStep(context, result, items[0], weight, 10);
}

bool UndoRemoveOdbcDsn(TNativeActionContext& context, const TNativeItems& items,
                       std::int64_t weight) {
  if (items.size() < 3) return true;
  const bool system = engine::IsTrueText(items[2]);
  const std::string use = DataSourceUseOf(items[0], system);
  if (ProductSharedUses(use) > 0) {
    const TStepResult untallied =
        context.Attempt([&] { return WriteProductSharedUses(use, 0); }, items[0]);
    if (untallied != TStepResult::Done)
      return EndUndoStep(context, untallied, items[0], weight, 10);
  }
  TStepResult read = TStepResult::Done;
  if (AnotherProductsDataSource(context, items[0], system, read) || read != TStepResult::Done) {
    if (read == TStepResult::Done) context.TraceStep(items[0] + std::string(kKeptShared), 10);
    return EndUndoStep(context, read == TStepResult::Done ? TStepResult::Skipped : read, items[0],
                       weight, 10);
  }
  std::string block = "DSN=" + items[0];
  block.append(2, '\0');
  const int request = system ? platform::odbc::kOdbcRemoveSysDsn : platform::odbc::kOdbcRemoveDsn;
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        if (!platform::odbc::DataSourceExists(items[0], system)) return platform::kErrorSuccess;
        return platform::odbc::ConfigDataSource(request, items[1], block, RecordedView(items, 3))
                   ? platform::kErrorSuccess
                   : platform::odbc::LastChangeError();
      },
      items[0]);
  return EndUndoStep(context, result, items[0], weight, 10);
}

constexpr TNativeActionRow kActionRows[] = {
    {"Install ODBC Driver", 0, PerformInstallOdbcDriver},
    {"Create ODBC DSN", kDsnWeight, PerformCreateOdbcDsn},
};

// Entries read back from an ini section, as items: name, value, name, value..., without the one
// the driver manager writes itself (a driver's count, a data source's driver).
TNativeItems EntryItems(const platform::odbc::OdbcAttributes& entries, std::string_view own) {
  TNativeItems items;
  for (const auto& [key, value] : entries) {
    if (!platform::AsciiEqualsIgnoringCase(key, own)) items.insert(items.end(), {key, value});
  }
  return items;
}

// Items: the driver, the view, the product's tally of it before the removal took its use ("" for
// a use the entry did not tally), then its entries.
bool UndoPutBackOdbcDriver(TNativeActionContext& context, const TNativeItems& items,
                           std::int64_t weight) {
  if (items.size() < 3) return true;
  const std::string& name = items[0];
  const std::string object = DriverObject(name);
  const auto uses = static_cast<std::uint32_t>(std::strtoul(items[2].c_str(), nullptr, 10));
  // The use is the product's again already (the removal stopped before it took it, or this
  // put-back ran before).
  const bool tallied = !items[2].empty();
  if (tallied && ProductSharedUses(object) >= uses) {
    return EndUndoStep(context, TStepResult::Skipped, name, weight, 10);
  }
  platform::odbc::OdbcAttributes attributes;
  for (std::size_t i = 3; i + 1 < items.size(); i += 2) {
    attributes.emplace_back(items[i], items[i + 1]);
  }
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        std::uint32_t count = 0;
        if (!platform::odbc::InstallDriver(name, attributes, count, RecordedView(items, 1))) {
          return kSilentFailure;
        }
        return tallied ? WriteProductSharedUses(object, uses) : platform::kErrorSuccess;
      },
      name);
  return EndUndoStep(context, result, name, weight, 10);
}

// Items: the data source, its driver, whether it is a system one, the view, then its entries.
bool UndoPutBackOdbcDsn(TNativeActionContext& context, const TNativeItems& items,
                        std::int64_t weight) {
  if (items.size() < 4) return true;
  const bool system = engine::IsTrueText(items[2]);
  if (platform::odbc::DataSourceExists(items[0], system)) {
    return EndUndoStep(context, TStepResult::Skipped, items[0], weight, 10);
  }
  std::string block = "DSN=" + items[0];
  block.push_back('\0');
  for (std::size_t i = 4; i + 1 < items.size(); i += 2) {
    block += items[i] + "=" + items[i + 1];
    block.push_back('\0');
  }
  block.push_back('\0');
  const int request = system ? platform::odbc::kOdbcAddSysDsn : platform::odbc::kOdbcAddDsn;
  const TStepResult result = context.Attempt(
      [&]() -> platform::WinError {
        return platform::odbc::ConfigDataSource(request, items[1], block, RecordedView(items, 3))
                   ? platform::kErrorSuccess
                   : kSilentFailure;
      },
      items[0]);
  return EndUndoStep(context, result, items[0], weight, 10);
}

// What a removal keeps before a driver's use goes: the product's tally of it, the files and
// folder its last user takes, and the driver's own entries, which a put-back adds to the drivers
// as they are by then (others' installed or removed meanwhile stay as they are).
void KeepOdbcDriver(TNativeActionContext& context, const TNativeItems& items) {
  if (items.empty()) return;
  const std::string object = DriverObject(items[0]);
  RecordRegistryWriteUndo(context, engine::kHkeyLocalMachine, ProductSharedUsesKey(), object);
  for (std::size_t i = 1; i <= 2 && i < items.size(); ++i) {
    if (!items[i].empty()) KeepRemovedFile(context, items[i]);
  }
  // Made again before the files come back: recorded after them, it is put back first.
  if (items.size() > 1 && !items[1].empty()) {
    const std::size_t slash = items[1].rfind('\\');
    if (slash != std::string::npos && engine::DirectoryExistsAnsi(items[1].substr(0, slash))) {
      context.RecordUndo(kUndoMakeFolder, {items[1].substr(0, slash)}, 0);
    }
  }
  const std::optional<platform::odbc::OdbcAttributes> entries =
      platform::odbc::DriverEntries(items[0]);
  if (!entries) return;  // gone already: the undo takes nothing
  // Recorded after the tally's own entry, it runs before that one puts the tally back.
  TNativeItems putBack = {items[0], items.size() > 3 ? items[3] : ViewText(),
                          items.size() > 4 ? std::to_string(ProductSharedUses(object)) : ""};
  const TNativeItems kept = EntryItems(*entries, "UsageCount");
  putBack.insert(putBack.end(), kept.begin(), kept.end());
  context.RecordUndo(kUndoPutBackOdbcDriver, putBack, 0);
}

// ... and before a data source goes: the product's use of it, and its entries as they are.
void KeepOdbcDsn(TNativeActionContext& context, const TNativeItems& items) {
  if (items.size() < 3) return;
  const bool system = engine::IsTrueText(items[2]);
  RecordRegistryWriteUndo(context, engine::kHkeyLocalMachine, ProductSharedUsesKey(),
                          DataSourceUseOf(items[0], system));
  const std::optional<platform::odbc::OdbcAttributes> entries =
      platform::odbc::DataSourceEntries(items[0], system);
  if (!entries) return;
  TNativeItems putBack = {items[0], items[1], items[2], items.size() > 3 ? items[3] : ViewText()};
  const TNativeItems kept = EntryItems(*entries, "Driver");
  putBack.insert(putBack.end(), kept.begin(), kept.end());
  context.RecordUndo(kUndoPutBackOdbcDsn, putBack, 0);
}

constexpr TNativeUndoRow kUndoRows[] = {
    {.Name = kUndoRemoveOdbcDriver, .Undo = UndoRemoveOdbcDriver, .Keep = KeepOdbcDriver},
    {.Name = kUndoRemoveOdbcDsn, .Undo = UndoRemoveOdbcDsn, .Keep = KeepOdbcDsn},
    {.Name = kUndoPutBackOdbcDriver, .Undo = UndoPutBackOdbcDriver, .Durable = true},
    {.Name = kUndoPutBackOdbcDsn, .Undo = UndoPutBackOdbcDsn, .Durable = true},
};

}  // namespace

std::span<const TNativeActionRow> OdbcActionRows() { return kActionRows; }
std::span<const TNativeUndoRow> OdbcUndoRows() { return kUndoRows; }

}  // namespace qov::actions
