#include "fillin/data/DAOPM.h"

#include <array>

#include "fillin/data/Mensagens.h"
#include "fillin/data/Singletons.h"
#include "fillin/model/Funcoes.h"
#include "platform/com/com_error.h"

namespace qov::fillin {
namespace {

bool Banco() { return EstadoComponente().bancoDados; }

// The project's part descriptions, in the order Finalidade .. Consorcio, by source.
constexpr std::array<const char*, 8> kColunasArquivo = {"FINALIDADE", "ATIVIDADE", "MODALIDADE",
                                                        "PRODUTO",    "VARIEDADE", "CESTA",
                                                        "ZONEAMENTO", "CONSORCIO"};
constexpr std::array<const char*, 8> kColunasBanco = {
    "NM_FIN_EPD", "NM_ATV_EPD", "NM_MOD", "NM_PRD", "NM_VRD", "NM_CES", "NM_ZON", "NM_CNS"};
constexpr std::size_t kZoneamento = 6;
constexpr const char* kZoneamentoNulo = "  ";
// The group the database query gives every programme it does not group.
constexpr const char* kGrupoNenhumBD = "0999";

}  // namespace

std::string DAOPM::GrupoProgramaBD(const std::string& astrCodPrograma) {
  const auto grupo = AbrirConsulta(getConexaoBanco(), consultas::GrupoProgramaBD(astrCodPrograma));
  // A programme the table does not know belongs to no group, as in the file road: the lists
  // narrowed by it fall back to every item instead of failing the form's load.
  if (grupo->Eof()) return kGrupoNenhumBD;
  return Texto(*grupo, "CD_PRG");
}

RecordsetPtr DAOPM::GetFinalidadeByPrograma(const std::string& astrCodPrograma) const {
  if (Banco()) {
    const std::string grupo = GrupoProgramaBD(astrCodPrograma);
    return AbrirConsulta(getConexaoBanco(), consultas::FinalidadeByProgramaBD(grupo));
  }
  return AbrirConsulta(getConexaoArquivo(),
                       consultas::FinalidadeByPrograma(ObterCodigoGrupoPrograma(astrCodPrograma)));
}

RecordsetPtr DAOPM::GetFinalidadeByCodigo(const std::string& astrCodFinalidade) const {
  return AbrirConsulta(getConexaoArquivo(), consultas::FinalidadeByCodigo(astrCodFinalidade));
}

RecordsetPtr DAOPM::GetFinalidades() const {
  if (Banco()) return AbrirConsulta(getConexaoBanco(), consultas::FinalidadesBD());
  return AbrirConsulta(getConexaoArquivo(), consultas::Finalidades());
}

RecordsetPtr DAOPM::GetAtividadeByProgramaAndFinalidade(
    const std::string& astrCodPrograma, const std::string& astrCodFinalidade) const {
  if (Banco()) {
    const std::string grupo = GrupoProgramaBD(astrCodPrograma);
    return AbrirConsulta(getConexaoBanco(),
                         consultas::AtividadeByProgramaAndFinalidadeBD(grupo, astrCodFinalidade));
  }
  return AbrirConsulta(getConexaoArquivo(),
                       consultas::AtividadeByProgramaAndFinalidade(
                           ObterCodigoGrupoPrograma(astrCodPrograma), astrCodFinalidade));
}

RecordsetPtr DAOPM::GetAtividadeByFinalidade(const std::string& astrCodFinalidade) const {
  if (Banco()) {
    return AbrirConsulta(getConexaoBanco(), consultas::AtividadeByFinalidadeBD(astrCodFinalidade));
  }
  return AbrirConsulta(getConexaoArquivo(), consultas::AtividadeByFinalidade(astrCodFinalidade));
}

RecordsetPtr DAOPM::GetModalidadeByProgramaAndFinalidadeAndAtividade(
    const std::string& astrCodPrograma, const std::string& astrCodFinalidade,
    const std::string& astrCodAtividade) const {
  if (Banco()) {
    const std::string grupo = GrupoProgramaBD(astrCodPrograma);
    return AbrirConsulta(getConexaoBanco(),
                         consultas::ModalidadeByProgramaAndFinalidadeAndAtividadeBD(
                             grupo, astrCodFinalidade, astrCodAtividade));
  }
  return AbrirConsulta(
      getConexaoArquivo(),
      consultas::ModalidadeByProgramaAndFinalidadeAndAtividade(
          ObterCodigoGrupoPrograma(astrCodPrograma), astrCodFinalidade, astrCodAtividade));
}

RecordsetPtr DAOPM::GetProgramaByFinalidadeAndAtividadeAndModalidade(
    const std::string& astrCodFinalidade, const std::string& astrCodAtividade,
    const std::string& astrCodModalidade) const {
  return AbrirConsulta(getConexaoArquivo(),
                       consultas::ProgramaByFinalidadeAndAtividadeAndModalidade(
                           astrCodFinalidade, astrCodAtividade, astrCodModalidade));
}

RecordsetPtr DAOPM::GetProgramaByFinalidadeAndAtividadeAndModalidadeBD(
    const std::string& astrCodFinalidade, const std::string& astrCodAtividade,
    const std::string& astrCodModalidade) const {
  return AbrirConsulta(getConexaoBanco(),
                       consultas::ProgramaByFinalidadeAndAtividadeAndModalidadeBD(
                           astrCodFinalidade, astrCodAtividade, astrCodModalidade));
}

RecordsetPtr DAOPM::GetModalidadeByFinalidadeAndAtividade(
    const std::string& astrCodFinalidade, const std::string& astrCodAtividade) const {
  return AbrirConsulta(getConexaoArquivo(), consultas::ModalidadeByFinalidadeAndAtividade(
                                                astrCodFinalidade, astrCodAtividade));
}

RecordsetPtr DAOPM::GetModalidadeByFinalidadeAndAtividadeBD(
    const std::string& astrCodFinalidade, const std::string& astrCodAtividade) const {
  return AbrirConsulta(getConexaoBanco(), consultas::ModalidadeByFinalidadeAndAtividadeBD(
                                              astrCodFinalidade, astrCodAtividade));
}

std::string DAOPM::GetTipodeCultura(const std::string& astrEmpreendimento) const {
  const auto linhas = AbrirConsulta(getConexaoArquivo(),
                                    consultas::TipoCulturaDoEmpreendimento(astrEmpreendimento));
  return GetDescTipoCultura(Texto(*linhas, "CD_TIPO_CULTURA"));
}

std::string DAOPM::GetDescTipoCultura(const std::string& astrCodigo) const {
  const auto linhas =
      AbrirConsulta(getConexaoArquivo(), consultas::DescricaoTipoCultura(astrCodigo));
  return Texto(*linhas, "DESCRICAO");
}

std::string DAOPM::GetTipodeCulturaBD(const std::string& astrEmpreendimento) const {
  const auto linhas =
      AbrirConsulta(getConexaoBanco(), consultas::TipodeCulturaBD(astrEmpreendimento));
  return Texto(*linhas, "NM_TP_CUL");
}

DAOUM& DAOPM::Unidades() {
  if (!daoum_) daoum_ = std::make_shared<DAOUM>();
  return *daoum_;
}

std::shared_ptr<Empreendimento> DAOPM::GetEmpreendimento(const std::string& astrCod) {
  const double hoje = Hoje();
  const bool banco = Banco();
  const auto linhas = banco
                          ? AbrirConsulta(getConexaoBanco(), consultas::EmpreendimentoBD(astrCod))
                          : AbrirConsulta(getConexaoArquivo(), consultas::Empreendimento(astrCod));
  if (linhas->RecordCount() < 1) return nullptr;

  double fim = hoje;
  if (const auto texto = TextoOuNulo(*linhas, banco ? "DT_FIM" : "DATA_FIM")) {
    const auto data = LerData(*texto);
    if (!data) throw platform::ComError(platform::kErrTypeMismatch);
    fim = *data;
  }
  if (fim < hoje) {
    MostrarMensagem(kEmpreendimentoExpirado);
    return nullptr;
  }

  auto projeto = std::make_shared<Empreendimento>();
  projeto->setCodigo(astrCod);
  const std::array<Empreendimento::CriterioPtr, 8> partes = {
      projeto->Finalidade(), projeto->Atividade(),   projeto->Modalidade(), projeto->Produto(),
      projeto->Variedade(),  projeto->CestaSafras(), projeto->Zoneamento(), projeto->Consorcio()};
  const auto& colunas = banco ? kColunasBanco : kColunasArquivo;
  for (std::size_t i = 0; i < partes.size(); ++i) {
    std::optional<std::string> texto = TextoOuNulo(*linhas, colunas[i]);
    if (!texto) {
      if (i != kZoneamento) throw platform::ComError(platform::kErrInvalidUseOfNull);
      texto = kZoneamentoNulo;
    } else if (banco) {
      texto = SemBrancosFinais(std::move(*texto));
    }
    partes[i]->SetDescricao(*texto);
  }

  DAOUM& unidades = Unidades();
  if (!banco) {
    projeto->SetUnidadeMedida(unidades.GetUnidadeMedida(Texto(*linhas, "UNIDADE_MEDIDA")));
    projeto->SetUnidadeMedidaPrevisao(unidades.GetDescricaoByEmpreendimento(astrCod));
    return projeto;
  }
  // Database mode copies into the project's own unit objects, one look-up per member.
  const std::string nomeUnidade = SemBrancosFinais(Texto(*linhas, "NM_UND_MDD"));
  const auto& unidade = projeto->UnidadeMedida();
  unidade->SetDescricao(SemBrancosFinais(unidades.GetUnidadeMedida(nomeUnidade)->Descricao()));
  unidade->SetSigla(SemBrancosFinais(unidades.GetUnidadeMedida(nomeUnidade)->Sigla()));
  unidade->SetTipo(SemBrancosFinais(unidades.GetUnidadeMedida(nomeUnidade)->Tipo()));
  projeto->UnidadeMedidaPrevisao()->SetDescricao(
      SemBrancosFinais(unidades.GetDescricaoByEmpreendimento(astrCod)->Previsao()));
  return projeto;
}

RecordsetPtr DAOPM::GetProdutoVariedade(const std::string& astrProdutoVariedade,
                                        const std::string& /*astrTipo*/,
                                        const std::string& astrAtividade,
                                        const std::string& astrFinalidade,
                                        const std::string& astrCodPrograma) const {
  if (Banco()) {
    const auto grupoLinhas =
        AbrirConsulta(getConexaoBanco(), consultas::GrupoProgramaPesquisaBD(astrCodPrograma));
    const std::string grupo = Texto(*grupoLinhas, "CD_PRG");
    return AbrirConsulta(
        getConexaoBanco(),
        consultas::ProdutoVariedadeBD(astrProdutoVariedade, astrAtividade, astrFinalidade, grupo));
  }
  return AbrirConsulta(
      getConexaoArquivo(),
      consultas::ProdutoVariedade(astrProdutoVariedade, astrAtividade, astrFinalidade,
                                  astrCodPrograma, ObterCodigoGrupoPrograma(astrCodPrograma)));
}

}  // namespace qov::fillin
