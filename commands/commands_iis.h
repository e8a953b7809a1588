#pragma once
// What every IIS query shares, also "Get System Settings" for the anonymous user.

namespace qov::engine {

// Points the IIS routines at the machine IISHOST names, with their libraries under SUPPORTDIR.
void BeginIisCommand();

}  // namespace qov::engine
