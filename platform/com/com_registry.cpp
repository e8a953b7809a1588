#include "platform/com/com_registry.h"

#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"

namespace qov::platform {

Registry& ComRegistry() {
  if (Prefix::Current().Root() != ResolvePrefixRoot()) Prefix::Reset();
  return Prefix::Current().MachineRegistry();
}

}  // namespace qov::platform
