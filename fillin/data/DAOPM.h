#pragma once
// Credit-programme constraints and project look-ups: which Finalidades, Atividades and
// Modalidades a programme allows, which programme groups allow a combination, a project's crop
// type, one project by its code, and the product search. Members without a twin read the source
// of the current mode; a member ending in BD reads the database, and its file twin the CSV files.
//
// A programme is matched by its group: in file mode by the table of ObterCodigoGrupoPrograma, in
// database mode by the programme-group query over T736TPRO.

#include <memory>
#include <string>

#include "fillin/data/Comando.h"
#include "fillin/data/DAOUM.h"
#include "fillin/model/Empreendimento.h"

namespace qov::fillin {

inline constexpr const char* kEmpreendimentoExpirado =
    "Empreendimento Expirado pelo BACEN. Selecione outro Empreendimento.";

class DAOPM {
 public:
  RecordsetPtr GetFinalidadeByPrograma(const std::string& astrCodPrograma) const;
  // Always the CSV files, whatever the mode.
  RecordsetPtr GetFinalidadeByCodigo(const std::string& astrCodFinalidade) const;
  RecordsetPtr GetFinalidades() const;
  RecordsetPtr GetAtividadeByProgramaAndFinalidade(const std::string& astrCodPrograma,
                                                   const std::string& astrCodFinalidade) const;
  RecordsetPtr GetAtividadeByFinalidade(const std::string& astrCodFinalidade) const;
  RecordsetPtr GetModalidadeByProgramaAndFinalidadeAndAtividade(
      const std::string& astrCodPrograma, const std::string& astrCodFinalidade,
      const std::string& astrCodAtividade) const;
  RecordsetPtr GetProgramaByFinalidadeAndAtividadeAndModalidade(
      const std::string& astrCodFinalidade, const std::string& astrCodAtividade,
      const std::string& astrCodModalidade) const;
  RecordsetPtr GetProgramaByFinalidadeAndAtividadeAndModalidadeBD(
      const std::string& astrCodFinalidade, const std::string& astrCodAtividade,
      const std::string& astrCodModalidade) const;
  RecordsetPtr GetModalidadeByFinalidadeAndAtividade(const std::string& astrCodFinalidade,
                                                     const std::string& astrCodAtividade) const;
  RecordsetPtr GetModalidadeByFinalidadeAndAtividadeBD(const std::string& astrCodFinalidade,
                                                       const std::string& astrCodAtividade) const;
  // The crop-type description of a project; a project or crop type without a row raises ADO's
  // no-current-record error (3021), a NULL value 94.
  std::string GetTipodeCultura(const std::string& astrEmpreendimento) const;
  std::string GetDescTipoCultura(const std::string& astrCodigo) const;
  std::string GetTipodeCulturaBD(const std::string& astrEmpreendimento) const;

  // The project of the code, or null: without a row (no message), or expired (after the message
  // "Empreendimento Expirado pelo BACEN. ..."). Its units come from this object's DAOUM.
  std::shared_ptr<Empreendimento> GetEmpreendimento(const std::string& astrCod);
  // Project rows whose product or variety contains astrProdutoVariedade, narrowed by Atividade
  // and Finalidade names or by programme; astrTipo is not used.
  RecordsetPtr GetProdutoVariedade(const std::string& astrProdutoVariedade,
                                   const std::string& astrTipo,
                                   const std::string& astrAtividade = {},
                                   const std::string& astrFinalidade = {},
                                   const std::string& astrCodPrograma = {}) const;

  // The programme group of credit programmes (codes separated by ","), by the database's query;
  // "0999" (no group) when T736TPRO has none of them.
  static std::string GrupoProgramaBD(const std::string& astrCodPrograma);

 private:
  DAOUM& Unidades();

  std::shared_ptr<DAOUM> daoum_;
};

}  // namespace qov::fillin
