#include "platform/tasks/job_file.h"

#include <gtest/gtest.h>

namespace qov::platform {
namespace {

std::uint16_t U16At(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

JobFile SampleJob() {
  JobFile job;
  job.uuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  job.flags = 0x2001;
  job.applicationName = "C:\\Program Files\\Acme\\sync.exe";
  job.parameters = "/quiet \"x y\"";
  job.workingDirectory = "C:\\Program Files\\Acme";
  job.author = "Acme Setup";
  job.comment = "Caf\xC3\xA9";
  TaskTrigger weekly;
  weekly.beginYear = 2024;
  weekly.beginMonth = 5;
  weekly.beginDay = 17;
  weekly.startHour = 14;
  weekly.startMinute = 30;
  weekly.triggerType = kTaskTimeTriggerWeekly;
  weekly.typeData = {1, 0x4, 0};
  TaskTrigger logon;
  logon.triggerType = kTaskEventTriggerAtLogon;
  job.triggers = {weekly, logon};
  return job;
}

TEST(JobFile, RoundTripsEveryField) {
  const JobFile job = SampleJob();
  EXPECT_EQ(DecodeJobFile(EncodeJobFile(job)), job);
  const JobFile empty;
  EXPECT_EQ(DecodeJobFile(EncodeJobFile(empty)), empty);
}

TEST(JobFile, LaysOutTheDocumentedFields) {
  const JobFile job = SampleJob();
  const std::string bytes = EncodeJobFile(job);
  EXPECT_EQ(U16At(bytes, 0), 0x0601);   // product version
  EXPECT_EQ(U16At(bytes, 2), 1);        // file version
  EXPECT_EQ(bytes[4], 1);               // uuid starts at 4
  EXPECT_EQ(U16At(bytes, 20), 0x46);    // application name after the 68-byte header and count
  EXPECT_EQ(U16At(bytes, 32), 0x20);    // priority
  EXPECT_EQ(U16At(bytes, 48), 0x2001);  // flags at 48
  // The application name: its count includes the NUL, then UTF-16LE.
  EXPECT_EQ(U16At(bytes, 0x46), job.applicationName.size() + 1);
  EXPECT_EQ(bytes[0x48], 'C');
  EXPECT_EQ(bytes[0x49], '\0');
  // Trigger offset points at the trigger count; each trigger is 48 bytes.
  const std::size_t triggers = U16At(bytes, 22);
  EXPECT_EQ(U16At(bytes, triggers), 2);
  EXPECT_EQ(U16At(bytes, triggers + 2), 48);
  EXPECT_EQ(U16At(bytes, triggers + 2 + 4), 2024);  // begin year
  EXPECT_EQ(U16At(bytes, triggers + 2 + 16), 14);   // start hour
  EXPECT_EQ(U16At(bytes, triggers + 2 + 32), kTaskTimeTriggerWeekly);
  EXPECT_EQ(U16At(bytes, triggers + 2 + 36), 1);    // weeks interval
  EXPECT_EQ(U16At(bytes, triggers + 2 + 38), 0x4);  // Tuesday
  EXPECT_EQ(bytes.size(), triggers + 2 + 2 * 48);
}

TEST(JobFile, WritesAnEmptyTextAsACountOfOneAndItsNul) {
  JobFile job = SampleJob();
  job.applicationName.clear();
  const std::string bytes = EncodeJobFile(job);
  EXPECT_EQ(U16At(bytes, 0x46), 1);
  EXPECT_EQ(U16At(bytes, 0x48), 0);
  EXPECT_EQ(U16At(bytes, 0x4A), job.parameters.size() + 1);  // the next text follows
  EXPECT_EQ(DecodeJobFile(bytes), job);
}

TEST(JobFile, DamagedFilesGiveAClearError) {
  const std::string good = EncodeJobFile(SampleJob());
  std::string badVersion = good;
  badVersion[2] = 7;
  std::string badTriggerSize = good;
  badTriggerSize[U16At(good, 22) + 2] = 40;
  std::string badNameOffset = good;
  badNameOffset[20] = 0x50;
  std::string unterminated = good;
  unterminated[0x48 + 2 * SampleJob().applicationName.size()] = 'x';
  struct Case {
    std::string bytes;
    const char* says;
  } cases[] = {
      {"", "shorter than its header"},
      {good.substr(0, 67), "shorter than its header"},
      {good.substr(0, 80), "ends inside its application name"},
      {good.substr(0, good.size() - 1), "ends inside its triggers"},
      {badVersion, "format version 7"},
      {badTriggerSize, "has size 40"},
      {badNameOffset, "application name offset"},
      {unterminated, "not terminated"},
  };
  for (const auto& c : cases) {
    try {
      DecodeJobFile(c.bytes);
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const JobFileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace qov::platform
