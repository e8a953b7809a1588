#include "fillin/control/ControleEmpr.h"

#include <charconv>

#include "fillin/data/Singletons.h"
#include "fillin/model/Funcoes.h"
#include "platform/ado/ado_types.h"
#include "platform/com/com_error.h"

namespace qov::fillin {
namespace {

bool Banco() { return EstadoComponente().bancoDados; }

bool EmBranco(const std::string& texto) {
  return texto.find_first_not_of(' ') == std::string::npos;
}

// Characters [inicio, inicio + tamanho) of text (1-based), fewer or none past its end.
std::string Mid(const std::string& texto, std::size_t inicio, std::size_t tamanho) {
  const auto caracteres = SplitCharacters(texto);
  std::string parte;
  for (std::size_t i = inicio - 1; i < caracteres.size() && i < inicio - 1 + tamanho; ++i) {
    parte += caracteres[i];
  }
  return parte;
}

std::optional<double> Numero(std::string_view texto) {
  while (!texto.empty() && texto.front() == ' ') texto.remove_prefix(1);
  while (!texto.empty() && texto.back() == ' ') texto.remove_suffix(1);
  double valor = 0;
  const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
  if (texto.empty() || erro != std::errc() || fim != texto.data() + texto.size()) {
    return std::nullopt;
  }
  return valor;
}

// The name column of the first row whose code column equals the code, as the recordset's filter
// "<code column> = <code>" finds it.
std::string PrimeiroFiltrado(platform::ado::Recordset& linhas, std::string_view colunaCodigo,
                             std::string_view colunaNome, const std::string& codigo) {
  const auto procurado = Numero(codigo);
  if (!procurado) {
    throw platform::ComError(platform::ado::kAdoErrArgumentsWrong, "ADODB.Recordset",
                             "Arguments are of the wrong type, are out of acceptable range, or are "
                             "in conflict with one another.");
  }
  for (linhas.MoveFirst(); !linhas.Eof(); linhas.MoveNext()) {
    const auto valor = TextoOuNulo(linhas, colunaCodigo);
    if (valor && Numero(*valor) == procurado) return Texto(linhas, colunaNome);
  }
  throw platform::ComError(platform::ado::kAdoErrNoCurrentRecord, "ADODB.Field",
                           "Either BOF or EOF is True, or the current record has been deleted. "
                           "Requested operation requires a current record.");
}

}  // namespace

std::shared_ptr<ControleEmpr> getControleEmpr() {
  auto& estado = EstadoComponente();
  if (!estado.controleEmpr) estado.controleEmpr = std::make_shared<ControleEmpr>();
  return estado.controleEmpr;
}

NivelPtr ListaPrograma(platform::ado::Recordset& linhas, std::string_view colunaCodigo,
                       std::string_view colunaNome) {
  auto lista = std::make_shared<Nivel>();
  for (; !linhas.Eof(); linhas.MoveNext()) {
    auto item = std::make_shared<ItemEmpr>();
    item->SetGrupo(1);
    item->SetCodigo(platform::Variant(Texto(linhas, colunaCodigo)).ToI2());
    item->SetNome(Texto(linhas, colunaNome));
    lista->Add(item, item->Nome());
  }
  return lista;
}

ControleEmpr::ControleEmpr()
    : daoemp_(std::make_shared<DAOEMP>()),
      daopm_(std::make_shared<DAOPM>()),
      daosp_(std::make_shared<DAOSP>()) {}

void ControleEmpr::InformarEmpreendimento(const std::string& astrEmpreendimento) {
  empreendimento_ = astrEmpreendimento.empty() ? std::make_shared<Empreendimento>()
                                               : daopm_->GetEmpreendimento(astrEmpreendimento);
}

std::shared_ptr<Empreendimento> ControleEmpr::IsValido(const std::string& astrEmpreendimento,
                                                       const std::string& astrSistemaProducao) {
  auto projeto = daopm_->GetEmpreendimento(astrEmpreendimento);
  if (!projeto) return nullptr;
  projeto->SetSistemaProducao(
      Banco() ? daosp_->GetSistemaProducaoBD(astrEmpreendimento, astrSistemaProducao)
              : daosp_->GetSistemaProducao(astrEmpreendimento, astrSistemaProducao));
  return projeto;
}

std::string ControleEmpr::TipodeCultura(const std::string& astrEmpreendimento) const {
  return Banco() ? daopm_->GetTipodeCulturaBD(astrEmpreendimento)
                 : daopm_->GetTipodeCultura(astrEmpreendimento);
}

NivelPtr ControleEmpr::ObterFinalidades(const std::string& astrCodPrograma) const {
  if (astrCodPrograma.empty()) return daoemp_->GetFinalidades();
  auto linhas = daopm_->GetFinalidadeByPrograma(astrCodPrograma);
  if (linhas->Eof()) linhas = daopm_->GetFinalidades();
  return Banco() ? ListaPrograma(*linhas, "CD_FIN", "NM_FIN")
                 : ListaPrograma(*linhas, "CODIGO_FINALIDADE", "FINALIDADE");
}

NivelPtr ControleEmpr::ObterAtividades(const std::string& astrCodigoPai,
                                       const std::string& astrCodPrograma,
                                       const std::string& astrCodFinalidade) const {
  if (!astrCodPrograma.empty()) {
    auto linhas = daopm_->GetAtividadeByProgramaAndFinalidade(astrCodPrograma, astrCodFinalidade);
    if (linhas->Eof()) linhas = daopm_->GetAtividadeByFinalidade(astrCodFinalidade);
    return Banco() ? ListaPrograma(*linhas, "CD_ATV", "NM_ATV")
                   : ListaPrograma(*linhas, "CODIGO_ATIVIDADE", "ATIVIDADE");
  }
  return Narrowed(daoemp_->GetAtividades(), astrCodigoPai);
}

NivelPtr ControleEmpr::ObterModalidades(const std::string& astrCodigoPai,
                                        const std::string& astrCodPrograma,
                                        const std::string& astrCodFinalidade,
                                        const std::string& astrCodAtividade) const {
  if (!astrCodPrograma.empty()) {
    auto linhas = daopm_->GetModalidadeByProgramaAndFinalidadeAndAtividade(
        astrCodPrograma, astrCodFinalidade, astrCodAtividade);
    if (linhas->Eof()) {
      linhas =
          Banco()
              ? daopm_->GetModalidadeByFinalidadeAndAtividadeBD(astrCodFinalidade, astrCodAtividade)
              : daopm_->GetModalidadeByFinalidadeAndAtividade(astrCodFinalidade, astrCodAtividade);
    }
    return Banco() ? ListaPrograma(*linhas, "CD_MOD", "NM_MOD")
                   : ListaPrograma(*linhas, "CODIGO_MODALIDADE", "MODALIDADE");
  }
  return Narrowed(daoemp_->GetModalidades(), astrCodigoPai);
}

NivelPtr ControleEmpr::ObterProdutos(const std::string& pai) const {
  return Narrowed(daoemp_->GetProdutos(), pai);
}
NivelPtr ControleEmpr::ObterVariedades(const std::string& pai) const {
  return Narrowed(daoemp_->GetVariedades(), pai);
}
NivelPtr ControleEmpr::ObterCestaSafras(const std::string& pai) const {
  return Narrowed(daoemp_->GetCestaSafras(), pai);
}
NivelPtr ControleEmpr::ObterZoneamentos(const std::string& pai) const {
  return Narrowed(daoemp_->GetZoneamentos(), pai);
}
NivelPtr ControleEmpr::ObterConsorcios(const std::string& pai) const {
  return Narrowed(daoemp_->GetConsorcios(), pai);
}

NivelPtr ControleEmpr::Narrowed(NivelPtr nivel, const std::string& pai) const {
  if (EmBranco(pai)) return nivel;
  return FiltrarPorPai(*nivel, pai);
}

NivelPtr ControleEmpr::FiltrarPorPai(const Nivel& nivel, const std::string& pai) {
  auto filtrado = std::make_shared<Nivel>();
  for (const auto& [chave, item] : nivel) {
    const std::string& pais = item->Pai();
    bool tomado = false;
    if (pais.find('|') == std::string::npos) {
      tomado = pais == pai;
    } else {
      std::size_t inicio = 0;
      while (!tomado) {
        const std::size_t fim = pais.find('|', inicio);
        tomado = pais.compare(inicio, fim == std::string::npos ? std::string::npos : fim - inicio,
                              pai) == 0;
        if (fim == std::string::npos) break;
        inicio = fim + 1;
      }
    }
    if (tomado) filtrado->Add(item);
  }
  return filtrado;
}

std::string ControleEmpr::ObterFinalidade(const std::string& astrCodigoFinalidade) const {
  const auto linhas = daopm_->GetFinalidades();
  if (linhas->Eof()) return {};
  return Banco()
             ? PrimeiroFiltrado(*linhas, "CD_FIN", "NM_FIN", astrCodigoFinalidade)
             : PrimeiroFiltrado(*linhas, "CODIGO_FINALIDADE", "FINALIDADE", astrCodigoFinalidade);
}

std::string ControleEmpr::ObterAtividade(const std::string& astrCodigoFinalidade,
                                         const std::string& astrCodigoAtividade) const {
  const auto linhas = daopm_->GetAtividadeByFinalidade(astrCodigoFinalidade);
  if (linhas->Eof()) return {};
  return Banco() ? PrimeiroFiltrado(*linhas, "CD_ATV", "NM_ATV", astrCodigoAtividade)
                 : PrimeiroFiltrado(*linhas, "CODIGO_ATIVIDADE", "ATIVIDADE", astrCodigoAtividade);
}

NivelPtr ControleEmpr::ObterItensEmpreendimento(const std::string& astrTipo,
                                                const std::string& astrCodigoPai) const {
  if (astrTipo == "finalidade") return daoemp_->GetFinalidades();
  if (astrTipo == "variedade") return daoemp_->GetVariedades();
  if (astrTipo == "cesta") return daoemp_->GetCestaSafras();
  if (astrTipo == "zoneamento") return daoemp_->GetZoneamentos();
  if (astrTipo == "consorcio") return daoemp_->GetConsorcios();
  if (astrTipo == "atividade") return Narrowed(daoemp_->GetAtividades(), astrCodigoPai);
  if (astrTipo == "modalidade") return Narrowed(daoemp_->GetModalidades(), astrCodigoPai);
  if (astrTipo == "produto") return Narrowed(daoemp_->GetProdutos(), astrCodigoPai);
  return nullptr;
}

bool ControleEmpr::IsValidoPrograma(const std::string& astrEmpreendimento,
                                    const platform::Variant& astrPrograma) const {
  const std::string finalidade = Mid(astrEmpreendimento, 2, 1);
  const std::string atividade = Mid(astrEmpreendimento, 1, 1);
  const std::string modalidade = Mid(astrEmpreendimento, 3, 2);
  const auto linhas = Banco() ? daopm_->GetProgramaByFinalidadeAndAtividadeAndModalidadeBD(
                                    finalidade, atividade, modalidade)
                              : daopm_->GetProgramaByFinalidadeAndAtividadeAndModalidade(
                                    finalidade, atividade, modalidade);
  if (linhas->Eof()) return false;
  const std::string lista = astrPrograma.ToString();
  std::vector<std::string> grupos;
  for (; !linhas->Eof(); linhas->MoveNext()) {
    grupos.push_back(linhas->GetFields().Item(std::size_t{0}).Value().value_or(""));
  }
  return ProgramasPermitem(grupos, lista);
}

bool ProgramasPermitem(const std::vector<std::string>& grupos, const std::string& lista) {
  // An empty list has no entries at all, not one empty entry: it allows nothing, even where a
  // row's group is empty.
  if (lista.empty()) return false;
  std::vector<std::string> entradas;
  for (std::size_t inicio = 0;;) {
    const std::size_t virgula = lista.find(',', inicio);
    entradas.push_back(
        lista.substr(inicio, virgula == std::string::npos ? std::string::npos : virgula - inicio));
    if (virgula == std::string::npos) break;
    inicio = virgula + 1;
  }
  bool valido = false;
  std::size_t acertos = 0;
  for (const auto& grupo : grupos) {
    for (const auto& entrada : entradas) {
      if (grupo == entrada && ++acertos == entradas.size()) valido = true;
    }
  }
  return valido;
}

}  // namespace qov::fillin
