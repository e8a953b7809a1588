#include "platform/core/local_time_zone.h"

#include <cstdlib>
#include <ctime>

namespace qov::platform {

void ReadLocalTimeZoneOnce() {
  // The leading colon names a zone file, the same one the library reads when TZ is unset.
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

}  // namespace qov::platform
