#pragma once
// The production-system form without its widgets: six lists of types (one per part of the
// production system, filled with what the project allows), the choice in each, and "Salvar"
// enabled once every list has one. Choosing a type writes its part into the production system
// that the production-system controller holds; a list of one type is chosen at once.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "fillin/data/Comando.h"
#include "fillin/data/Consultas.h"
#include "fillin/forms/CascataEmpreendimento.h"
#include "fillin/model/SistemaProducao.h"

namespace qov::fillin {

// The keys that name the lists, in list order (TipoAgricultura to FaseCicloProducao).
inline constexpr std::array<const char*, 6> kChavesPartes = {
    "tipoagricultura", "tipointconsorcio", "graosemente",
    "tipoirrigacao",   "tipocultivo",      "fasecicloproducao"};

class EscolhaSistemaProducao {
 public:
  const LinhaNivel& Lista(std::size_t parte) const { return listas_.at(parte); }
  // lbCodigoEmpreendimento: "<" + the project code + ">".
  const std::string& Rotulo() const { return rotulo_; }
  bool SalvarHabilitado() const { return salvarHabilitado_; }

  // Fills the six lists for the project (taking lone types at once), then selects the preset's
  // parts when a preset is given. A controller without a production system gets a new one.
  void Inicializar(const std::string& astrCodEmpreendimento,
                   const std::shared_ptr<SistemaProducao>& astrSistemaProducao);

  // Adds one entry per row (DESCRICAO in capitals, #CODIGO); one row is chosen at once.
  void PreencherLista(platform::ado::Recordset& linhas, std::size_t parte);
  // A pick of entry `indice`, by the user or in code: writes the part, updates "Salvar".
  void Escolher(std::size_t parte, int indice);
  // Picks the first entry of that code in the list the key names (ComError 13 for a code that
  // is no number); no match leaves the list alone.
  void SelecionarItem(const std::string& chave, const std::string& codigo);

  // Every list has a choice.
  bool IsPreenchido() const;
  // Some list offers two or more types.
  bool IsSeAplica() const;

  // "Salvar": the chosen project gets the controller's production system (the same object).
  void Salvar() const;
  // "Voltar para o Empreendimento": the controller holds no production system any more.
  void Voltar() const;

 private:
  std::array<LinhaNivel, 6> listas_;
  std::string rotulo_;
  bool salvarHabilitado_ = false;
};

// The part of a production system that a list writes.
const SistemaProducao::CriterioPtr& ParteDoSistema(const SistemaProducao& sistema,
                                                   std::size_t parte);

}  // namespace qov::fillin
