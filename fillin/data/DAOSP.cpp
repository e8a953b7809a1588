#include "fillin/data/DAOSP.h"

#include <array>
#include <charconv>

#include "fillin/model/Funcoes.h"

namespace qov::fillin {
namespace {

// TOTAL greater than 0; NULL is not.
bool TemTodos(const platform::ado::Recordset& contagem) {
  const auto total = TextoOuNulo(contagem, "TOTAL");
  if (!total) return false;
  double valor = 0;
  const auto [fim, erro] = std::from_chars(total->data(), total->data() + total->size(), valor);
  return erro == std::errc() && valor > 0;
}

}  // namespace

RecordsetPtr DAOSP::GetTipos(ParteSistema parte, const std::string& astrCodigo,
                             const std::string& astrCodEmpreendimento) const {
  if (!astrCodigo.empty()) {
    return AbrirConsulta(ConexaoDoModo(), consultas::TipoPorCodigo(parte, astrCodigo));
  }
  if (!astrCodEmpreendimento.empty()) {
    const bool todos = TemTodos(*AbrirConsulta(
        ConexaoDoModo(), consultas::ContagemTodosTipos(parte, astrCodEmpreendimento)));
    if (!todos) {
      return AbrirConsulta(ConexaoDoModo(),
                           consultas::TiposDoEmpreendimento(parte, astrCodEmpreendimento));
    }
  }
  return AbrirConsulta(ConexaoDoModo(), consultas::TodosTipos(parte));
}

RecordsetPtr DAOSP::GetTiposBD(ParteSistema parte, const std::string& astrCodigo,
                               const std::string& astrCodEmpreendimento) const {
  if (!astrCodigo.empty()) {
    return AbrirConsulta(ConexaoDoModo(), consultas::TipoPorCodigoBD(parte, astrCodigo));
  }
  if (!astrCodEmpreendimento.empty()) {
    const bool todos = TemTodos(*AbrirConsulta(
        ConexaoDoModo(), consultas::ContagemTodosTiposBD(parte, astrCodEmpreendimento)));
    return AbrirConsulta(ConexaoDoModo(),
                         todos ? consultas::ListaTiposBD(parte)
                               : consultas::TiposDoEmpreendimentoBD(parte, astrCodEmpreendimento));
  }
  return AbrirConsulta(ConexaoDoModo(), consultas::TodosTiposBD(parte));
}

std::shared_ptr<Criterio> DAOSP::PreencherCriterio(const platform::ado::Recordset& recordset) {
  if (recordset.Eof()) return nullptr;
  auto criterio = std::make_shared<Criterio>();
  criterio->SetCodigo(Texto(recordset, "#CODIGO"));
  criterio->SetDescricao(SemBrancosFinais(Texto(recordset, "DESCRICAO")));
  return criterio;
}

std::shared_ptr<SistemaProducao> DAOSP::GetSistemaProducao(
    const std::string& astrEmpreendimento, const std::string& astrSistemaProducao) const {
  return Montar(astrEmpreendimento, astrSistemaProducao, false);
}

std::shared_ptr<SistemaProducao> DAOSP::GetSistemaProducaoBD(
    const std::string& astrEmpreendimento, const std::string& astrSistemaProducao) const {
  return Montar(astrEmpreendimento, astrSistemaProducao, true);
}

std::shared_ptr<SistemaProducao> DAOSP::Montar(const std::string& astrEmpreendimento,
                                               const std::string& astrSistemaProducao,
                                               bool banco) const {
  auto sistema = std::make_shared<SistemaProducao>();
  const auto caracteres = SplitCharacters(astrSistemaProducao);
  if (caracteres.size() != 9) return sistema;
  const auto fatia = [&](std::size_t inicio, std::size_t tamanho) {
    std::string parte;
    for (std::size_t i = inicio; i < inicio + tamanho; ++i) parte += caracteres[i];
    return parte;
  };
  struct Passo {
    ParteSistema parte;
    std::size_t inicio;
    std::size_t tamanho;
    void (SistemaProducao::*definir)(SistemaProducao::CriterioPtr);
  };
  static constexpr std::array<Passo, 6> kPassos = {
      Passo{ParteSistema::TipoAgricultura, 0, 1, &SistemaProducao::SetTipoAgricultura},
      Passo{ParteSistema::TipoIntegracaoConsorcio, 1, 1,
            &SistemaProducao::SetTipoIntegracaoConsorcio},
      Passo{ParteSistema::GraoSemente, 2, 1, &SistemaProducao::SetGraoSemente},
      Passo{ParteSistema::TipoIrrigacao, 3, 2, &SistemaProducao::SetTipoIrrigacao},
      Passo{ParteSistema::TipoCultivo, 5, 2, &SistemaProducao::SetTipoCultivo},
      Passo{ParteSistema::FaseCicloProducao, 7, 2, &SistemaProducao::SetFaseCicloProducao}};
  for (const Passo& passo : kPassos) {
    const std::string codigo = fatia(passo.inicio, passo.tamanho);
    const auto linhas = banco ? GetTiposBD(passo.parte, codigo, astrEmpreendimento)
                              : GetTipos(passo.parte, codigo, astrEmpreendimento);
    auto criterio = PreencherCriterio(*linhas);
    if (!criterio) return nullptr;
    ((*sistema).*passo.definir)(std::move(criterio));
  }
  return sistema;
}

}  // namespace qov::fillin
