#pragma once
// The controller of the production-system step: the production system being chosen (shared by
// reference with whoever changes its parts) and the six lists of types, each taken from DAOSP in
// the data-source mode in force at the call.

#include <memory>
#include <string>

#include "fillin/data/DAOSP.h"
#include "fillin/model/SistemaProducao.h"

namespace qov::fillin {

class ControleSisProd {
 public:
  ControleSisProd();

  std::shared_ptr<SistemaProducao> ObterSistemaProducao() const { return sistemaProducao_; }
  void setSistemaProducao(std::shared_ptr<SistemaProducao> aobjSisProd) {
    sistemaProducao_ = std::move(aobjSisProd);
  }

  // Given a project and no code, the types it allows; given a code, that type; given neither,
  // every type.
  RecordsetPtr ObterTipos(ParteSistema parte, const std::string& pstrEmpreendimento,
                          const std::string& astrCodigo) const;
  RecordsetPtr ObterTiposAgricultura(const std::string& e = {}, const std::string& c = {}) const {
    return ObterTipos(ParteSistema::TipoAgricultura, e, c);
  }
  RecordsetPtr ObterTiposIntegracaoConsorcio(const std::string& e = {},
                                             const std::string& c = {}) const {
    return ObterTipos(ParteSistema::TipoIntegracaoConsorcio, e, c);
  }
  RecordsetPtr ObterGraosSementes(const std::string& e = {}, const std::string& c = {}) const {
    return ObterTipos(ParteSistema::GraoSemente, e, c);
  }
  RecordsetPtr ObterTiposIrrigacao(const std::string& e = {}, const std::string& c = {}) const {
    return ObterTipos(ParteSistema::TipoIrrigacao, e, c);
  }
  RecordsetPtr ObterTiposCultivo(const std::string& e = {}, const std::string& c = {}) const {
    return ObterTipos(ParteSistema::TipoCultivo, e, c);
  }
  RecordsetPtr ObterFasesCiclosProducao(const std::string& e = {},
                                        const std::string& c = {}) const {
    return ObterTipos(ParteSistema::FaseCicloProducao, e, c);
  }

  const DAOSP& Sp() const { return *daosp_; }

 private:
  std::shared_ptr<DAOSP> daosp_;
  std::shared_ptr<SistemaProducao> sistemaProducao_;
};

}  // namespace qov::fillin
