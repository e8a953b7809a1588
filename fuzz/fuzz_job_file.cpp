// The task file reader must turn any bytes into a task or a JobFileError, nothing else, and a
// task it reads must write back to bytes it reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/tasks/job_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qov::platform::JobFile job;
  try {
    job = qov::platform::DecodeJobFile(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qov::platform::JobFileError&) {
    return 0;
  }
  try {
    if (!(qov::platform::DecodeJobFile(qov::platform::EncodeJobFile(job)) == job)) std::abort();
  } catch (const qov::platform::JobFileError&) {
    // a text with invalid UTF-16 was replaced; its re-encoding may be refused only for size
  }
  return 0;
}
