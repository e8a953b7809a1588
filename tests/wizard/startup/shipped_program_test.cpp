// Every setup is a copy of qovstub: what it carries goes to every machine the setup runs on.

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/setup_scenario.h"
#include "tests/support/temp_prefix.h"

namespace qov::wizard {
namespace {

TEST(ShippedProgram, CarriesNoDebugInformationAndNoFolderOfTheBuild) {
  const std::string image = qov::testing::ReadFile(qov::testing::StubPath());
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image.find(".debug_info"), std::string::npos);
  EXPECT_EQ(image.find(".debug_line"), std::string::npos);
  for (const std::string folder : {QOV_SOURCE_DIR, QOV_BUILD_DIR}) {
    EXPECT_EQ(image.find(folder), std::string::npos) << folder;
  }
}

// The libraries the dynamic linker loads before main (DT_NEEDED of a 64-bit ELF image).
std::vector<std::string> NeededLibraries(const std::string& image) {
  std::vector<std::string> needed;
  Elf64_Ehdr header;
  if (image.size() < sizeof header) return needed;
  std::memcpy(&header, image.data(), sizeof header);
  const auto section = [&](std::size_t index) {
    Elf64_Shdr entry{};
    const std::size_t at = header.e_shoff + index * sizeof entry;
    if (at + sizeof entry <= image.size()) std::memcpy(&entry, image.data() + at, sizeof entry);
    return entry;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr dynamic = section(i);
    if (dynamic.sh_type != SHT_DYNAMIC) continue;
    const Elf64_Shdr strings = section(dynamic.sh_link);
    for (std::size_t at = dynamic.sh_offset;
         at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, image.data() + at, sizeof entry);
      if (entry.d_tag == DT_NEEDED) {
        needed.emplace_back(image.c_str() + strings.sh_offset + entry.d_un.d_val);
      }
    }
  }
  return needed;
}

// A setup that never downloads, changes ODBC settings, hashes, plays a page's sound or opens a
// window must not load those libraries and the ones they depend on at every start; they are loaded
// on first use instead.
TEST(ShippedProgram, LinksNoLibraryThatItLoadsOnFirstUse) {
  const std::vector<std::string> needed =
      NeededLibraries(qov::testing::ReadFile(qov::testing::StubPath()));
  ASSERT_FALSE(needed.empty());
  for (const std::string& library : needed) {
    for (const char* lazy : {"libcurl.", "libodbcinst.", "libQt6", "libX11.", "libcrypto."}) {
      EXPECT_FALSE(library.starts_with(lazy)) << library;
    }
  }
}

}  // namespace
}  // namespace qov::wizard
