#include "fillin/data/DAOUM.h"

#include "fillin/data/Comando.h"
#include "fillin/data/Mensagens.h"
#include "fillin/data/Singletons.h"

namespace qov::fillin {

std::shared_ptr<UnidadeMedida> DAOUM::GetUnidadeMedida(const std::string& astrDescricao) const {
  const bool banco = EstadoComponente().bancoDados;
  const auto linhas =
      AbrirConsulta(ConexaoDoModo(), banco ? consultas::UnidadeMedidaBD(astrDescricao)
                                           : consultas::UnidadeMedida(astrDescricao));
  auto unidade = std::make_shared<UnidadeMedida>();
  if (linhas->Eof()) {
    MostrarMensagem(kNenhumDadoEncontrado);
    return unidade;
  }
  unidade->SetDescricao(Texto(*linhas, banco ? "CD_UND_MDD" : "#UNM_DS"));
  unidade->SetSigla(Texto(*linhas, banco ? "NM_SG_UND" : "UNM_SL"));
  unidade->SetTipo(Texto(*linhas, banco ? "TP_UND_MDD" : "UNM_CD_TIPO_UNIDADE_MEDIDA"));
  return unidade;
}

std::shared_ptr<UnidadeMedida> DAOUM::GetDescricaoByEmpreendimento(
    const std::string& astrCodEmpreendimento) const {
  const bool banco = EstadoComponente().bancoDados;
  const auto linhas =
      AbrirConsulta(ConexaoDoModo(), banco ? consultas::PrevisaoUnidadeBD(astrCodEmpreendimento)
                                           : consultas::PrevisaoUnidade(astrCodEmpreendimento));
  auto unidade = std::make_shared<UnidadeMedida>();
  unidade->SetPrevisao(Texto(*linhas, banco ? "NM_UND_PRV" : "UNIDADE_MEDIDA_PREVISAO"));
  return unidade;
}

}  // namespace qov::fillin
