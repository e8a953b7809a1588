#include "fillin/data/Consultas.h"

#include <cstdint>
#include <limits>

#include "platform/com/com_error.h"
#include "platform/text/text.h"

namespace qov::fillin {
namespace {

using platform::Variant;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

[[noreturn]] void NaoNumero(std::string_view codigo) {
  throw platform::ComError(platform::kErrTypeMismatch, "Quillmere",
                           "Type mismatch: '" + std::string(codigo) + "' is not a number");
}

// Names of one production-system part in the files and in the tables.
struct NomesParte {
  const char* arquivoTipos;     // type file
  const char* codigoLigacao;    // code column of SistemaProducaoEmpreendimento.csv
  const char* nomeLigacao;      // name column of SistemaProducaoEmpreendimento.csv
  const char* tabelaTipos;      // type table
  const char* codigoTabela;     // code column of the type table
  const char* nomeTabela;       // name column of the type table
  bool codigoNumerico;          // the type table keeps the code as a number
  const char* codigoLigacaoBD;  // code column of T736PROE
  const char* nomeLigacaoBD;    // name column of T736PROE
};

const NomesParte& Nomes(ParteSistema parte) {
  static const NomesParte kNomes[] = {
      {"TipoAgropecuaria.csv", "CODIGO_TIPO_AGROPECUARIA", "TIPO_AGROPECUARIA", "T736TAGP",
       "CD_TP_AGP", "NM_TP_AGP", false, "CD_TP_AGP", "NM_TP_AGP"},
      {"TipoIntegracao.csv", "CODIGO_TIPO_INTEGRACAO_CONSORCIO", "TIPO_INTEGRACAO_CONSORCIO",
       "T736TINT", "CD_TP_INT", "NM_TP_INT", true, "CD_INT_CNS", "NM_INT_CNS"},
      {"GraoSemente.csv", "CODIGO_GRAO_SEMENTE", "GRAO_SEMENTE", "T736GRAO", "CD_GRA_SEM",
       "NM_GRA_SEM", false, "CD_GRA_SEM", "NM_GRA_SEM"},
      {"TipoIrrigacao.csv", "CODIGO_TIPO_IRRIGACAO", "TIPO_IRRIGACAO", "T736TIRR", "CD_TP_IRR",
       "NM_TP_IRR", false, "CD_TP_IRR", "NM_TP_IRR"},
      {"TipoCultivo.csv", "CODIGO_TIPO_CULTIVO_EXPLORACAO", "TIPO_CULTIVO_EXPLORACAO", "T736TCUL",
       "CD_CUL", "NM_CUL", false, "CD_CUL_EPL", "NM_CUL_EPL"},
      {"FaseCicloProducao.csv", "CODIGO_FASE_CICLO_PRODUCAO", "FASE_CICLO_PRODUCAO", "T736FASC",
       "CD_FAS_CLO", "NM_FAS_CLO", false, "CD_FAS_CLO", "NM_FAS_CLO"},
  };
  return kNomes[static_cast<int>(parte)];
}

std::string S(const char* text) { return text; }

// The CASE that maps a credit programme of T736TPRO to its programme group; the product search
// adds the group of programmes 140 and 504. Every branch gives four characters.
std::string CasoGrupoPrograma(bool pesquisa) {
  std::string sql =
      "SELECT CASE WHEN TPRO.CD_GP_PRG = 2 THEN '0001' "
      "WHEN TPRO.CD_PRG_CRD = 280 THEN '0154' "
      "WHEN TPRO.CD_PRG_CRD = 89 THEN '0200' "
      "WHEN TPRO.CD_PRG_CRD IN (173, 223, 270, 336, 142) THEN '0201' "
      "WHEN TPRO.CD_PRG_CRD IN (946, 947, 948, 949, 950, 951, 952, 953, 954, 955, 956, 961) "
      "THEN '0783' "
      "WHEN TPRO.CD_PRG_CRD IN (957, 958, 959, 960) THEN '0784' "
      "WHEN TPRO.CD_PRG_CRD IN (925, 943) THEN '0100' ";
  if (pesquisa) sql += "WHEN TPRO.CD_PRG_CRD IN (140, 504) THEN '0401' ";
  sql +=
      "WHEN TPRO.CD_PRG_CRD IN (186, 187, 414, 928, 929) THEN '0110' "
      "WHEN TPRO.CD_PRG_CRD IN (466, 500, 502, 604, 605, 609) THEN '0157' "
      "ELSE '0999' END AS CD_PRG FROM T736TPRO TPRO ";
  return sql;
}

bool Presente(const std::string& nome) { return !nome.empty() && nome != "-1"; }

constexpr const char* kUltimaReferencia = "DT_REF = (SELECT MAX(DT_REF) FROM T736EREC)";

}  // namespace

Variant NumeroSql(std::string_view codigo) {
  const std::string_view texto = Trim(codigo);
  std::size_t at = 0;
  bool negativo = false;
  if (at < texto.size() && (texto[at] == '+' || texto[at] == '-')) negativo = texto[at++] == '-';
  if (at == texto.size()) NaoNumero(codigo);
  std::uint64_t valor = 0;
  const std::uint64_t limite =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negativo ? 1 : 0);
  for (; at < texto.size(); ++at) {
    const char c = texto[at];
    if (c < '0' || c > '9') NaoNumero(codigo);
    valor = valor * 10 + static_cast<std::uint64_t>(c - '0');
    if (valor > limite) throw platform::ComError(platform::kErrOverflow);
  }
  const auto numero =
      negativo ? static_cast<std::int64_t>(0 - valor) : static_cast<std::int64_t>(valor);
  return Variant(numero);
}

std::string PadraoContem(std::string_view texto) {
  std::string padrao = "%";
  for (const char c : texto) {
    if (c == '%' || c == '_' || c == '[' || c == '!') padrao += '!';
    padrao += c;
  }
  return padrao + "%";
}

namespace consultas {

Consulta EmpreendimentosBD() {
  return {
      "SELECT CD_EPD_RCR, DT_INI, DT_FIM, NM_FIN_EPD, NM_ATV_EPD, NM_MOD, NM_PRD, NM_VRD, "
      "NM_CES, NM_ZON, NM_UND_MDD, NM_UND_PRV, NM_CNS, CD_CDL_MAE FROM T736EREC WHERE " +
          S(kUltimaReferencia),
      {}};
}

Consulta UnidadeMedida(const std::string& descricao) {
  return {"SELECT * FROM UnidadeMedida.csv WHERE [#UNM_DS] = ?", {Variant(descricao)}};
}

Consulta UnidadeMedidaBD(const std::string& descricao) {
  return {"SELECT * FROM T736UNIM WHERE CD_UND_MDD = ?", {Variant(descricao)}};
}

Consulta PrevisaoUnidade(const std::string& empreendimento) {
  return {"SELECT UNIDADE_MEDIDA_PREVISAO FROM Empreendimento.csv WHERE CStr([#CODIGO]) = ?",
          {Variant(empreendimento)}};
}

Consulta PrevisaoUnidadeBD(const std::string& empreendimento) {
  return {"SELECT NM_UND_PRV FROM T736EREC WHERE CD_EPD_RCR = ?", {NumeroSql(empreendimento)}};
}

Consulta TipoPorCodigo(ParteSistema parte, const std::string& codigo) {
  return {"SELECT * FROM " + S(Nomes(parte).arquivoTipos) + " WHERE CStr([#CODIGO]) = ?",
          {Variant(codigo)}};
}

Consulta TipoPorCodigoBD(ParteSistema parte, const std::string& codigo) {
  const NomesParte& n = Nomes(parte);
  return {"SELECT DISTINCT " + S(n.codigoTabela) + " AS \"#CODIGO\", " + n.nomeTabela +
              " AS DESCRICAO FROM " + n.tabelaTipos + " WHERE " + n.codigoTabela + " = ?",
          {n.codigoNumerico ? NumeroSql(codigo) : Variant(codigo)}};
}

Consulta ContagemTodosTipos(ParteSistema parte, const std::string& empreendimento) {
  return {
      "SELECT COUNT(*) AS TOTAL FROM SistemaProducaoEmpreendimento.csv WHERE "
      "CStr([#EMPREENDIMENTO]) = ? AND CStr([" +
          S(Nomes(parte).codigoLigacao) + "]) = '*'",
      {Variant(empreendimento)}};
}

Consulta ContagemTodosTiposBD(ParteSistema parte, const std::string& empreendimento) {
  return {"SELECT COUNT(*) AS TOTAL FROM T736PROE WHERE CD_EPD_RCR = ? AND " +
              S(Nomes(parte).codigoLigacaoBD) + " = '*'",
          {NumeroSql(empreendimento)}};
}

Consulta TiposDoEmpreendimento(ParteSistema parte, const std::string& empreendimento) {
  const NomesParte& n = Nomes(parte);
  return {"SELECT DISTINCT [" + S(n.codigoLigacao) + "] AS [#CODIGO], [" + n.nomeLigacao +
              "] AS DESCRICAO FROM SistemaProducaoEmpreendimento.csv WHERE "
              "CStr([#EMPREENDIMENTO]) = ?",
          {Variant(empreendimento)}};
}

Consulta TiposDoEmpreendimentoBD(ParteSistema parte, const std::string& empreendimento) {
  const NomesParte& n = Nomes(parte);
  return {"SELECT DISTINCT " + S(n.codigoLigacaoBD) + " AS \"#CODIGO\", " + n.nomeLigacaoBD +
              " AS DESCRICAO FROM T736PROE WHERE CD_EPD_RCR = ?",
          {NumeroSql(empreendimento)}};
}

Consulta TodosTipos(ParteSistema parte) {
  return {"SELECT * FROM " + S(Nomes(parte).arquivoTipos), {}};
}

Consulta TodosTiposBD(ParteSistema parte) {
  return {"SELECT * FROM " + S(Nomes(parte).tabelaTipos), {}};
}

Consulta ListaTiposBD(ParteSistema parte) {
  const NomesParte& n = Nomes(parte);
  return {"SELECT DISTINCT " + S(n.codigoTabela) + " AS \"#CODIGO\", " + n.nomeTabela +
              " AS DESCRICAO FROM " + n.tabelaTipos,
          {}};
}

Consulta GrupoProgramaBD(const std::string& programas) {
  Consulta consulta{CasoGrupoPrograma(false) + "WHERE TPRO.CD_PRG_CRD IN (", {}};
  std::size_t inicio = 0;
  while (true) {
    const std::size_t virgula = programas.find(',', inicio);
    const std::string item = programas.substr(
        inicio, virgula == std::string::npos ? std::string::npos : virgula - inicio);
    consulta.sql += consulta.parametros.empty() ? "?" : ", ?";
    consulta.parametros.push_back(NumeroSql(item));
    if (virgula == std::string::npos) break;
    inicio = virgula + 1;
  }
  consulta.sql += ")";
  return consulta;
}

Consulta GrupoProgramaPesquisaBD(const std::string& programa) {
  return {CasoGrupoPrograma(true) + "WHERE TPRO.CD_PRG_CRD = ?", {NumeroSql(programa)}};
}

Consulta FinalidadeByPrograma(const std::string& grupo) {
  return {
      "SELECT DISTINCT CODIGO_FINALIDADE, FINALIDADE FROM ProgramaModalidade.csv WHERE "
      "CStr([#CODIGO_PROGRAMA]) = ?",
      {Variant(grupo)}};
}

Consulta FinalidadeByProgramaBD(const std::string& grupo) {
  return {"SELECT DISTINCT CD_FIN, NM_FIN FROM T736PROM WHERE CD_PRG = ?", {NumeroSql(grupo)}};
}

Consulta FinalidadeByCodigo(const std::string& finalidade) {
  return {
      "SELECT DISTINCT CODIGO_FINALIDADE, FINALIDADE FROM ProgramaModalidade.csv WHERE "
      "CStr([CODIGO_FINALIDADE]) = ?",
      {Variant(finalidade)}};
}

Consulta Finalidades() {
  return {"SELECT DISTINCT CODIGO_FINALIDADE, FINALIDADE FROM ProgramaModalidade.csv", {}};
}

Consulta FinalidadesBD() { return {"SELECT DISTINCT CD_FIN, NM_FIN FROM T736PROM", {}}; }

Consulta AtividadeByProgramaAndFinalidade(const std::string& grupo, const std::string& finalidade) {
  return {
      "SELECT DISTINCT CODIGO_ATIVIDADE, ATIVIDADE FROM ProgramaModalidade.csv WHERE "
      "CStr([#CODIGO_PROGRAMA]) = ? AND CStr(CODIGO_FINALIDADE) = ?",
      {Variant(grupo), Variant(finalidade)}};
}

Consulta AtividadeByProgramaAndFinalidadeBD(const std::string& grupo,
                                            const std::string& finalidade) {
  if (finalidade.empty()) {
    return {"SELECT DISTINCT CD_ATV, NM_ATV FROM T736PROM WHERE CD_PRG = ?", {NumeroSql(grupo)}};
  }
  return {"SELECT DISTINCT CD_ATV, NM_ATV FROM T736PROM WHERE CD_PRG = ? AND CD_FIN = ?",
          {NumeroSql(grupo), NumeroSql(finalidade)}};
}

Consulta AtividadeByFinalidade(const std::string& finalidade) {
  return {
      "SELECT DISTINCT CODIGO_ATIVIDADE, ATIVIDADE FROM ProgramaModalidade.csv WHERE "
      "CStr(CODIGO_FINALIDADE) = ?",
      {Variant(finalidade)}};
}

Consulta AtividadeByFinalidadeBD(const std::string& finalidade) {
  if (finalidade.empty()) return {"SELECT DISTINCT CD_ATV, NM_ATV FROM T736PROM", {}};
  return {"SELECT DISTINCT CD_ATV, NM_ATV FROM T736PROM WHERE CD_FIN = ?", {NumeroSql(finalidade)}};
}

Consulta ModalidadeByProgramaAndFinalidadeAndAtividade(const std::string& grupo,
                                                       const std::string& finalidade,
                                                       const std::string& atividade) {
  return {
      "SELECT DISTINCT CODIGO_MODALIDADE, MODALIDADE FROM ProgramaModalidade.csv WHERE "
      "CStr([#CODIGO_PROGRAMA]) = ? AND CStr(CODIGO_FINALIDADE) = ? AND "
      "CStr(CODIGO_ATIVIDADE) = ?",
      {Variant(grupo), Variant(finalidade), Variant(atividade)}};
}

Consulta ModalidadeByProgramaAndFinalidadeAndAtividadeBD(const std::string& grupo,
                                                         const std::string& finalidade,
                                                         const std::string& atividade) {
  if (finalidade.empty() && atividade.empty()) {
    if (grupo.empty()) return {"SELECT DISTINCT CD_MOD, NM_MOD FROM T736PROM", {}};
    return {"SELECT DISTINCT CD_MOD, NM_MOD FROM T736PROM WHERE CD_PRG = ?", {NumeroSql(grupo)}};
  }
  // One code without the other cannot be compared: NumeroSql refuses the empty one.
  return {
      "SELECT DISTINCT CD_MOD, NM_MOD FROM T736PROM WHERE CD_PRG = ? AND CD_FIN = ? AND "
      "CD_ATV = ?",
      {NumeroSql(grupo), NumeroSql(finalidade), NumeroSql(atividade)}};
}

Consulta ProgramaByFinalidadeAndAtividadeAndModalidade(const std::string& finalidade,
                                                       const std::string& atividade,
                                                       const std::string& modalidade) {
  return {
      "SELECT DISTINCT [#CODIGO_PROGRAMA] FROM ProgramaModalidade.csv WHERE "
      "CStr(CODIGO_MODALIDADE) = ? AND CStr(CODIGO_FINALIDADE) = ? AND "
      "CStr(CODIGO_ATIVIDADE) = ?",
      {Variant(modalidade), Variant(finalidade), Variant(atividade)}};
}

Consulta ProgramaByFinalidadeAndAtividadeAndModalidadeBD(const std::string& finalidade,
                                                         const std::string& atividade,
                                                         const std::string& modalidade) {
  if (finalidade.empty() || atividade.empty() || modalidade.empty()) {
    return {"SELECT DISTINCT CD_PRG FROM T736PROM", {}};
  }
  return {"SELECT DISTINCT CD_PRG FROM T736PROM WHERE CD_MOD = ? AND CD_FIN = ? AND CD_ATV = ?",
          {NumeroSql(modalidade), NumeroSql(finalidade), NumeroSql(atividade)}};
}

Consulta ModalidadeByFinalidadeAndAtividade(const std::string& finalidade,
                                            const std::string& atividade) {
  return {
      "SELECT DISTINCT CODIGO_MODALIDADE, MODALIDADE FROM ProgramaModalidade.csv WHERE "
      "CStr(CODIGO_FINALIDADE) = ? AND CStr(CODIGO_ATIVIDADE) = ?",
      {Variant(finalidade), Variant(atividade)}};
}

Consulta ModalidadeByFinalidadeAndAtividadeBD(const std::string& finalidade,
                                              const std::string& atividade) {
  if (finalidade.empty() && atividade.empty()) {
    return {"SELECT DISTINCT CD_MOD, NM_MOD FROM T736PROM", {}};
  }
  return {"SELECT DISTINCT CD_MOD, NM_MOD FROM T736PROM WHERE CD_FIN = ? AND CD_ATV = ?",
          {NumeroSql(finalidade), NumeroSql(atividade)}};
}

Consulta TipoCulturaDoEmpreendimento(const std::string& empreendimento) {
  return {"SELECT CD_TIPO_CULTURA FROM Empreendimento.csv WHERE CStr([#CODIGO]) = ?",
          {Variant(empreendimento)}};
}

Consulta DescricaoTipoCultura(const std::string& codigo) {
  return {"SELECT DESCRICAO FROM TipodeCultura.csv WHERE CStr([#CODIGO]) = ?", {Variant(codigo)}};
}

Consulta TipodeCulturaBD(const std::string& empreendimento) {
  return {
      "SELECT NM_TP_CUL FROM T736TPCU T INNER JOIN T736EREC E ON T.CD_TP_CUL = E.CD_TP_CUL "
      "WHERE T.DT_REF = (SELECT MAX(A.DT_REF) FROM T736TPCU A) AND E.CD_EPD_RCR = ?",
      {NumeroSql(empreendimento)}};
}

Consulta Empreendimento(const std::string& codigo) {
  return {"SELECT * FROM Empreendimento.csv WHERE CStr([#CODIGO]) = ?", {Variant(codigo)}};
}

Consulta EmpreendimentoBD(const std::string& codigo) {
  if (codigo.empty()) {
    // The empty code names no project: a condition no row meets.
    return {"SELECT * FROM T736EREC WHERE " + S(kUltimaReferencia) + " AND CD_EPD_RCR = NULL", {}};
  }
  return {"SELECT * FROM T736EREC WHERE " + S(kUltimaReferencia) + " AND CD_EPD_RCR = ?",
          {NumeroSql(codigo)}};
}

Consulta ProdutoVariedade(const std::string& texto, const std::string& atividade,
                          const std::string& finalidade, const std::string& programa,
                          const std::string& grupo) {
  // The text driver's LIKE ignores case by itself.
  const Variant padrao(PadraoContem(texto));
  const std::string busca = "(E.PRODUTO LIKE ? ESCAPE '!' OR E.VARIEDADE LIKE ? ESCAPE '!')";
  if (Presente(atividade) && Presente(finalidade)) {
    return {
        "SELECT * FROM Empreendimento.csv AS E WHERE E.ATIVIDADE = ? AND E.FINALIDADE = ? AND " +
            busca,
        {Variant(atividade), Variant(finalidade), padrao, padrao}};
  }
  if (finalidade == "-1" || finalidade.empty()) {
    if (programa == "999" || programa.empty()) {
      return {"SELECT DISTINCT * FROM Empreendimento.csv AS E WHERE " + busca, {padrao, padrao}};
    }
    return {
        "SELECT DISTINCT * FROM Empreendimento.csv AS E INNER JOIN ProgramaModalidade.csv AS P "
        "ON E.ATIVIDADE = P.ATIVIDADE AND E.FINALIDADE = P.FINALIDADE AND "
        "E.MODALIDADE = P.MODALIDADE WHERE CStr([#CODIGO_PROGRAMA]) = ? AND " +
            busca,
        {Variant(grupo), padrao, padrao}};
  }
  return {"SELECT * FROM Empreendimento.csv AS E WHERE E.FINALIDADE = ? AND " + busca,
          {Variant(finalidade), padrao, padrao}};
}

Consulta ProdutoVariedadeBD(const std::string& texto, const std::string& atividade,
                            const std::string& finalidade, const std::string& grupo) {
  // LOWER on both sides: servers differ in whether LIKE ignores case.
  const Variant padrao(PadraoContem(platform::LatinLower(texto)));
  const std::string busca =
      "(LOWER(EREC.NM_PRD) LIKE ? ESCAPE '!' OR LOWER(EREC.NM_VRD) LIKE ? ESCAPE '!')";
  if (Presente(atividade) && Presente(finalidade)) {
    return {"SELECT * FROM T736EREC EREC WHERE EREC." + S(kUltimaReferencia) +
                " AND EREC.NM_ATV_EPD = ? AND EREC.NM_FIN_EPD = ? AND " + busca,
            {Variant(atividade), Variant(finalidade), padrao, padrao}};
  }
  if (finalidade != "-1") {
    return {"SELECT * FROM T736EREC EREC WHERE EREC." + S(kUltimaReferencia) +
                " AND EREC.NM_FIN_EPD = ? AND " + busca,
            {Variant(finalidade), padrao, padrao}};
  }
  return {
      "SELECT DISTINCT EREC.* FROM T736EREC EREC INNER JOIN T736PROM PROM ON "
      "EREC.NM_FIN_EPD = PROM.NM_FIN AND EREC.NM_ATV_EPD = PROM.NM_ATV AND "
      "PROM.NM_MOD = EREC.NM_MOD WHERE EREC.DT_REF = (SELECT MAX(EREC1.DT_REF) FROM "
      "T736EREC EREC1 WHERE EREC1.CD_EPD_RCR = EREC.CD_EPD_RCR) AND PROM.CD_PRG = ? AND " +
          busca + " ORDER BY EREC.NM_FIN_EPD, EREC.NM_ATV_EPD, EREC.NM_MOD, EREC.NM_PRD",
      {NumeroSql(grupo), padrao, padrao}};
}

Consulta UltimaAtualizacaoBD() { return {"SELECT DT_ULT_ATZ FROM T736LTAS WHERE CD_TAB = 3", {}}; }

}  // namespace consultas
}  // namespace qov::fillin
