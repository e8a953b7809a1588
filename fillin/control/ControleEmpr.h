#pragma once
// The controller of the project selection: the classification lists for the cascading choice
// (narrowed by the level above and, for the first three levels, by the credit programme), the
// descriptions of a purpose and an activity, the current project, and the checks of a project
// against a production system or a list of programmes. It owns one DAOEMP (made first, which
// decides the data source and loads the tree), one DAOPM and one DAOSP.

#include <memory>
#include <string>
#include <vector>

#include "fillin/data/DAOEMP.h"
#include "fillin/data/DAOPM.h"
#include "fillin/data/DAOSP.h"
#include "fillin/model/Empreendimento.h"
#include "platform/com/variant.h"

namespace qov::fillin {

class ControleEmpr {
 public:
  ControleEmpr();

  std::string pstrServidor;  // kept for hosts; nothing reads it

  void InformarPrograma(const std::string& astrPrograma) { programa_ = astrPrograma; }
  const std::string& Programa() const { return programa_; }
  // Empty text: a new project with nothing chosen; otherwise the project of that code, or
  // nothing when there is none or it expired.
  void InformarEmpreendimento(const std::string& astrEmpreendimento);
  std::shared_ptr<Empreendimento> ObterEmpreendimento() const { return empreendimento_; }

  // The project of code e with the production system of code s attached, or null when there is
  // no such project. The current project is not touched.
  std::shared_ptr<Empreendimento> IsValido(const std::string& astrEmpreendimento,
                                           const std::string& astrSistemaProducao);
  std::string TipodeCultura(const std::string& astrEmpreendimento) const;

  NivelPtr ObterFinalidades(const std::string& astrCodPrograma = {}) const;
  NivelPtr ObterAtividades(const std::string& astrCodigoPai = {},
                           const std::string& astrCodPrograma = {},
                           const std::string& astrCodFinalidade = {}) const;
  NivelPtr ObterModalidades(const std::string& astrCodigoPai = {},
                            const std::string& astrCodPrograma = {},
                            const std::string& astrCodFinalidade = {},
                            const std::string& astrCodAtividade = {}) const;
  NivelPtr ObterProdutos(const std::string& astrCodigoPai = {}) const;
  NivelPtr ObterVariedades(const std::string& astrCodigoPai = {}) const;
  NivelPtr ObterCestaSafras(const std::string& astrCodigoPai = {}) const;
  NivelPtr ObterZoneamentos(const std::string& astrCodigoPai = {}) const;
  NivelPtr ObterConsorcios(const std::string& astrCodigoPai = {}) const;

  // The description of one Finalidade, or of one Atividade of a Finalidade; empty text when the
  // programme table has no row at all. A code that makes no comparison raises ADO's 3001, a code
  // no row has 3021.
  std::string ObterFinalidade(const std::string& astrCodigoFinalidade) const;
  std::string ObterAtividade(const std::string& astrCodigoFinalidade,
                             const std::string& astrCodigoAtividade) const;

  // A level by its lower-case name; null for any other text. "atividade", "modalidade" and
  // "produto" give the level narrowed by the parent key (the whole level for a blank key).
  NivelPtr ObterItensEmpreendimento(const std::string& astrTipo,
                                    const std::string& astrCodigoPai = {}) const;

  // True when the programme groups that allow the project's Finalidade, Atividade and
  // Modalidade match the entries of the list (codes separated by ",") as often as it has
  // entries. A Null list raises 94.
  bool IsValidoPrograma(const std::string& astrEmpreendimento,
                        const platform::Variant& astrPrograma) const;

  // The nodes of a level whose Pai holds the parent key as a whole part; a new collection without
  // keys, sharing the nodes.
  static NivelPtr FiltrarPorPai(const Nivel& nivel, const std::string& pai);

  const DAOEMP& Emp() const { return *daoemp_; }
  DAOPM& Pm() { return *daopm_; }
  const DAOSP& Sp() const { return *daosp_; }

 private:
  NivelPtr Narrowed(NivelPtr nivel, const std::string& pai) const;

  std::string programa_;
  std::shared_ptr<Empreendimento> empreendimento_;
  std::shared_ptr<DAOEMP> daoemp_;
  std::shared_ptr<DAOPM> daopm_;
  std::shared_ptr<DAOSP> daosp_;
};

// The decision of IsValidoPrograma over the programme groups of the rows, in row order: true when
// the (group, entry) matches of the list (codes separated by ",", blanks kept) reach the number of
// its entries. An empty list has no entry and gives false.
bool ProgramasPermitem(const std::vector<std::string>& grupos, const std::string& lista);

// A programme list: one node per row (Grupo 1, Codigo from the code column, Nome from the name
// column), keyed by Nome; ComError 457 for a name twice, 94 for a NULL.
NivelPtr ListaPrograma(platform::ado::Recordset& linhas, std::string_view colunaCodigo,
                       std::string_view colunaNome);

}  // namespace qov::fillin
