#include "fillin/control/ControleSisProd.h"

#include "fillin/data/Singletons.h"

namespace qov::fillin {

std::shared_ptr<ControleSisProd> getControleSisProd() {
  auto& estado = EstadoComponente();
  if (!estado.controleSisProd) estado.controleSisProd = std::make_shared<ControleSisProd>();
  return estado.controleSisProd;
}

ControleSisProd::ControleSisProd()
    : daosp_(std::make_shared<DAOSP>()), sistemaProducao_(std::make_shared<SistemaProducao>()) {}

RecordsetPtr ControleSisProd::ObterTipos(ParteSistema parte, const std::string& pstrEmpreendimento,
                                         const std::string& astrCodigo) const {
  return EstadoComponente().bancoDados ? daosp_->GetTiposBD(parte, astrCodigo, pstrEmpreendimento)
                                       : daosp_->GetTipos(parte, astrCodigo, pstrEmpreendimento);
}

}  // namespace qov::fillin
