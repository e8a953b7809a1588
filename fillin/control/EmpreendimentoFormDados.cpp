#include "fillin/control/EmpreendimentoFormDados.h"

#include "fillin/control/ControleEmpr.h"
#include "fillin/data/Singletons.h"
#include "fillin/model/Funcoes.h"

namespace qov::fillin {

std::shared_ptr<SistemaProducao> SistemaProducaoDoCodigo(const std::string& codigo) {
  const auto caracteres = SplitCharacters(codigo);
  if (caracteres.size() != 9) return nullptr;
  const auto fatia = [&](std::size_t inicio, std::size_t tamanho) {
    std::string parte;
    for (std::size_t i = inicio; i < inicio + tamanho; ++i) parte += caracteres[i];
    return parte;
  };
  auto sistema = std::make_shared<SistemaProducao>();
  sistema->TipoAgricultura()->SetCodigo(fatia(0, 1));
  sistema->TipoIntegracaoConsorcio()->SetCodigo(fatia(1, 1));
  sistema->GraoSemente()->SetCodigo(fatia(2, 1));
  sistema->TipoIrrigacao()->SetCodigo(fatia(3, 2));
  sistema->TipoCultivo()->SetCodigo(fatia(5, 2));
  sistema->FaseCicloProducao()->SetCodigo(fatia(7, 2));
  return sistema;
}

void EmpreendimentoFormDados::Inicializar(const std::string& astrCodPrograma,
                                          const std::string& astrEmpreendimento,
                                          const std::string& astrSistemaProducao,
                                          const std::string& astrServidor) {
  // Before the controller is first reached: its data classes choose the source from it.
  setServidor(astrServidor);
  if (!astrCodPrograma.empty()) mstrCodPrograma = astrCodPrograma;
  const auto controle = getControleEmpr();
  if (astrEmpreendimento != "-1") controle->InformarEmpreendimento(astrEmpreendimento);
  if (!controle->ObterEmpreendimento()) controle->InformarEmpreendimento("");
  if (auto preset = SistemaProducaoDoCodigo(astrSistemaProducao)) {
    pobjSistemaProducao = std::move(preset);
  }
}

}  // namespace qov::fillin
