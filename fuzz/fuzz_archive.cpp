// ExtractArchive of arbitrary bytes: whatever the archive holds, nothing may land outside the
// destination folder and no link made there may lead out of it.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "actions/media/qovlib/qovlib.h"

namespace fs = std::filesystem;

namespace {

int32_t IgnoreErrors(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                     int32_t, int32_t) {
  return kQovErrorIgnore;
}

int32_t GivePassword(char* buffer, int32_t size) {
  if (size < 9) return 0;
  std::snprintf(buffer, static_cast<std::size_t>(size), "%s", "password");
  return 1;
}

// The run's scratch folder, removed when the fuzzer exits.
class ScratchFolder {
 public:
  ScratchFolder() {
    char pattern[] = "/tmp/fuzz-archive-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    path_ = made;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& Root() {
  static const ScratchFolder root;
  return root.Path();
}

bool Inside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_normal().lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

void Check(const fs::path& out) {
  for (const auto& item : fs::directory_iterator(Root())) {
    const auto name = item.path().filename();
    if (name != "archive" && name != "out") std::abort();
  }
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(out, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_symlink()) continue;
    const fs::path target = fs::read_symlink(it->path());
    if (target.is_absolute() || !Inside(it->path().parent_path() / target, out)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path archive = Root() / "archive";
  const fs::path out = Root() / "out";
  {
    std::ofstream file(archive, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ExtractArchive(archive.c_str(), 1, out.c_str(), nullptr, 0, "", GivePassword, nullptr, nullptr,
                 IgnoreErrors);
  QovArchiveEntry* first = nullptr;
  int32_t count = 0;
  CloseListArchive(OpenListArchive(archive.c_str(), 0, nullptr, 0, 0, 0, "", &first, &count));
  Check(out);
  std::error_code error;
  fs::remove_all(out, error);
  return 0;
}
