#include "fillin/model/SistemaProducao.h"

#include "fillin/model/Funcoes.h"
#include "platform/com/com_error.h"

namespace qov::fillin {
namespace {

// A host may set a part to Nothing; reading it then is error 91, as for any unset object.
const Criterio& Parte(const SistemaProducao::CriterioPtr& parte) {
  if (!parte) throw platform::ComError(platform::kErrObjectNotSet);
  return *parte;
}

}  // namespace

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
    if (Parte(*part).CodigoNumerico() < 0) return false;
  }
  return true;
}

std::string SistemaProducao::Codigo() const {
  if (!IsValido()) return "000000000";
  return Parte(tipoAgricultura_).Codigo() + Parte(tipoIntegracaoConsorcio_).Codigo() +
         Parte(graoSemente_).Codigo() + CompletarEsquerda(Parte(tipoIrrigacao_).Codigo(), 2, "0") +
         CompletarEsquerda(Parte(tipoCultivo_).Codigo(), 2, "0") +
         CompletarEsquerda(Parte(faseCicloProducao_).Codigo(), 2, "0");
}

}  // namespace qov::fillin
