// The sample data set: the CSV folder reads through the text driver, and the SQL script builds the
// database tables with the same rows.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "fillin/data/ArquivoTexto.h"
#include "fillin/data/Conexoes.h"
#include "platform/ado/recordset.h"
#include "tests/support/temp_prefix.h"

namespace qov::fillin {
namespace {

namespace fs = std::filesystem;
using platform::ado::Connection;
using platform::ado::Recordset;

const fs::path kSamples = fs::path(QOV_SOURCE_DIR) / "samples" / "fillin";

std::vector<std::string> CsvRows(Connection& connection, const std::string& sql) {
  Recordset recordset;
  recordset.Open(sql, connection, platform::ado::adOpenStatic, platform::ado::adLockReadOnly);
  std::vector<std::string> rows;
  for (; !recordset.Eof(); recordset.MoveNext()) {
    std::string row;
    for (std::size_t i = 0; i < recordset.GetFields().Count(); ++i) {
      const auto& value = recordset.GetFields()[i].Value();
      row += (value ? *value : "<null>") + "|";
    }
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> SqlRows(sqlite3* db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int count, char** values, char**) {
        std::string row;
        for (int i = 0; i < count; ++i) row += std::string(values[i] ? values[i] : "<null>") + "|";
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
      },
      &rows, nullptr);
  std::sort(rows.begin(), rows.end());
  return rows;
}

class SampleData : public ::testing::Test {
 protected:
  void SetUp() override {
    csv_.Open(TextoConexaoArquivo((kSamples / "csv").string()));
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // The script is UTF-8; read as bytes so that its accents reach the database unchanged.
    const std::string text = qov::testing::ReadFile(kSamples / "sql" / "ddes736.sql");
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
  }
  void TearDown() override { sqlite3_close(db_); }

  Connection csv_;
  sqlite3* db_ = nullptr;
};

TEST_F(SampleData, TheCsvFilesAndTheTablesHoldTheSameRows) {
  struct Pair {
    const char* csv;
    const char* sql;
  };
  const Pair pairs[] = {
      {"SELECT [#CODIGO], DATA_FIM, FINALIDADE, ATIVIDADE, MODALIDADE, PRODUTO, VARIEDADE, CESTA, "
       "ZONEAMENTO, UNIDADE_MEDIDA, UNIDADE_MEDIDA_PREVISAO, CONSORCIO, CD_TIPO_CULTURA "
       "FROM Empreendimento.csv",
       "SELECT CD_EPD_RCR, DT_FIM || ' 00:00:00', NM_FIN_EPD, NM_ATV_EPD, NM_MOD, NM_PRD, NM_VRD, "
       "NM_CES, NM_ZON, NM_UND_MDD, NM_UND_PRV, NM_CNS, CD_TP_CUL FROM T736EREC "
       "WHERE DT_REF = (SELECT MAX(DT_REF) FROM T736EREC)"},
      {"SELECT * FROM UnidadeMedida.csv", "SELECT * FROM T736UNIM"},
      {"SELECT * FROM TipodeCultura.csv", "SELECT CD_TP_CUL, NM_TP_CUL FROM T736TPCU"},
      {"SELECT CAST([#CODIGO_PROGRAMA] AS INTEGER), CODIGO_FINALIDADE, FINALIDADE, "
       "CODIGO_ATIVIDADE, ATIVIDADE, CAST(CODIGO_MODALIDADE AS INTEGER), MODALIDADE "
       "FROM ProgramaModalidade.csv",
       "SELECT * FROM T736PROM"},
      {"SELECT * FROM TipoAgropecuaria.csv", "SELECT * FROM T736TAGP"},
      {"SELECT * FROM TipoIntegracao.csv", "SELECT * FROM T736TINT"},
      {"SELECT * FROM GraoSemente.csv", "SELECT * FROM T736GRAO"},
      {"SELECT * FROM TipoIrrigacao.csv", "SELECT * FROM T736TIRR"},
      {"SELECT * FROM TipoCultivo.csv", "SELECT * FROM T736TCUL"},
      {"SELECT * FROM FaseCicloProducao.csv", "SELECT * FROM T736FASC"},
      {"SELECT * FROM SistemaProducaoEmpreendimento.csv", "SELECT * FROM T736PROE"},
  };
  for (const auto& pair : pairs) {
    SCOPED_TRACE(pair.csv);
    const auto csvRows = CsvRows(csv_, pair.csv);
    EXPECT_FALSE(csvRows.empty());
    EXPECT_EQ(csvRows, SqlRows(db_, pair.sql));
  }
}

TEST_F(SampleData, CoversTheMainRoads) {
  // Accents of the ANSI files arrive intact.
  EXPECT_EQ(
      CsvRows(csv_, "SELECT VARIEDADE FROM Empreendimento.csv WHERE PRODUTO = 'feij\xC3\xA3o'"),
      std::vector<std::string>{"Carioca|"});
  // A project whose zoning is empty, and one whose validity has ended.
  EXPECT_EQ(CsvRows(csv_, "SELECT [#CODIGO] FROM Empreendimento.csv WHERE ZONEAMENTO IS NULL"),
            std::vector<std::string>{"11010004001011|"});
  EXPECT_EQ(CsvRows(csv_, "SELECT [#CODIGO] FROM Empreendimento.csv WHERE DATA_FIM < '2024-01-01'"),
            std::vector<std::string>{"11010005001011|"});
  // A level with a single item below its parent: Investimento has one Atividade, one Modalidade.
  EXPECT_EQ(CsvRows(csv_,
                    "SELECT DISTINCT ATIVIDADE, MODALIDADE, PRODUTO FROM Empreendimento.csv "
                    "WHERE FINALIDADE = 'Investimento'"),
            std::vector<std::string>{"Pecu\xC3\xA1ria|Bovinocultura|Bovinos|"});
  // Two-digit codes keep their leading zero, as a production-system code gives them.
  EXPECT_EQ(CsvRows(csv_, "SELECT DESCRICAO FROM TipoIrrigacao.csv WHERE CStr([#CODIGO]) = '02'"),
            std::vector<std::string>{"Irrigado por aspers\xC3\xA3o|"});
  // Production systems: every type, a list of two, and none.
  EXPECT_EQ(CsvRows(csv_,
                    "SELECT COUNT(*) FROM SistemaProducaoEmpreendimento.csv WHERE "
                    "CStr([#EMPREENDIMENTO]) = '11010001001011' AND "
                    "CStr([CODIGO_TIPO_AGROPECUARIA]) = '*'"),
            std::vector<std::string>{"1|"});
  EXPECT_EQ(CsvRows(csv_,
                    "SELECT DISTINCT [CODIGO_GRAO_SEMENTE] AS [#CODIGO], [GRAO_SEMENTE] AS "
                    "DESCRICAO FROM SistemaProducaoEmpreendimento.csv WHERE "
                    "CStr([#EMPREENDIMENTO]) = '11010002001011'"),
            (std::vector<std::string>{"1|Gr\xC3\xA3o|", "2|Semente|"}));
  EXPECT_EQ(CsvRows(csv_,
                    "SELECT COUNT(*) FROM SistemaProducaoEmpreendimento.csv WHERE "
                    "CStr([#EMPREENDIMENTO]) = '11010003001022'"),
            std::vector<std::string>{"0|"});
  // Programme constraints by group.
  EXPECT_EQ(CsvRows(csv_,
                    "SELECT DISTINCT CODIGO_FINALIDADE, FINALIDADE FROM "
                    "ProgramaModalidade.csv WHERE CStr([#CODIGO_PROGRAMA]) = '0154'"),
            std::vector<std::string>{"2|Investimento|"});

  ArquivoTexto appConfig((kSamples / "App.config").string());
  const std::string projectFile = appConfig.ReadLine();
  const std::string folder = appConfig.ReadLine();
  EXPECT_EQ(projectFile, folder + "\\Empreendimento.csv");
  EXPECT_TRUE(appConfig.AtEndOfStream());
}

}  // namespace
}  // namespace qov::fillin
