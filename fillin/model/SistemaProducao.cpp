#include "fillin/model/SistemaProducao.h"

#include "fillin/model/Funcoes.h"

namespace qov::fillin {

SistemaProducao::SistemaProducao()
    : tipoAgricultura_(std::make_shared<Criterio>()),
      tipoIntegracaoConsorcio_(std::make_shared<Criterio>()),
      graoSemente_(std::make_shared<Criterio>()),
      tipoIrrigacao_(std::make_shared<Criterio>()),
      tipoCultivo_(std::make_shared<Criterio>()),
      faseCicloProducao_(std::make_shared<Criterio>()) {}

bool SistemaProducao::IsValido() const {
  for (const auto* part : {&tipoAgricultura_, &tipoIntegracaoConsorcio_, &graoSemente_,
                           &tipoIrrigacao_, &tipoCultivo_, &faseCicloProducao_}) {
    if ((*part)->CodigoNumerico() < 0) return false;
  }
  return true;
}

std::string SistemaProducao::Codigo() const {
  if (!IsValido()) return "000000000";
  return tipoAgricultura_->Codigo() + tipoIntegracaoConsorcio_->Codigo() + graoSemente_->Codigo() +
         CompletarEsquerda(tipoIrrigacao_->Codigo(), 2, "0") +
         CompletarEsquerda(tipoCultivo_->Codigo(), 2, "0") +
         CompletarEsquerda(faseCicloProducao_->Codigo(), 2, "0");
}

}  // namespace qov::fillin
