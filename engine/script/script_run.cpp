#include "engine/script/script_run.h"

#include <algorithm>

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
    RegisterTextCommands(built);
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

void TScriptRun::LocateHeader(int index, HeaderPlace& place) {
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
  if (place.Pool == nullptr) return;
  // A statement written with fewer parameters than its command reads must not read on into the
  // next statement's block: its block ends at the nearest header key below its own.
  const std::vector<int>& lines = HeaderLinesOf(place.Pool);
  const auto next = std::upper_bound(lines.begin(), lines.end(), place.Line);
  place.End = next == lines.end() ? place.Pool->Count() : static_cast<std::size_t>(*next);
}

const std::vector<int>& TScriptRun::HeaderLinesOf(const THashedStringList* pool) {
  for (const auto& [known, lines] : headerLines_) {
    if (known == pool) return lines;
  }
  std::vector<int> lines;
  for (std::size_t i = 0; i < Headers.Count(); ++i) {
    if (const int line = pool->IndexOf(Headers[i]); line >= 0) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return headerLines_.emplace_back(pool, std::move(lines)).second;
}

const std::string& TScriptRun::Parameter(int index, int n) {
  static const std::string kEmpty;
  if (index < 0 || static_cast<std::size_t>(index) >= headerPlaces_.size()) return kEmpty;
  HeaderPlace& place = headerPlaces_[index];
  if (!place.Known) LocateHeader(index, place);
  if (place.Pool == nullptr || n < 0) return kEmpty;
  const std::size_t line = static_cast<std::size_t>(place.Line) + static_cast<std::size_t>(n);
  return line < place.End ? (*place.Pool)[line] : kEmpty;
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
