/*
 * Keeps the process-wide state the run set-up uses to ask about an installed product: the query
 * callbacks, the queued package properties, the secret properties and the native undo log's four
 * files. The queries and the secret properties are function-local statics, so each is made on
 * first use and shared by every caller. Queued properties sit in two parallel vectors, with a name
 * and its value at the same index. A secret property's name is always recorded; its value goes
 * either into the queue or into a separate map that SecretPackagePropertyAssignments turns into
 * command-line text.
 */
#include "engine/script/install_queries.h"

#include <map>
#include <set>

#include "engine/script/native_road.h"
#include "engine/script/runtime_paths.h"
#include "engine/script/runtime_services.h"
#include "engine/script/script_globals.h"
#include "engine/services/file_utils.h"
#include "platform/files/file_io.h"
#include "platform/text/text.h"

namespace qov::engine {
namespace {

TInstalledProductQueries& Queries() {
  static TInstalledProductQueries queries;
  return queries;
}

// Every undo-log function walks these four suffixes in this order.
constexpr std::string_view kUndoLogSuffixes[] = {".native.elements.log", ".native.data.log",
                                                 ".native.weight.log", ".native.bitness.log"};

}  // namespace

std::vector<std::string> QueuedPackagePropertyNames;
std::vector<std::string> QueuedPackagePropertyValues;

void QueuePackageProperty(std::string_view name, std::string_view value) {
  QueuedPackagePropertyNames.emplace_back(name);
  QueuedPackagePropertyValues.push_back(EncodeNewLines(value));
}

namespace {

struct TSecretPackageProperties {
  std::set<std::string, std::less<>> Names;                // every secret one
  std::map<std::string, std::string, std::less<>> Unkept;  // name -> value, not in the package
};

TSecretPackageProperties& SecretProperties() {
  static TSecretPackageProperties properties;
  return properties;
}

}  // namespace

void QueueSecretPackageProperty(std::string_view name, std::string_view value,
                                bool neededForRemoval) {
  SecretProperties().Names.emplace(name);
  // A secret needed for removal joins the ordinary queue, but its name stays recorded as secret.
  if (neededForRemoval) {
    QueuePackageProperty(name, value);
  } else {
    SecretProperties().Unkept.insert_or_assign(std::string(name), std::string(value));
  }
}

bool IsSecretPackageProperty(std::string_view name) {
  return SecretProperties().Names.contains(name);
}

std::vector<std::string> KeptPackageProperties(const std::vector<std::string>& list) {
  std::vector<std::string> kept;
  kept.reserve(list.size());
  // A maintenance run starts from the kept list and sets each property again: one pair a name,
  // with its last value, or the file would grow at every run.
  std::map<std::string, std::size_t> valueAt;
  // The test `i + 1 < size` skips a trailing name that has no value: a list of 5 entries yields
  // the pairs at 0 and 2 and ignores entry 4.
  for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
    if (SecretProperties().Unkept.contains(list[i])) continue;
    if (const auto it = valueAt.find(list[i]); it != valueAt.end()) {
      kept[it->second] = list[i + 1];
      continue;
    }
    kept.push_back(list[i]);
    // This stores the index the value is about to take. For the first pair the name lands at 0, 1
    // is stored, and the value lands at 1, so a later repeat of that name overwrites kept[1].
    valueAt.emplace(list[i], kept.size());
    kept.push_back(list[i + 1]);
  }
  return kept;
}

std::string SecretPackagePropertyAssignments() {
  std::string text;
  for (const auto& [name, value] : SecretProperties().Unkept) {
    std::string quoted;
    // Each quote is doubled: the value a"b becomes the assignment ` NAME="a""b"`.
    for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    text += " " + name + "=\"" + quoted + "\"";
  }
  return text;
}

void ClearSecretPackageProperties() { SecretProperties() = {}; }

TInstalledProductQueries SetInstalledProductQueries(TInstalledProductQueries queries) {
  // After the swap, the parameter holds the previous queries, and that is what is returned.
  std::swap(Queries(), queries);
  return queries;
}

int QueryProductState(std::string_view productCode) {
  // A native install answers only for the running product's own code: answering for any code
  // would report a prerequisite installed whenever this product is.
  const auto& native = NativeEngine().IsInstallRegistered;
  // The code is compared ignoring case. The native check runs only when that callback is set.
  if (native && platform::EqualsTextIgnoringCase(productCode, ProductCode) && native()) {
    return kInstallStateDefault;
  }
  return InstallerProductState(productCode);
}

int InstallerProductState(std::string_view productCode) {
  const auto& query = Queries().QueryProductState;
  // Without an installed callback, every product reads as unknown.
  return query ? query(productCode) : kInstallStateUnknown;
}

bool PackageCodeMatches(std::string_view productCode, std::string_view packageCode) {
  const auto& query = Queries().PackageCodeMatches;
  return query ? query(productCode, packageCode) : false;
}

bool NativeLogExists(std::string_view base, bool create) {
  int present = 0;
  for (const std::string_view suffix : kUndoLogSuffixes) {
    if (FileExistsAnsi(std::string(base) + std::string(suffix))) ++present;
  }
  if (present == 4) return true;
  // When only some of the files exist, the result is false even with create, and nothing is
  // created.
  if (!create || present != 0) return false;
  for (const std::string_view suffix : kUndoLogSuffixes) {
    platform::File file;
    // CreateNew fails on an existing file. If this fails part way, the files already created stay
    // in place.
    if (platform::File::Open(std::string(base) + std::string(suffix), platform::FileAccess::Write,
                             platform::FileDisposition::CreateNew,
                             file) != platform::kErrorSuccess) {
      return false;
    }
  }
  return true;
}

void DeleteNativeLogFiles(std::string_view base) {
  for (const std::string_view suffix : kUndoLogSuffixes) {
    // The result is ignored, so a missing file does not stop the rest.
    platform::DeleteFile(std::string(base) + std::string(suffix));
  }
}

std::vector<std::string> NativeLogFileNames(std::string_view base) {
  std::vector<std::string> names;
  for (const std::string_view suffix : kUndoLogSuffixes) {
    // Only the file name of the base is kept, so the names carry no folder.
    names.push_back(ExtractFileName(std::string(base)) + std::string(suffix));
  }
  return names;
}

}  // namespace qov::engine
