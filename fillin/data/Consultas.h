#pragma once
// Every statement the component runs, in one catalogue. A statement is text with "?" markers and
// the values bound to them: no argument is ever pasted into the text. The database statements run
// unchanged on SQL Server, SQLite and PostgreSQL (no lock hints, no three-part names, no string
// concatenation, aliases in double quotes), and a code that the tables keep as a number is bound
// as a number. The file statements are in the text driver's dialect (bracketed names, CStr).

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace qov::fillin {

struct Consulta {
  std::string sql;
  std::vector<platform::Variant> parametros;
};

// A code bound where the table keeps a number. Text that is not a whole number (empty text
// included) cannot make such a comparison: ComError 13; one beyond 64 bits: ComError 6.
platform::Variant NumeroSql(std::string_view codigo);

// The six parts of a production system, in the order of its code.
enum class ParteSistema {
  TipoAgricultura,
  TipoIntegracaoConsorcio,
  GraoSemente,
  TipoIrrigacao,
  TipoCultivo,
  FaseCicloProducao,
};

namespace consultas {

// Project classification tree: the rows of the latest reference date.
Consulta EmpreendimentosBD();

// Units of measure.
Consulta UnidadeMedida(const std::string& descricao);
Consulta UnidadeMedidaBD(const std::string& descricao);
Consulta PrevisaoUnidade(const std::string& empreendimento);
Consulta PrevisaoUnidadeBD(const std::string& empreendimento);

// Production-system types of one part: by code, how many rows of the project allow every type,
// the project's own pairs, every type (the whole file or table, with its own column names), and
// in database mode every type under the names "#CODIGO" and DESCRICAO.
Consulta TipoPorCodigo(ParteSistema parte, const std::string& codigo);
Consulta TipoPorCodigoBD(ParteSistema parte, const std::string& codigo);
Consulta ContagemTodosTipos(ParteSistema parte, const std::string& empreendimento);
Consulta ContagemTodosTiposBD(ParteSistema parte, const std::string& empreendimento);
Consulta TiposDoEmpreendimento(ParteSistema parte, const std::string& empreendimento);
Consulta TiposDoEmpreendimentoBD(ParteSistema parte, const std::string& empreendimento);
Consulta TodosTipos(ParteSistema parte);
Consulta TodosTiposBD(ParteSistema parte);
Consulta ListaTiposBD(ParteSistema parte);

// The programme group of credit programmes (a list of codes separated by ","), and the variant of
// the product search (one programme, with the group of 140 and 504).
Consulta GrupoProgramaBD(const std::string& programas);
Consulta GrupoProgramaPesquisaBD(const std::string& programa);

// Programme constraints: Finalidade, Atividade, Modalidade and programme groups.
Consulta FinalidadeByPrograma(const std::string& grupo);
Consulta FinalidadeByProgramaBD(const std::string& grupo);
Consulta FinalidadeByCodigo(const std::string& finalidade);
Consulta Finalidades();
Consulta FinalidadesBD();
Consulta AtividadeByProgramaAndFinalidade(const std::string& grupo, const std::string& finalidade);
Consulta AtividadeByProgramaAndFinalidadeBD(const std::string& grupo,
                                            const std::string& finalidade);
Consulta AtividadeByFinalidade(const std::string& finalidade);
Consulta AtividadeByFinalidadeBD(const std::string& finalidade);
Consulta ModalidadeByProgramaAndFinalidadeAndAtividade(const std::string& grupo,
                                                       const std::string& finalidade,
                                                       const std::string& atividade);
Consulta ModalidadeByProgramaAndFinalidadeAndAtividadeBD(const std::string& grupo,
                                                         const std::string& finalidade,
                                                         const std::string& atividade);
Consulta ProgramaByFinalidadeAndAtividadeAndModalidade(const std::string& finalidade,
                                                       const std::string& atividade,
                                                       const std::string& modalidade);
Consulta ProgramaByFinalidadeAndAtividadeAndModalidadeBD(const std::string& finalidade,
                                                         const std::string& atividade,
                                                         const std::string& modalidade);
Consulta ModalidadeByFinalidadeAndAtividade(const std::string& finalidade,
                                            const std::string& atividade);
Consulta ModalidadeByFinalidadeAndAtividadeBD(const std::string& finalidade,
                                              const std::string& atividade);

// Crop type.
Consulta TipoCulturaDoEmpreendimento(const std::string& empreendimento);
Consulta DescricaoTipoCultura(const std::string& codigo);
Consulta TipodeCulturaBD(const std::string& empreendimento);

// One project by its code (database: only the latest rows; empty code: no row).
Consulta Empreendimento(const std::string& codigo);
Consulta EmpreendimentoBD(const std::string& codigo);

// The product search: projects narrowed by Atividade and Finalidade names or by programme group,
// whose product or variety contains `texto` (case ignored; "%", "_" and the like are plain
// characters there). A name counts as given when it is neither empty nor "-1".
Consulta ProdutoVariedade(const std::string& texto, const std::string& atividade,
                          const std::string& finalidade, const std::string& programa,
                          const std::string& grupo);
Consulta ProdutoVariedadeBD(const std::string& texto, const std::string& atividade,
                            const std::string& finalidade, const std::string& grupo);

// The date of the last update of the database's reference data.
Consulta UltimaAtualizacaoBD();

}  // namespace consultas

// `texto` as a LIKE pattern that finds it anywhere, its own "%", "_", "[" and "!" taken as plain
// characters (the statements say ESCAPE '!').
std::string PadraoContem(std::string_view texto);

}  // namespace qov::fillin
