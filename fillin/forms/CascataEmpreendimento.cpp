#include "fillin/forms/CascataEmpreendimento.h"

#include "fillin/control/ControleEmpr.h"
#include "fillin/data/Singletons.h"
#include "fillin/model/Funcoes.h"
#include "platform/com/variant.h"
#include "platform/text/text.h"

namespace qov::fillin {
namespace {

// The least code a level shows in its box, and the width its box is left-filled to (0: none).
struct RegraCodigo {
  std::int32_t minimo;
  std::int32_t largura;
};
constexpr std::array<RegraCodigo, 8> kRegras = {{
    {1, 0},  // Finalidade
    {1, 0},  // Atividade
    {1, 2},  // Modalidade
    {1, 4},  // Produto
    {0, 3},  // Variedade
    {0, 0},  // Cesta
    {1, 0},  // Zoneamento
    {0, 0},  // Consorcio
}};

// The order in which the code boxes make a parent key: Atividade before Finalidade.
constexpr std::array<std::size_t, 7> kOrdemChave = {kAtividade, kFinalidade, kModalidade, kProduto,
                                                    kVariedade, kCesta,      kZoneamento};

std::size_t NivelDoNome(const std::string& nome) {
  for (std::size_t i = 0; i < kNomesNiveis.size(); ++i) {
    if (nome == kNomesNiveis[i]) return i;
  }
  return kNomesNiveis.size();
}

}  // namespace

std::string LinhaNivel::Texto() const {
  return escolhido >= 0 && static_cast<std::size_t>(escolhido) < itens.size()
             ? itens[static_cast<std::size_t>(escolhido)].texto
             : std::string();
}

std::string TextoCodigo(std::size_t nivel, std::int32_t codigo) {
  const RegraCodigo regra = kRegras.at(nivel);
  const std::string texto = codigo >= regra.minimo ? std::to_string(codigo) : std::string();
  return regra.largura ? CompletarEsquerda(texto, regra.largura, "0") : texto;
}

void CascataEmpreendimento::Limpar() {
  linhas_ = {};
  codigoEmpreendimento_.clear();
}

void CascataEmpreendimento::Inicializar(const std::string& astrCodPrograma,
                                        const std::string& astrEmpreendimento,
                                        const std::string& astrSistemaProducao,
                                        const std::string& astrServidor) {
  dados_.Inicializar(astrCodPrograma, astrEmpreendimento, astrSistemaProducao, astrServidor);
  CarregarListas();
  SelecionarEmpreendimento();
}

void CascataEmpreendimento::PreencherComboBox(const Nivel& aobjItens, std::size_t nivel) {
  LinhaNivel& linha = linhas_.at(nivel);
  linha.itens.clear();
  linha.escolhido = -1;
  for (const auto& [chave, item] : aobjItens) {
    linha.itens.push_back({platform::LatinUpper(item->Nome()), item->Codigo()});
  }
}

void CascataEmpreendimento::CarregarListas() {
  const auto controle = getControleEmpr();
  const std::string& programa = dados_.mstrCodPrograma;
  PreencherComboBox(*controle->ObterFinalidades(programa), kFinalidade);
  PreencherComboBox(*controle->ObterAtividades("", programa, ""), kAtividade);
  PreencherComboBox(*controle->ObterModalidades(ChavePai(kModalidade), programa, "", ""),
                    kModalidade);
  PreencherComboBox(*controle->ObterProdutos(ChavePai(kProduto)), kProduto);
  PreencherComboBox(*controle->ObterVariedades(""), kVariedade);
  PreencherComboBox(*controle->ObterCestaSafras(""), kCesta);
  PreencherComboBox(*controle->ObterZoneamentos(""), kZoneamento);
  PreencherComboBox(*controle->ObterConsorcios(""), kConsorcio);
}

void CascataEmpreendimento::Escolher(std::size_t nivel, int indice) {
  LinhaNivel& linha = linhas_.at(nivel);
  if (indice < 0 || static_cast<std::size_t>(indice) >= linha.itens.size()) return;
  linha.escolhido = indice;
  CarregarProximoNivel(kNomesNiveis[nivel], linha.itens[static_cast<std::size_t>(indice)].codigo);
}

void CascataEmpreendimento::AtribuirTexto(std::size_t nivel, const std::string& texto) {
  const auto& itens = linhas_.at(nivel).itens;
  const std::string procurado = platform::LatinUpper(texto);
  for (std::size_t i = 0; i < itens.size(); ++i) {
    if (platform::LatinUpper(itens[i].texto) == procurado) {
      Escolher(nivel, static_cast<int>(i));
      return;
    }
  }
}

void CascataEmpreendimento::EscreverCodigo(std::size_t nivel, std::int32_t codigo) {
  linhas_.at(nivel).codigo = TextoCodigo(nivel, codigo);
}

std::string CascataEmpreendimento::ChavePai(std::size_t ate) const {
  if (ate == kAtividade) return linhas_[kFinalidade].codigo;
  std::string chave;
  for (std::size_t nivel : kOrdemChave) {
    if (nivel >= ate) break;
    chave += linhas_[nivel].codigo;
  }
  return chave;
}

void CascataEmpreendimento::CarregarProximoNivel(const std::string& astrNivel,
                                                 std::int32_t alngCodigo) {
  const std::size_t nivel = NivelDoNome(astrNivel);
  if (nivel == kNomesNiveis.size()) return;
  EscreverCodigo(nivel, alngCodigo);
  if (nivel == kConsorcio) {
    Final();
    return;
  }
  const auto controle = getControleEmpr();
  const std::size_t proximo = nivel + 1;
  const std::string chave = ChavePai(proximo);
  NivelPtr itens;
  switch (nivel) {
    case kFinalidade:
      itens = controle->ObterAtividades(chave, dados_.mstrCodPrograma, std::to_string(alngCodigo));
      break;
    case kAtividade: {
      // A chosen Atividade without a chosen Finalidade passes no Finalidade code.
      const LinhaNivel& finalidade = linhas_[kFinalidade];
      const std::string codigoFinalidade =
          finalidade.escolhido >= 0
              ? std::to_string(
                    finalidade.itens[static_cast<std::size_t>(finalidade.escolhido)].codigo)
              : std::string();
      itens = controle->ObterModalidades(chave, dados_.mstrCodPrograma, codigoFinalidade,
                                         std::to_string(alngCodigo));
      break;
    }
    case kModalidade:
      itens = controle->ObterProdutos(chave);
      break;
    case kProduto:
      itens = controle->ObterVariedades(chave);
      break;
    case kVariedade:
      itens = controle->ObterCestaSafras(chave);
      break;
    case kCesta:
      itens = controle->ObterZoneamentos(chave);
      break;
    default:
      itens = controle->ObterConsorcios(chave);
      break;
  }
  PreencherComboBox(*itens, proximo);
  const LinhaNivel& seguinte = linhas_[proximo];
  if (seguinte.itens.size() != 1) return;
  if (proximo == kZoneamento && seguinte.itens.front().texto.empty()) {
    // A lone zoning item without a name is not shown as chosen; its step runs all the same.
    CarregarProximoNivel(kNomesNiveis[kZoneamento], seguinte.itens.front().codigo);
    return;
  }
  Escolher(proximo, 0);
}

void CascataEmpreendimento::Final() {
  const auto projeto = getControleEmpr()->ObterEmpreendimento();
  if (!projeto) throw platform::ComError(platform::kErrObjectNotSet);
  projeto->Finalidade()->SetCodigo(linhas_[kFinalidade].codigo);
  projeto->Atividade()->SetCodigo(linhas_[kAtividade].codigo);
  projeto->Modalidade()->SetCodigo(linhas_[kModalidade].codigo);
  projeto->Produto()->SetCodigo(linhas_[kProduto].codigo);
  projeto->Variedade()->SetCodigo(linhas_[kVariedade].codigo);
  projeto->CestaSafras()->SetCodigo(linhas_[kCesta].codigo);
  projeto->Zoneamento()->SetCodigo(linhas_[kZoneamento].codigo);
  projeto->Consorcio()->SetCodigo(linhas_[kConsorcio].codigo);
  codigoEmpreendimento_ = projeto->Codigo();
}

void CascataEmpreendimento::SelecionarItem(const std::string& astrNivel,
                                           const std::string& astrCodigo) {
  const std::size_t nivel = NivelDoNome(astrNivel);
  if (nivel == kNomesNiveis.size()) return;
  const std::int32_t codigo = platform::Variant(astrCodigo).ToI4();
  const auto& itens = linhas_[nivel].itens;
  for (std::size_t i = 0; i < itens.size(); ++i) {
    if (itens[i].codigo == codigo) {
      Escolher(nivel, static_cast<int>(i));
      return;
    }
  }
}

void CascataEmpreendimento::Fixar(std::size_t nivel, std::int16_t codigo) {
  const auto& itens = linhas_[nivel].itens;
  for (std::size_t i = 0; i < itens.size(); ++i) {
    if (itens[i].codigo != codigo) continue;
    // Chosen by assigning its text, as the fixed item is: the first item of that text.
    AtribuirTexto(nivel, itens[i].texto);
    linhas_[nivel].habilitada = false;
    return;
  }
}

void CascataEmpreendimento::SelecionarEmpreendimento() {
  const auto projeto = [] {
    const auto atual = getControleEmpr()->ObterEmpreendimento();
    if (!atual) throw platform::ComError(platform::kErrObjectNotSet);
    return atual;
  };
  if (dados_.mintFinalidadeFixa == -1) {
    SelecionarItem("finalidade", projeto()->Finalidade()->Codigo());
  } else {
    FixarFinalidade(dados_.mintFinalidadeFixa);
    if (projeto()->Finalidade()->CodigoNumerico() != dados_.mintFinalidadeFixa) {
      if (dados_.mintAtividadeFixa != -1) FixarAtividade(dados_.mintAtividadeFixa);
      return;
    }
  }
  if (dados_.mintAtividadeFixa == -1) {
    SelecionarItem("atividade", projeto()->Atividade()->Codigo());
  } else {
    FixarAtividade(dados_.mintAtividadeFixa);
    if (projeto()->Atividade()->CodigoNumerico() != dados_.mintAtividadeFixa) return;
  }
  SelecionarItem("modalidade", projeto()->Modalidade()->Codigo());
  SelecionarItem("produto", projeto()->Produto()->Codigo());
  SelecionarItem("variedade", projeto()->Variedade()->Codigo());
  SelecionarItem("cesta", projeto()->CestaSafras()->Codigo());
  SelecionarItem("zoneamento", projeto()->Zoneamento()->Codigo());
  SelecionarItem("consorcio", projeto()->Consorcio()->Codigo());
}

bool CascataEmpreendimento::IsPreenchido() const {
  const LinhaNivel& zoneamento = linhas_[kZoneamento];
  const bool zoneamentoDispensado =
      zoneamento.itens.empty() || zoneamento.itens.front().texto.empty();
  for (std::size_t nivel = 0; nivel < linhas_.size(); ++nivel) {
    if (nivel == kZoneamento && zoneamentoDispensado) continue;
    if (linhas_[nivel].Texto().empty()) return false;
  }
  return true;
}

}  // namespace qov::fillin
