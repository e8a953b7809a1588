#pragma once
// The registry that class registrations are written to and read from.

namespace qov::platform {

class Registry;

// The machine registry of the current prefix. A library stays loaded for the life of the process
// and holds its own copy of the prefix; when QOV_PREFIX names another prefix than the one it
// opened (tests give each case a fresh one), it follows.
Registry& ComRegistry();

}  // namespace qov::platform
