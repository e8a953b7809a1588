#pragma once
// Production-system types: for each of the six parts, the types there are, those a project
// allows, and the type of a code, from the CSV files (file-mode members) or the T736 tables
// (members ending in BD); and a whole SistemaProducao rebuilt from its 9-digit code. The caller
// picks the member of its mode; the connection is the one of the mode in force at the call.
//
// A project allows every type of a part when one of its link rows holds "*" in that part's code
// column; otherwise exactly the distinct code and name pairs of its rows; none without rows.

#include <memory>
#include <string>

#include "fillin/data/Comando.h"
#include "fillin/data/Consultas.h"
#include "fillin/model/Criterio.h"
#include "fillin/model/SistemaProducao.h"

namespace qov::fillin {

class DAOSP {
 public:
  // Given a code: that type, whatever the project. Given a project only: the types it allows,
  // as "#CODIGO" and DESCRICAO. Given neither: every column of the type file or table.
  RecordsetPtr GetTipos(ParteSistema parte, const std::string& astrCodigo,
                        const std::string& astrCodEmpreendimento) const;
  RecordsetPtr GetTiposBD(ParteSistema parte, const std::string& astrCodigo,
                          const std::string& astrCodEmpreendimento) const;

  RecordsetPtr GetTiposAgricultura(const std::string& codigo = {},
                                   const std::string& empreendimento = {}) const {
    return GetTipos(ParteSistema::TipoAgricultura, codigo, empreendimento);
  }
  RecordsetPtr GetTiposAgriculturaBD(const std::string& codigo = {},
                                     const std::string& empreendimento = {}) const {
    return GetTiposBD(ParteSistema::TipoAgricultura, codigo, empreendimento);
  }
  RecordsetPtr GetTiposIntegracaoConsorcio(const std::string& codigo = {},
                                           const std::string& empreendimento = {}) const {
    return GetTipos(ParteSistema::TipoIntegracaoConsorcio, codigo, empreendimento);
  }
  RecordsetPtr GetTiposIntegracaoConsorcioBD(const std::string& codigo = {},
                                             const std::string& empreendimento = {}) const {
    return GetTiposBD(ParteSistema::TipoIntegracaoConsorcio, codigo, empreendimento);
  }
  RecordsetPtr GetGraosSementes(const std::string& codigo = {},
                                const std::string& empreendimento = {}) const {
    return GetTipos(ParteSistema::GraoSemente, codigo, empreendimento);
  }
  RecordsetPtr GetGraosSementesBD(const std::string& codigo = {},
                                  const std::string& empreendimento = {}) const {
    return GetTiposBD(ParteSistema::GraoSemente, codigo, empreendimento);
  }
  RecordsetPtr GetTiposIrrigacao(const std::string& codigo = {},
                                 const std::string& empreendimento = {}) const {
    return GetTipos(ParteSistema::TipoIrrigacao, codigo, empreendimento);
  }
  RecordsetPtr GetTiposIrrigacaoBD(const std::string& codigo = {},
                                   const std::string& empreendimento = {}) const {
    return GetTiposBD(ParteSistema::TipoIrrigacao, codigo, empreendimento);
  }
  RecordsetPtr GetTiposCultivo(const std::string& codigo = {},
                               const std::string& empreendimento = {}) const {
    return GetTipos(ParteSistema::TipoCultivo, codigo, empreendimento);
  }
  RecordsetPtr GetTiposCultivoBD(const std::string& codigo = {},
                                 const std::string& empreendimento = {}) const {
    return GetTiposBD(ParteSistema::TipoCultivo, codigo, empreendimento);
  }
  RecordsetPtr GetFasesCiclosProducao(const std::string& codigo = {},
                                      const std::string& empreendimento = {}) const {
    return GetTipos(ParteSistema::FaseCicloProducao, codigo, empreendimento);
  }
  RecordsetPtr GetFasesCiclosProducaoBD(const std::string& codigo = {},
                                        const std::string& empreendimento = {}) const {
    return GetTiposBD(ParteSistema::FaseCicloProducao, codigo, empreendimento);
  }

  // A code of other than 9 characters gives a production system with no part chosen; otherwise
  // each part is looked up by its slice (leading zeros kept), and a part no type has gives null.
  std::shared_ptr<SistemaProducao> GetSistemaProducao(const std::string& astrEmpreendimento,
                                                      const std::string& astrSistemaProducao) const;
  std::shared_ptr<SistemaProducao> GetSistemaProducaoBD(
      const std::string& astrEmpreendimento, const std::string& astrSistemaProducao) const;

  // The criterion of the current row ("#CODIGO", DESCRICAO without trailing blanks), or null at
  // the end.
  static std::shared_ptr<Criterio> PreencherCriterio(const platform::ado::Recordset& recordset);

 private:
  std::shared_ptr<SistemaProducao> Montar(const std::string& astrEmpreendimento,
                                          const std::string& astrSistemaProducao, bool banco) const;
};

}  // namespace qov::fillin
