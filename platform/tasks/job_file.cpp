#include "platform/tasks/job_file.h"

#include "platform/text/text.h"

namespace qov::platform {
namespace {

constexpr std::size_t kFixedLength = 68;
// Texts longer than this are refused: no path or command line of a task comes near.
constexpr std::size_t kMaxTextChars = 32768;

class Writer {
 public:
  void U16(std::uint16_t v) {
    out_ += static_cast<char>(v & 0xFF);
    out_ += static_cast<char>(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v & 0xFFFF));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void Bytes(std::string_view bytes) { out_ += bytes; }
  // Character count including the terminating NUL, then the characters; an empty text is a
  // count of one and the NUL, as the Task Scheduler writes it.
  void Text(std::string_view text) {
    const std::string utf16 = Utf8ToUtf16Le(text, TextInvalid::Replace);
    if (utf16.size() / 2 + 1 > kMaxTextChars) throw JobFileError("a task text is too long");
    U16(static_cast<std::uint16_t>(utf16.size() / 2 + 1));
    out_ += utf16;
    U16(0);
  }
  void Data(std::string_view bytes) {
    if (bytes.size() > 0xFFFF) throw JobFileError("task data is too long");
    U16(static_cast<std::uint16_t>(bytes.size()));
    out_ += bytes;
  }
  std::size_t Size() const { return out_.size(); }
  void Patch16(std::size_t at, std::uint16_t v) {
    out_[at] = static_cast<char>(v & 0xFF);
    out_[at + 1] = static_cast<char>(v >> 8);
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::uint16_t U16(const char* what) {
    Need(2, what);
    const auto v = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[at_]) |
                                              static_cast<unsigned char>(bytes_[at_ + 1]) << 8);
    at_ += 2;
    return v;
  }
  std::uint32_t U32(const char* what) {
    const std::uint32_t low = U16(what);
    return low | static_cast<std::uint32_t>(U16(what)) << 16;
  }
  std::string Bytes(std::size_t count, const char* what) {
    Need(count, what);
    std::string out(bytes_.substr(at_, count));
    at_ += count;
    return out;
  }
  std::string Text(const char* what) {
    const std::uint16_t count = U16(what);
    if (count == 0) return {};
    std::string utf16 = Bytes(std::size_t{count} * 2, what);
    if (utf16[utf16.size() - 2] != 0 || utf16[utf16.size() - 1] != 0) {
      throw JobFileError(std::string("the ") + what + " of the task file is not terminated");
    }
    utf16.resize(utf16.size() - 2);
    try {
      return Utf16LeToUtf8(utf16, TextInvalid::Replace);
    } catch (const std::exception&) {
      throw JobFileError(std::string("the ") + what + " of the task file is not valid text");
    }
  }
  std::string Data(const char* what) { return Bytes(U16(what), what); }
  std::size_t Position() const { return at_; }

 private:
  void Need(std::size_t count, const char* what) const {
    if (bytes_.size() - at_ < count) {
      throw JobFileError(std::string("the task file ends inside its ") + what);
    }
  }
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::string EncodeJobFile(const JobFile& job) {
  Writer w;
  w.U16(job.productVersion);
  w.U16(job.fileVersion);
  w.Bytes(std::string_view(reinterpret_cast<const char*>(job.uuid.data()), job.uuid.size()));
  const std::size_t offsets = w.Size();
  w.U16(0);  // application name offset, patched below
  w.U16(0);  // trigger offset, patched below
  w.U16(job.errorRetryCount);
  w.U16(job.errorRetryInterval);
  w.U16(job.idleDeadline);
  w.U16(job.idleWait);
  w.U32(job.priority);
  w.U32(job.maxRunTime);
  w.U32(job.exitCode);
  w.U32(job.status);
  w.U32(job.flags);
  for (std::uint16_t v :
       {job.runDate.year, job.runDate.month, job.runDate.dayOfWeek, job.runDate.day,
        job.runDate.hour, job.runDate.minute, job.runDate.second, job.runDate.milliseconds}) {
    w.U16(v);
  }
  w.U16(job.runningInstanceCount);
  w.Patch16(offsets, static_cast<std::uint16_t>(w.Size()));
  w.Text(job.applicationName);
  w.Text(job.parameters);
  w.Text(job.workingDirectory);
  w.Text(job.author);
  w.Text(job.comment);
  w.Data(job.userData);
  w.Data(job.reservedData);
  if (w.Size() > 0xFFFF || job.triggers.size() > 0xFFFF) {
    throw JobFileError("the task is too large for its file");
  }
  w.Patch16(offsets + 2, static_cast<std::uint16_t>(w.Size()));
  w.U16(static_cast<std::uint16_t>(job.triggers.size()));
  for (const auto& t : job.triggers) {
    w.U16(static_cast<std::uint16_t>(kTaskTriggerSize));
    w.U16(t.reserved1);
    for (std::uint16_t v : {t.beginYear, t.beginMonth, t.beginDay, t.endYear, t.endMonth, t.endDay,
                            t.startHour, t.startMinute}) {
      w.U16(v);
    }
    w.U32(t.minutesDuration);
    w.U32(t.minutesInterval);
    w.U32(t.flags);
    w.U32(t.triggerType);
    for (std::uint16_t v : t.typeData) w.U16(v);
    w.U16(t.padding);
    w.U16(t.reserved2);
    w.U16(t.randomMinutesInterval);
  }
  return w.Take();
}

JobFile DecodeJobFile(std::string_view bytes) {
  if (bytes.size() < kFixedLength) throw JobFileError("the task file is shorter than its header");
  Reader r(bytes);
  JobFile job;
  job.productVersion = r.U16("header");
  job.fileVersion = r.U16("header");
  if (job.fileVersion != 1) {
    throw JobFileError("the task file has format version " + std::to_string(job.fileVersion) +
                       ", expected 1");
  }
  const std::string uuid = r.Bytes(16, "header");
  std::copy(uuid.begin(), uuid.end(), job.uuid.begin());
  const std::uint16_t nameOffset = r.U16("header");
  const std::uint16_t triggerOffset = r.U16("header");
  job.errorRetryCount = r.U16("header");
  job.errorRetryInterval = r.U16("header");
  job.idleDeadline = r.U16("header");
  job.idleWait = r.U16("header");
  job.priority = r.U32("header");
  job.maxRunTime = r.U32("header");
  job.exitCode = r.U32("header");
  job.status = r.U32("header");
  job.flags = r.U32("header");
  job.runDate.year = r.U16("header");
  job.runDate.month = r.U16("header");
  job.runDate.dayOfWeek = r.U16("header");
  job.runDate.day = r.U16("header");
  job.runDate.hour = r.U16("header");
  job.runDate.minute = r.U16("header");
  job.runDate.second = r.U16("header");
  job.runDate.milliseconds = r.U16("header");
  job.runningInstanceCount = r.U16("running instance count");
  if (nameOffset != r.Position()) {
    throw JobFileError("the task file's application name offset does not match its header");
  }
  job.applicationName = r.Text("application name");
  job.parameters = r.Text("parameters");
  job.workingDirectory = r.Text("working directory");
  job.author = r.Text("author");
  job.comment = r.Text("comment");
  job.userData = r.Data("user data");
  job.reservedData = r.Data("reserved data");
  if (triggerOffset != r.Position()) {
    throw JobFileError("the task file's trigger offset does not match its content");
  }
  const std::uint16_t count = r.U16("trigger count");
  for (std::uint16_t i = 0; i < count; ++i) {
    TaskTrigger t;
    t.size = r.U16("triggers");
    if (t.size != kTaskTriggerSize) {
      throw JobFileError("a trigger of the task file has size " + std::to_string(t.size) +
                         ", expected 48");
    }
    t.reserved1 = r.U16("triggers");
    t.beginYear = r.U16("triggers");
    t.beginMonth = r.U16("triggers");
    t.beginDay = r.U16("triggers");
    t.endYear = r.U16("triggers");
    t.endMonth = r.U16("triggers");
    t.endDay = r.U16("triggers");
    t.startHour = r.U16("triggers");
    t.startMinute = r.U16("triggers");
    t.minutesDuration = r.U32("triggers");
    t.minutesInterval = r.U32("triggers");
    t.flags = r.U32("triggers");
    t.triggerType = r.U32("triggers");
    for (auto& v : t.typeData) v = r.U16("triggers");
    t.padding = r.U16("triggers");
    t.reserved2 = r.U16("triggers");
    t.randomMinutesInterval = r.U16("triggers");
    job.triggers.push_back(t);
  }
  return job;
}

}  // namespace qov::platform
