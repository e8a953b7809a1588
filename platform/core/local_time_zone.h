#pragma once
// The machine's time zone, read once. With TZ unset the C library looks at /etc/localtime again
// at every local-time conversion, to see whether it changed; an archive's reader makes two for
// each entry it lists, so a package of thousands of files pays thousands of file look-ups.

namespace qov::platform {

// Names /etc/localtime in TZ when TZ is unset, so that it is read once: the zone stays the
// machine's, for this process and the programs it starts. A TZ the caller set is kept.
void ReadLocalTimeZoneOnce();

}  // namespace qov::platform
