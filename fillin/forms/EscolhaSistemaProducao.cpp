#include "fillin/forms/EscolhaSistemaProducao.h"

#include "fillin/control/ControleEmpr.h"
#include "fillin/control/ControleSisProd.h"
#include "fillin/data/Singletons.h"
#include "platform/com/com_error.h"
#include "platform/com/variant.h"
#include "platform/text/text.h"

namespace qov::fillin {
namespace {

constexpr std::array<ParteSistema, 6> kPartes = {
    ParteSistema::TipoAgricultura, ParteSistema::TipoIntegracaoConsorcio,
    ParteSistema::GraoSemente,     ParteSistema::TipoIrrigacao,
    ParteSistema::TipoCultivo,     ParteSistema::FaseCicloProducao};

std::shared_ptr<SistemaProducao> SistemaDoControlador() {
  auto sistema = getControleSisProd()->ObterSistemaProducao();
  if (!sistema) throw platform::ComError(platform::kErrObjectNotSet);
  return sistema;
}

}  // namespace

const SistemaProducao::CriterioPtr& ParteDoSistema(const SistemaProducao& sistema,
                                                   std::size_t parte) {
  switch (parte) {
    case 0:
      return sistema.TipoAgricultura();
    case 1:
      return sistema.TipoIntegracaoConsorcio();
    case 2:
      return sistema.GraoSemente();
    case 3:
      return sistema.TipoIrrigacao();
    case 4:
      return sistema.TipoCultivo();
    default:
      return sistema.FaseCicloProducao();
  }
}

void EscolhaSistemaProducao::Inicializar(
    const std::string& astrCodEmpreendimento,
    const std::shared_ptr<SistemaProducao>& astrSistemaProducao) {
  const auto controle = getControleSisProd();
  if (!controle->ObterSistemaProducao()) {
    controle->setSistemaProducao(std::make_shared<SistemaProducao>());
  }
  rotulo_ = "<" + astrCodEmpreendimento + ">";
  for (std::size_t parte = 0; parte < kPartes.size(); ++parte) {
    const auto linhas = controle->ObterTipos(kPartes[parte], astrCodEmpreendimento, "");
    PreencherLista(*linhas, parte);
  }
  if (!astrSistemaProducao) return;
  for (std::size_t parte = 0; parte < kPartes.size(); ++parte) {
    const auto& criterio = ParteDoSistema(*astrSistemaProducao, parte);
    if (!criterio) throw platform::ComError(platform::kErrObjectNotSet);
    SelecionarItem(kChavesPartes[parte], criterio->Codigo());
  }
}

void EscolhaSistemaProducao::PreencherLista(platform::ado::Recordset& linhas, std::size_t parte) {
  LinhaNivel& lista = listas_.at(parte);
  std::size_t linhasLidas = 0;
  for (; !linhas.Eof(); linhas.MoveNext()) {
    lista.itens.push_back({platform::LatinUpper(Texto(linhas, "DESCRICAO")),
                           platform::Variant(Texto(linhas, "#CODIGO")).ToI4()});
    ++linhasLidas;
  }
  lista.escolhido = -1;
  if (linhasLidas == 1) Escolher(parte, 0);
}

void EscolhaSistemaProducao::Escolher(std::size_t parte, int indice) {
  LinhaNivel& lista = listas_.at(parte);
  if (indice < 0 || static_cast<std::size_t>(indice) >= lista.itens.size()) return;
  lista.escolhido = indice;
  const ItemLista& item = lista.itens[static_cast<std::size_t>(indice)];
  const auto sistema = SistemaDoControlador();
  const auto& criterio = ParteDoSistema(*sistema, parte);
  if (!criterio) throw platform::ComError(platform::kErrObjectNotSet);
  criterio->SetCodigo(std::to_string(item.codigo));
  criterio->SetDescricao(item.texto);
  salvarHabilitado_ = IsPreenchido();
}

void EscolhaSistemaProducao::SelecionarItem(const std::string& chave, const std::string& codigo) {
  std::size_t parte = 0;
  while (parte < kChavesPartes.size() && chave != kChavesPartes[parte]) ++parte;
  if (parte == kChavesPartes.size()) return;
  const std::int32_t procurado = platform::Variant(codigo).ToI4();
  const auto& itens = listas_[parte].itens;
  for (std::size_t i = 0; i < itens.size(); ++i) {
    if (itens[i].codigo == procurado) {
      Escolher(parte, static_cast<int>(i));
      return;
    }
  }
}

bool EscolhaSistemaProducao::IsPreenchido() const {
  for (const auto& lista : listas_) {
    if (lista.Texto().empty()) return false;
  }
  return true;
}

bool EscolhaSistemaProducao::IsSeAplica() const {
  for (const auto& lista : listas_) {
    if (lista.itens.size() >= 2) return true;
  }
  return false;
}

void EscolhaSistemaProducao::Salvar() const {
  const auto projeto = getControleEmpr()->ObterEmpreendimento();
  if (!projeto) throw platform::ComError(platform::kErrObjectNotSet);
  projeto->SetSistemaProducao(getControleSisProd()->ObterSistemaProducao());
}

void EscolhaSistemaProducao::Voltar() const { getControleSisProd()->setSistemaProducao(nullptr); }

}  // namespace qov::fillin
