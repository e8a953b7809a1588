#pragma once
// The project form's classification cascade without its widgets: eight level rows (a list of
// items, its choice, whether it is enabled, and its code box), the composed project code, and
// the steps that chain them: loading all lists, the step that runs when a level is chosen (show
// its code, refill the next list, take a lone item at once), the final step that writes the
// current project's parts, and the preselection of a project that honours the fixed levels.
//
// Choosing an item here (Escolher) runs the level's step at once, as the forms runtime raised a
// list's selection event for a choice made in code; the window only mirrors the rows.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "fillin/control/EmpreendimentoFormDados.h"
#include "fillin/data/DAOEMP.h"

namespace qov::fillin {

// The level names that the steps compare, in row order (Finalidade to Consorcio).
inline constexpr std::array<const char*, 8> kNomesNiveis = {"finalidade", "atividade", "modalidade",
                                                            "produto",    "variedade", "cesta",
                                                            "zoneamento", "consorcio"};
enum NivelLinha : std::size_t {
  kFinalidade,
  kAtividade,
  kModalidade,
  kProduto,
  kVariedade,
  kCesta,
  kZoneamento,
  kConsorcio,
};

struct ItemLista {
  std::string texto;  // the node's name in upper case
  std::int32_t codigo = 0;
};

struct LinhaNivel {
  std::vector<ItemLista> itens;
  int escolhido = -1;  // the chosen item's index; -1 for none
  bool habilitada = true;
  std::string codigo;  // the code box

  // The list's shown text: the chosen item's, or empty.
  std::string Texto() const;
};

class CascataEmpreendimento {
 public:
  // The form's fields (fixed levels, programme) live in `dados`, which outlives this object.
  explicit CascataEmpreendimento(EmpreendimentoFormDados& dados) : dados_(dados) {}

  const LinhaNivel& Linha(std::size_t nivel) const { return linhas_.at(nivel); }
  // tfCodEmpreendimento: the project code composed by the last final step.
  const std::string& CodigoEmpreendimento() const { return codigoEmpreendimento_; }

  // A freshly loaded form: empty, enabled lists and empty boxes.
  void Limpar();

  // EmpreendimentoForm.Inicializar: the form's fields and the controller's current project (see
  // EmpreendimentoFormDados), then all lists loaded and the current project preselected.
  void Inicializar(const std::string& astrCodPrograma = {},
                   const std::string& astrEmpreendimento = {},
                   const std::string& astrSistemaProducao = {},
                   const std::string& astrServidor = {});
  EmpreendimentoFormDados& Dados() { return dados_; }

  // PreencherComboBox: clears the level's list, then adds the nodes' upper-cased names with
  // their codes.
  void PreencherComboBox(const Nivel& aobjItens, std::size_t nivel);
  // CarregarListas with no list: all eight lists from the controller; nothing chosen.
  void CarregarListas();

  // A choice of item `indice` in the level's list, by the user or in code: runs the level's step.
  void Escolher(std::size_t nivel, int indice);
  // A choice by assigning the list's text: the first item whose text matches (case ignored),
  // nothing when none does.
  void AtribuirTexto(std::size_t nivel, const std::string& texto);

  // One cascade step: writes the level's code box, refills the next list and takes a lone item;
  // "consorcio" ends in the final step. An unknown level name does nothing.
  void CarregarProximoNivel(const std::string& astrNivel, std::int32_t alngCodigo);
  // Chooses the first item of that code in the level's list (ComError 13 for a code that is no
  // number); no match leaves the list alone.
  void SelecionarItem(const std::string& astrNivel, const std::string& astrCodigo);
  // Chooses the fixed item, runs its step and disables the list; nothing when it is not listed.
  void FixarFinalidade(std::int16_t aintCodigo) { Fixar(kFinalidade, aintCodigo); }
  void FixarAtividade(std::int16_t aintCodigo) { Fixar(kAtividade, aintCodigo); }
  // Replays the controller's current project level by level, honouring the fixed levels.
  void SelecionarEmpreendimento();

  // Every list shows a choice; the zoning list is excused when its first item's text is empty
  // (or it has none).
  bool IsPreenchido() const;

 private:
  void Fixar(std::size_t nivel, std::int16_t codigo);
  void EscreverCodigo(std::size_t nivel, std::int32_t codigo);
  std::string ChavePai(std::size_t ate) const;  // the code boxes above level `ate`, key order
  void Final();

  EmpreendimentoFormDados& dados_;
  std::array<LinhaNivel, 8> linhas_;
  std::string codigoEmpreendimento_;
};

// The code box text of a level for code c.
std::string TextoCodigo(std::size_t nivel, std::int32_t codigo);

}  // namespace qov::fillin
