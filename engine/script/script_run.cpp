#include "engine/script/script_run.h"

#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/runtime_system.h"
#include "engine/script/script_services.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

// Window messages are handled after so many statements scanned in one search.
constexpr int kScanPumpInterval = 313;
constexpr int kScanKinds = 8;

}  // namespace

void TCommandTable::Register(std::string_view name, TCommandHandler handler, unsigned traits) {
  entries_[std::string(name)] = TCommandEntry{handler, traits};
}

const TCommandEntry* TCommandTable::Find(std::string_view name) const {
  const auto it = entries_.find(std::string(name));
  return it == entries_.end() ? nullptr : &it->second;
}

const TCommandTable& BuiltInCommands() {
  static const TCommandTable table = [] {
    TCommandTable built;
    // Placeholders first: each family that is there replaces its own names.
    RegisterPendingCommands(built);
    RegisterControlFlowCommands(built);
    RegisterVariableCommands(built);
    RegisterTextFileCommands(built);
    RegisterComponentCommands(built);
    return built;
  }();
  return table;
}

TScriptRun::TScriptRun(const THashedStringList& commands, const THashedStringList& headers,
                       const THashedStringList& flags, std::string msiFile,
                       TStatementHook statementHook, const TParameterPools& pools,
                       const THashedStringList& statementMedia)
    : Commands(commands),
      Headers(headers),
      Flags(flags),
      MsiFile(std::move(msiFile)),
      StatementHook(std::move(statementHook)),
      Pools(pools),
      StatementMedia(statementMedia),
      disabled_(commands.Count()),
      headerPlaces_(commands.Count()),
      scanCaches_(kScanKinds) {
  for (std::size_t i = 0; i < commands.Count(); ++i) {
    disabled_[i] = i < flags.Count() && flags[i] == kDisabledFlag;
  }
}

TScriptRun::~TScriptRun() = default;

void TScriptRun::CheckNumber(int number) const {
  if (number < 1 || number > Count()) {
    throw EScriptRunError("List index out of bounds (" + std::to_string(number - 1) + ")");
  }
}

const std::string& TScriptRun::Parameter(int index, int n) {
  static const std::string kEmpty;
  if (index < 0 || static_cast<std::size_t>(index) >= headerPlaces_.size()) return kEmpty;
  HeaderPlace& place = headerPlaces_[index];
  if (!place.Known) {
    place.Known = true;
    const std::string_view header =
        static_cast<std::size_t>(index) < Headers.Count() ? Headers[index] : std::string_view();
    for (const THashedStringList* pool : Pools) {
      const int line = pool->IndexOf(header);
      if (line >= 0) {
        place.Pool = pool;
        place.Line = line;
        break;
      }
    }
  }
  if (place.Pool == nullptr || n < 0) return kEmpty;
  const std::size_t line = static_cast<std::size_t>(place.Line) + static_cast<std::size_t>(n);
  return line < place.Pool->Count() ? (*place.Pool)[line] : kEmpty;
}

void TScriptRun::ClearBlockState() {
  SkipToNextBranch = false;
  SkipToEnd = false;
  EndPending = false;
  ElseIfBySkip = false;
  OpenBranches = 0;
  WizardActive = false;
  WizardLeaving = false;
}

void TScriptRun::CloseTextFile() {
  OpenText.clear();
  OpenTextPosition = 0;
  OpenTextPath.clear();
}

std::vector<int>& TScriptRun::ScanCache(int kind) {
  std::vector<int>& cache = scanCaches_.at(kind);
  if (cache.empty()) cache.assign(Commands.Count() + 2, -1);
  return cache;
}

void TScriptRun::CountScannedStatement() {
  if (++scannedSincePump_ < kScanPumpInterval) return;
  scannedSincePump_ = 0;
  PumpMessages();
}

std::string ExpandedParameter(TScriptRun& run, const TStatement& statement, int n) {
  return ExpandVariables(run.Parameter(statement.Index, n));
}

std::string NormalizedParameter(TScriptRun& run, const TStatement& statement, int n) {
  return NormalizePath(run.Parameter(statement.Index, n));
}

std::string ActionOrigin(const TStatement& statement) {
  std::string origin(statement.Command);
  origin.append(kActionOriginSuffix);
  return origin;
}

void CreateResultVariable(std::string_view name, std::string_view origin) {
  if (name.empty() || ScriptVariableExists(name)) return;
  SetScriptVariable(platform::LatinUpper(name), "", origin);
}

}  // namespace qov::engine
