/*
 * Tests reading and printing dotted four-part file versions, finding a version block in raw file
 * bytes, and telling whether a file was written after it was made. The last test marks a file
 * through an open descriptor, then moves its write time to flip the answer.
 */
#include "platform/files/file_version.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

namespace fs = std::filesystem;

TEST(ParseFileVersion, ReadsDottedNumbersAndRefusesOtherText) {
  const struct {
    const char* text;
    std::optional<FileVersion> version;
  } cases[] = {
      {"1.2.3.4", FileVersion{1, 2, 3, 4}},
      {"5.1", FileVersion{5, 1, 0, 0}},  // missing parts are 0
      {"", std::nullopt},
      {"FileKey2", std::nullopt},  // a companion file's key
      {"1.2.3.4.5", std::nullopt},
      {"1..2", std::nullopt},
      {"70000.1", std::nullopt},  // a part is 16 bits
  };
  // Streaming the text names the failing case.
  for (const auto& c : cases) EXPECT_EQ(ParseFileVersion(c.text), c.version) << c.text;
  EXPECT_EQ(FileVersionText({1, 2, 3, 4}), "1.2.3.4");
}

TEST(FindFileVersion, TakesTheFirstAlignedBlock) {
  const std::string block("\xBD\x04\xEF\xFE\x00\x00\x01\x00\x02\x00\x01\x00\x04\x00\x03\x00", 16);
  // Two prefix bytes put the block at offset 4, a multiple of four; one fewer puts it at offset 3,
  // which is refused.
  EXPECT_EQ(FindFileVersion("MZ.." + block), (FileVersion{1, 2, 3, 4}));
  EXPECT_EQ(FindFileVersion("MZ." + block), std::nullopt) << "not 32-bit aligned";
  EXPECT_EQ(FindFileVersion("plain text"), std::nullopt);
}

TEST(WasModifiedAfterCreation, TellsALaterWriteFromTheFileAsMade) {
  testing::TempDir dir;
  const fs::path file = dir.Path() / "a.txt";
  // ASSERT_GE inside the lambda returns only from the lambda, not the test.
  const auto MarkUnmodifiedSinceCreation = [](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    platform::MarkUnmodifiedSinceCreation(fd);
    ::close(fd);
  };
  EXPECT_EQ(WasModifiedAfterCreation(file), std::nullopt) << "no file";
  testing::WriteFile(file, "made");
  // A nullopt for an existing file means this filesystem keeps no creation times.
  if (!WasModifiedAfterCreation(file).has_value()) GTEST_SKIP() << "no creation times here";
  MarkUnmodifiedSinceCreation(file);
  EXPECT_EQ(WasModifiedAfterCreation(file), false);
  // Five minutes ahead stays later than creation whatever the clock's granularity.
  fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::minutes(5));
  EXPECT_EQ(WasModifiedAfterCreation(file), true);
  // Marking again resets the answer, so the mark can be repeated.
  MarkUnmodifiedSinceCreation(file);
  EXPECT_EQ(WasModifiedAfterCreation(file), false);
}

}  // namespace
}  // namespace qov::platform
