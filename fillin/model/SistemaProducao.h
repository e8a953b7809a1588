#pragma once
// A production system: six criteria, shared by reference (a caller that changes a criterion it
// got from here changes the production system), and its 9-digit code.

#include <memory>
#include <string>

#include "fillin/model/Criterio.h"

namespace qov::fillin {

class SistemaProducao {
 public:
  using CriterioPtr = std::shared_ptr<Criterio>;

  SistemaProducao();

  const CriterioPtr& TipoAgricultura() const { return tipoAgricultura_; }
  void SetTipoAgricultura(CriterioPtr value) { tipoAgricultura_ = std::move(value); }
  const CriterioPtr& TipoIntegracaoConsorcio() const { return tipoIntegracaoConsorcio_; }
  void SetTipoIntegracaoConsorcio(CriterioPtr value) {
    tipoIntegracaoConsorcio_ = std::move(value);
  }
  const CriterioPtr& GraoSemente() const { return graoSemente_; }
  void SetGraoSemente(CriterioPtr value) { graoSemente_ = std::move(value); }
  const CriterioPtr& TipoIrrigacao() const { return tipoIrrigacao_; }
  void SetTipoIrrigacao(CriterioPtr value) { tipoIrrigacao_ = std::move(value); }
  const CriterioPtr& TipoCultivo() const { return tipoCultivo_; }
  void SetTipoCultivo(CriterioPtr value) { tipoCultivo_ = std::move(value); }
  const CriterioPtr& FaseCicloProducao() const { return faseCicloProducao_; }
  void SetFaseCicloProducao(CriterioPtr value) { faseCicloProducao_ = std::move(value); }

  // Every part's code is a number of 0 or more. A code that is not a number raises ComError 13.
  bool IsValido() const;
  // "000000000" while not valid; otherwise the first three codes as they are and the last three
  // left-padded to two characters with "0" (ComError 5 for one longer than two).
  std::string Codigo() const;

 private:
  CriterioPtr tipoAgricultura_;
  CriterioPtr tipoIntegracaoConsorcio_;
  CriterioPtr graoSemente_;
  CriterioPtr tipoIrrigacao_;
  CriterioPtr tipoCultivo_;
  CriterioPtr faseCicloProducao_;
};

}  // namespace qov::fillin
