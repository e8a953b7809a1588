#include "fillin/com/ObjetosModelo.h"

#include "platform/ado/ado_automation.h"
#include "platform/com/com_error.h"

namespace qov::fillin {
namespace {

using platform::Args;
using platform::Variant;

template <class Objeto, class Valor>
std::shared_ptr<Valor> ValorDe(const Variant& argumento) {
  const auto objeto = argumento.ToObject();
  if (!objeto) return nullptr;
  const auto nosso = std::dynamic_pointer_cast<Objeto>(objeto);
  if (!nosso) throw platform::ComError(platform::kErrTypeMismatch);
  return nosso->Valor();
}

}  // namespace

void ObjetoComponente::Membro(std::string_view nome, std::size_t maxArgs, MethodFn corpo) {
  Method(nome, maxArgs, [corpo = std::move(corpo)](const Args& a) {
    return platform::ado::RaiseAsComError([&] { return corpo(a); });
  });
}

void ObjetoComponente::Leitura(std::string_view nome, GetFn corpo) {
  PropertyGet(nome, [corpo = std::move(corpo)] {
    return platform::ado::RaiseAsComError([&] { return corpo(); });
  });
}

Variant Objeto(const std::shared_ptr<Criterio>& valor) {
  return valor ? Variant(std::make_shared<CriterioObjeto>(valor)) : Variant::Nothing();
}
Variant Objeto(const std::shared_ptr<UnidadeMedida>& valor) {
  return valor ? Variant(std::make_shared<UnidadeMedidaObjeto>(valor)) : Variant::Nothing();
}
Variant Objeto(const std::shared_ptr<SistemaProducao>& valor) {
  return valor ? Variant(std::make_shared<SistemaProducaoObjeto>(valor)) : Variant::Nothing();
}
Variant Objeto(const std::shared_ptr<Empreendimento>& valor) {
  return valor ? Variant(std::make_shared<EmpreendimentoObjeto>(valor)) : Variant::Nothing();
}
Variant Objeto(const NivelPtr& valor) {
  return valor ? Variant(std::make_shared<ColecaoObjeto>(valor)) : Variant::Nothing();
}

std::shared_ptr<Criterio> CriterioDe(const Variant& argumento) {
  return ValorDe<CriterioObjeto, Criterio>(argumento);
}
std::shared_ptr<UnidadeMedida> UnidadeMedidaDe(const Variant& argumento) {
  return ValorDe<UnidadeMedidaObjeto, UnidadeMedida>(argumento);
}
std::shared_ptr<SistemaProducao> SistemaProducaoDe(const Variant& argumento) {
  return ValorDe<SistemaProducaoObjeto, SistemaProducao>(argumento);
}

CriterioObjeto::CriterioObjeto(std::shared_ptr<Criterio> valor) : valor_(std::move(valor)) {
  PropertyGet("Codigo", [this] { return Variant(valor_->Codigo()); });
  PropertyPut("Codigo", [this](const Variant& v) { valor_->SetCodigo(v.ToString()); });
  PropertyGet("Descricao", [this] { return Variant(valor_->Descricao()); });
  PropertyPut("Descricao", [this](const Variant& v) { valor_->SetDescricao(v.ToString()); });
  Interface(kInterface, {"Codigo", "Descricao"});
}

ItemEmprObjeto::ItemEmprObjeto(std::shared_ptr<ItemEmpr> valor) : valor_(std::move(valor)) {
  PropertyGet("Grupo", [this] { return Variant::I2(valor_->Grupo()); });
  PropertyPut("Grupo", [this](const Variant& v) { valor_->SetGrupo(v.ToI2()); });
  PropertyGet("Pai", [this] { return Variant(valor_->Pai()); });
  PropertyPut("Pai", [this](const Variant& v) { valor_->SetPai(v.ToString()); });
  PropertyGet("Codigo", [this] { return Variant::I2(valor_->Codigo()); });
  PropertyPut("Codigo", [this](const Variant& v) { valor_->SetCodigo(v.ToI2()); });
  PropertyGet("Nome", [this] { return Variant(valor_->Nome()); });
  PropertyPut("Nome", [this](const Variant& v) { valor_->SetNome(v.ToString()); });
  Interface(kInterface, {"Grupo", "Pai", "Codigo", "Nome"});
}

UnidadeMedidaObjeto::UnidadeMedidaObjeto(std::shared_ptr<UnidadeMedida> valor)
    : valor_(std::move(valor)) {
  PropertyGet("Descricao", [this] { return Variant(valor_->Descricao()); });
  PropertyPut("Descricao", [this](const Variant& v) { valor_->SetDescricao(v.ToString()); });
  PropertyGet("Sigla", [this] { return Variant(valor_->Sigla()); });
  PropertyPut("Sigla", [this](const Variant& v) { valor_->SetSigla(v.ToString()); });
  PropertyGet("Tipo", [this] { return Variant(valor_->Tipo()); });
  PropertyPut("Tipo", [this](const Variant& v) { valor_->SetTipo(v.ToString()); });
  PropertyGet("Previsao", [this] { return Variant(valor_->Previsao()); });
  PropertyPut("Previsao", [this](const Variant& v) { valor_->SetPrevisao(v.ToString()); });
  Interface(kInterface, {"Descricao", "Sigla", "Tipo", "Previsao"});
}

SistemaProducaoObjeto::SistemaProducaoObjeto(std::shared_ptr<SistemaProducao> valor)
    : valor_(std::move(valor)) {
  using Getter = const SistemaProducao::CriterioPtr& (SistemaProducao::*)() const;
  using Setter = void (SistemaProducao::*)(SistemaProducao::CriterioPtr);
  const auto parte = [this](std::string_view nome, Getter ler, Setter definir) {
    PropertyGet(nome, [this, ler] { return Objeto(((*valor_).*ler)()); });
    PropertyPutRef(nome,
                   [this, definir](const Variant& v) { ((*valor_).*definir)(CriterioDe(v)); });
  };
  parte("TipoAgricultura", &SistemaProducao::TipoAgricultura, &SistemaProducao::SetTipoAgricultura);
  parte("TipoIntegracaoConsorcio", &SistemaProducao::TipoIntegracaoConsorcio,
        &SistemaProducao::SetTipoIntegracaoConsorcio);
  parte("GraoSemente", &SistemaProducao::GraoSemente, &SistemaProducao::SetGraoSemente);
  parte("TipoIrrigacao", &SistemaProducao::TipoIrrigacao, &SistemaProducao::SetTipoIrrigacao);
  parte("TipoCultivo", &SistemaProducao::TipoCultivo, &SistemaProducao::SetTipoCultivo);
  parte("FaseCicloProducao", &SistemaProducao::FaseCicloProducao,
        &SistemaProducao::SetFaseCicloProducao);
  PropertyGet("IsValido", [this] { return Variant(valor_->IsValido()); });
  Method("Codigo", 0, [this](const Args&) { return Variant(valor_->Codigo()); });
  Interface(kInterface,
            {"TipoAgricultura", "TipoIntegracaoConsorcio", "GraoSemente", "TipoIrrigacao",
             "TipoCultivo", "FaseCicloProducao", "IsValido", "Codigo"});
}

EmpreendimentoObjeto::EmpreendimentoObjeto(std::shared_ptr<Empreendimento> valor)
    : valor_(std::move(valor)) {
  Method("setCodigo", 1, [this](const Args& a) {
    valor_->setCodigo(a.Text(0));
    return Variant();
  });
  Method("ToString", 0, [this](const Args&) { return Variant(valor_->ToString()); });
  PropertyGet("Codigo", [this] { return Variant(valor_->Codigo()); });
  using Getter = const Empreendimento::CriterioPtr& (Empreendimento::*)() const;
  const auto parte = [this](std::string_view nome, Getter ler) {
    PropertyGet(nome, [this, ler] { return Objeto(((*valor_).*ler)()); });
  };
  parte("Finalidade", &Empreendimento::Finalidade);
  parte("Atividade", &Empreendimento::Atividade);
  parte("Modalidade", &Empreendimento::Modalidade);
  parte("Produto", &Empreendimento::Produto);
  parte("Variedade", &Empreendimento::Variedade);
  parte("CestaSafras", &Empreendimento::CestaSafras);
  parte("Zoneamento", &Empreendimento::Zoneamento);
  parte("Consorcio", &Empreendimento::Consorcio);
  PropertyGet("SistemaProducao", [this] { return Objeto(valor_->SistemaProducao()); });
  PropertyPutRef("SistemaProducao",
                 [this](const Variant& v) { valor_->SetSistemaProducao(SistemaProducaoDe(v)); });
  PropertyGet("UnidadeMedida", [this] { return Objeto(valor_->UnidadeMedida()); });
  PropertyPutRef("UnidadeMedida",
                 [this](const Variant& v) { valor_->SetUnidadeMedida(UnidadeMedidaDe(v)); });
  PropertyGet("UnidadeMedidaPrevisao", [this] { return Objeto(valor_->UnidadeMedidaPrevisao()); });
  PropertyPutRef("UnidadeMedidaPrevisao", [this](const Variant& v) {
    valor_->SetUnidadeMedidaPrevisao(UnidadeMedidaDe(v));
  });
  PropertyGet("IsValido", [this] { return Variant(valor_->IsValido()); });
  Interface(kInterface, {"setCodigo", "ToString", "Codigo", "Finalidade", "Atividade", "Modalidade",
                         "Produto", "Variedade", "CestaSafras", "Zoneamento", "Consorcio",
                         "SistemaProducao", "UnidadeMedida", "UnidadeMedidaPrevisao", "IsValido"});
}

ColecaoObjeto::ColecaoObjeto(NivelPtr valor) : valor_(std::move(valor)) {
  PropertyGet("Count", [this] { return Variant(static_cast<std::int32_t>(valor_->Count())); });
  Method("Item", 1, [this](const Args& a) {
    const Variant& indice = a.At(0);
    const auto& item = indice.Type() == platform::VarType::BStr
                           ? valor_->Item(std::string_view(indice.RawString()))
                           : valor_->Item(static_cast<std::size_t>(indice.ToI4()));
    return Variant(std::make_shared<ItemEmprObjeto>(item));
  });
}

ArvoreObjeto::ArvoreObjeto(ArvorePtr valor) : valor_(std::move(valor)) {
  PropertyGet("Count", [this] { return Variant(static_cast<std::int32_t>(valor_->Count())); });
  Method("Item", 1, [this](const Args& a) {
    const Variant& indice = a.At(0);
    const auto& nivel = indice.Type() == platform::VarType::BStr
                            ? valor_->Item(std::string_view(indice.RawString()))
                            : valor_->Item(static_cast<std::size_t>(indice.ToI4()));
    return Objeto(nivel);
  });
}

}  // namespace qov::fillin
