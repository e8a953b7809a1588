#include "engine/script/validation.h"

namespace qov::engine {

int CompileScript(const THashedStringList&, const THashedStringList&, const THashedStringList&,
                  const TParameterPools&) {
  return -1;
}

}  // namespace qov::engine
