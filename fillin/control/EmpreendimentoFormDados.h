#pragma once
// What the project form keeps and does apart from its window: the fixed purpose and activity,
// the credit programme, the production-system preset, and the part of its initialisation that
// sets the component's server name and the controller's current project. The window builds on
// it: after Inicializar it loads its lists and preselects the current project.

#include <cstdint>
#include <memory>
#include <string>

#include "fillin/model/SistemaProducao.h"

namespace qov::fillin {

class EmpreendimentoFormDados {
 public:
  std::int16_t mintFinalidadeFixa = -1;  // -1: not fixed
  std::int16_t mintAtividadeFixa = -1;
  std::string mstrCodPrograma;  // empty: no programme
  std::shared_ptr<SistemaProducao> pobjSistemaProducao;

  // Stores the server name (always, also an empty one), keeps a non-empty programme, informs the
  // controller of the project (empty: a new one; "-1": keep the current one), makes sure there is
  // a current project, and takes a 9-character production-system code as the preset.
  void Inicializar(const std::string& astrCodPrograma, const std::string& astrEmpreendimento,
                   const std::string& astrSistemaProducao, const std::string& astrServidor);
};

// A production system whose parts' codes are the slices of a 9-character code (descriptions not
// set), or null for any other length.
std::shared_ptr<SistemaProducao> SistemaProducaoDoCodigo(const std::string& codigo);

}  // namespace qov::fillin
