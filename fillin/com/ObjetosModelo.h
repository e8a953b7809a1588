#pragma once
// The automation objects of the component's values: Criterio, ItemEmpr, UnidadeMedida,
// SistemaProducao and Empreendimento, and the keyed collections of ItemEmpr nodes. Each wraps the
// value it was made for (shared, not copied), so a part changed through an object is changed in
// the value that holds it. Errors reach the caller as automation errors.

#include <memory>

#include "fillin/data/DAOEMP.h"
#include "fillin/model/Criterio.h"
#include "fillin/model/Empreendimento.h"
#include "fillin/model/ItemEmpr.h"
#include "fillin/model/SistemaProducao.h"
#include "fillin/model/UnidadeMedida.h"
#include "platform/com/dispatch.h"

namespace qov::fillin {

// A DispatchObject whose members turn ADO's errors into automation errors.
class ObjetoComponente : public platform::DispatchObject {
 protected:
  void Membro(std::string_view nome, std::size_t maxArgs, MethodFn corpo);
  void Leitura(std::string_view nome, GetFn corpo);
};

class CriterioObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{62aefa89-fb92-4d0d-a3c0-371011cb64ac}", "_Criterio",
      "{4c140073-9008-47fb-bd0f-fa15dd2090da}", "1.0"};

  explicit CriterioObjeto(std::shared_ptr<Criterio> valor = std::make_shared<Criterio>());
  const std::shared_ptr<Criterio>& Valor() const { return valor_; }

 private:
  std::shared_ptr<Criterio> valor_;
};

class ItemEmprObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{96620af1-1cd2-48ee-b56f-e59c412c0b46}", "_ItemEmpr",
      "{4c140073-9008-47fb-bd0f-fa15dd2090da}", "1.0"};

  explicit ItemEmprObjeto(std::shared_ptr<ItemEmpr> valor = std::make_shared<ItemEmpr>());

 private:
  std::shared_ptr<ItemEmpr> valor_;
};

class UnidadeMedidaObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{89fd74a8-1cab-4f37-9d7c-d579ddc5fa5b}", "_UnidadeMedida",
      "{4c140073-9008-47fb-bd0f-fa15dd2090da}", "1.0"};

  explicit UnidadeMedidaObjeto(
      std::shared_ptr<UnidadeMedida> valor = std::make_shared<UnidadeMedida>());
  const std::shared_ptr<UnidadeMedida>& Valor() const { return valor_; }

 private:
  std::shared_ptr<UnidadeMedida> valor_;
};

class SistemaProducaoObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{9fc9a32c-4083-431e-ba9e-256fe8589a18}", "_SistemaProducao",
      "{4c140073-9008-47fb-bd0f-fa15dd2090da}", "1.0"};

  explicit SistemaProducaoObjeto(
      std::shared_ptr<SistemaProducao> valor = std::make_shared<SistemaProducao>());
  const std::shared_ptr<SistemaProducao>& Valor() const { return valor_; }

 private:
  std::shared_ptr<SistemaProducao> valor_;
};

class EmpreendimentoObjeto : public ObjetoComponente {
 public:
  static constexpr platform::ComInterface kInterface{
      "{a607d84e-9b50-499f-be04-388a6b87e5cd}", "_Empreendimento",
      "{4c140073-9008-47fb-bd0f-fa15dd2090da}", "1.0"};

  explicit EmpreendimentoObjeto(
      std::shared_ptr<Empreendimento> valor = std::make_shared<Empreendimento>());

 private:
  std::shared_ptr<Empreendimento> valor_;
};

// A level collection: Count, Item(position from 1, or key).
class ColecaoObjeto : public ObjetoComponente {
 public:
  explicit ColecaoObjeto(NivelPtr valor);

 private:
  NivelPtr valor_;
};

// The tree of GetDadosBD: its levels by name or position.
class ArvoreObjeto : public ObjetoComponente {
 public:
  explicit ArvoreObjeto(ArvorePtr valor);

 private:
  ArvorePtr valor_;
};

// The object of a value, or Nothing for null.
platform::Variant Objeto(const std::shared_ptr<Criterio>& valor);
platform::Variant Objeto(const std::shared_ptr<UnidadeMedida>& valor);
platform::Variant Objeto(const std::shared_ptr<SistemaProducao>& valor);
platform::Variant Objeto(const std::shared_ptr<Empreendimento>& valor);
platform::Variant Objeto(const NivelPtr& valor);

// The value behind an argument that must be this component's object (Nothing gives null);
// another object is a type mismatch (13).
std::shared_ptr<Criterio> CriterioDe(const platform::Variant& argumento);
std::shared_ptr<UnidadeMedida> UnidadeMedidaDe(const platform::Variant& argumento);
std::shared_ptr<SistemaProducao> SistemaProducaoDe(const platform::Variant& argumento);

}  // namespace qov::fillin
