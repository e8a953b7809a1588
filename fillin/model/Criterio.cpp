#include "fillin/model/Criterio.h"

#include "platform/com/variant.h"

namespace qov::fillin {

std::int32_t Criterio::CodigoNumerico() const { return platform::Variant(codigo_).ToI4(); }

}  // namespace qov::fillin
