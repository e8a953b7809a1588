#include "engine/script/script_run.h"

#include <algorithm>
#include <utility>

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

TScriptRun::TScriptRun(const THashedStringList& commands, const THashedStringList& headers,
                       const THashedStringList& flags, std::string msiFile,
                       TStatementHook statementHook, const TParameterPools& pools,
                       const THashedStringList& statementMedia)
    : TScriptRun(commands, headers, flags, std::move(msiFile), std::move(statementHook), pools,
                 statementMedia, TStatementList(commands, headers, flags, pools)) {}

TScriptRun::TScriptRun(const THashedStringList& commands, const THashedStringList& headers,
                       const THashedStringList& flags, std::string msiFile,
                       TStatementHook statementHook, const TParameterPools& pools,
                       const THashedStringList& statementMedia, TStatementList statements)
    : Commands(commands),
      Headers(headers),
      Flags(flags),
      MsiFile(std::move(msiFile)),
      StatementHook(std::move(statementHook)),
      Pools(pools),
      StatementMedia(statementMedia),
      Statements(std::move(statements)),
      scanCaches_(kScanKinds) {}

TScriptRun::~TScriptRun() = default;

void TScriptRun::CheckNumber(int number) const {
  if (number < 1 || number > Count()) {
    throw EScriptRunError("List index out of bounds (" + std::to_string(number - 1) + ")");
  }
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

const std::string& TScriptRun::OriginOf(int index) {
  if (origins_.empty()) origins_.resize(Commands.Count());
  std::string& origin = origins_.at(static_cast<std::size_t>(index));
  if (origin.empty()) {
    origin = Statements.Command(index);
    origin.append(kActionOriginSuffix);
  }
  return origin;
}

void TScriptRun::CountScannedStatement() {
  if (++scannedSincePump_ < kScanPumpInterval) return;
  scannedSincePump_ = 0;
  PumpMessages();
}

}  // namespace qov::engine
