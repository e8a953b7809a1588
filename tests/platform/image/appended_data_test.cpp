#include "platform/image/appended_data.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

// The test program itself is an ELF file with nothing appended.
std::filesystem::path SelfPath() { return std::filesystem::read_symlink("/proc/self/exe"); }

TEST(AppendedData, ProgramWithNothingAppendedEndsAtItsSize) {
  const auto end = ElfImageEnd(SelfPath());
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, std::filesystem::file_size(SelfPath()));
  EXPECT_EQ(ReadAppendedData(SelfPath()).value(), "");
  EXPECT_EQ(MapAppendedData(SelfPath()).value().View(), "");
}

TEST(AppendedData, BytesAfterTheImageAreReturnedWhole) {
  testing::TempDir dir;
  const auto copy = dir.Path() / "program";
  std::filesystem::copy_file(SelfPath(), copy);
  const std::string payload("script\r\n$\r\n\0binary", 18);
  std::ofstream(copy, std::ios::binary | std::ios::app) << payload;
  EXPECT_EQ(ReadAppendedData(copy).value(), payload);
  // Mapped, the bytes are the same, also after the mapping moved to another owner.
  std::optional<TAppendedData> mapped = MapAppendedData(copy);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_EQ(mapped->View(), payload);
  TAppendedData moved = std::move(*mapped);
  mapped.reset();
  EXPECT_EQ(moved.View(), payload);
  // Megabytes, past several pages, start and end where the read ones do.
  std::string large(3 << 20, 'x');
  for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>('a' + i % 26);
  std::ofstream(copy, std::ios::binary | std::ios::app) << large;
  EXPECT_EQ(MapAppendedData(copy).value().View(), payload + large);
}

TEST(AppendedData, NonElfOrMissingFileGivesNothing) {
  testing::TempDir dir;
  testing::WriteFile(dir.Path() / "text", "MZ not an elf file at all");
  EXPECT_FALSE(ElfImageEnd(dir.Path() / "text").has_value());
  EXPECT_FALSE(ReadAppendedData(dir.Path() / "missing").has_value());
  EXPECT_FALSE(MapAppendedData(dir.Path() / "missing").has_value());
  EXPECT_FALSE(MapAppendedData(dir.Path() / "text").has_value());
  testing::WriteFile(dir.Path() / "short",
                     "\x7f"
                     "EL");
  EXPECT_FALSE(ElfImageEnd(dir.Path() / "short").has_value());
}

// A pipe is no image: each reader gives nothing at once instead of waiting for a writer.
TEST(AppendedData, APipeGivesNothingWithoutWaiting) {
  testing::TempDir dir;
  const auto pipe = dir.Path() / "program";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto readers = std::async(std::launch::async, [&] {
    return ElfImageEnd(pipe).has_value() || IsCompleteElfImage(pipe) ||
           ReadAppendedData(pipe).has_value() || MapAppendedData(pipe).has_value();
  });
  if (readers.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // A writer that comes and goes lets a reader stuck on the pipe end the test.
    for (int i = 0;
         i < 8 && readers.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready;
         ++i) {
      const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "a reader waited on the pipe";
  }
  EXPECT_FALSE(readers.get());
}

// A copy cut anywhere inside its image (a segment, the section headers at the end) is incomplete;
// whole, or with data appended, it is complete and ends where it ended.
TEST(AppendedData, ACopyCutShortIsIncomplete) {
  testing::TempDir dir;
  const auto size = std::filesystem::file_size(SelfPath());
  const auto end = ElfImageEnd(SelfPath()).value();
  const struct {
    const char* label;
    std::uintmax_t keep;  // bytes of the image kept
    bool complete;
  } cases[] = {{"whole", size, true},
               {"cut inside the section headers", size - 100, false},
               {"cut inside the code", size / 3, false},
               {"only the file header", 64, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto copy = dir.Path() / "program";
    std::filesystem::remove(copy);
    std::filesystem::copy_file(SelfPath(), copy);
    std::filesystem::resize_file(copy, c.keep);
    EXPECT_EQ(IsCompleteElfImage(copy), c.complete);
    std::ofstream(copy, std::ios::binary | std::ios::app) << "appended";
    if (c.complete) {
      EXPECT_TRUE(IsCompleteElfImage(copy));
      EXPECT_EQ(ElfImageEnd(copy).value(), end);
      EXPECT_EQ(ReadAppendedData(copy).value(), "appended");
    }
  }
}

}  // namespace
}  // namespace qov::platform
