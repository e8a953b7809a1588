#include "fillin/data/DAOEMP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "platform/registry/registry.h"
#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;
using testing::NumeroDoErro;

// Each node of a level as "name:code:pai".
std::vector<std::string> Nos(const Nivel& nivel, bool ordenar = true) {
  std::vector<std::string> nos;
  for (const auto& [chave, item] : nivel) {
    nos.push_back(item->Nome() + ":" + std::to_string(item->Codigo()) + ":" + item->Pai());
  }
  if (ordenar) std::sort(nos.begin(), nos.end());
  return nos;
}

class DAOEMPFontes : public FonteTest {};

TEST_P(DAOEMPFontes, LoadsTheEightLevelsWithTheirCodesAndParentChains) {
  NaFonte([&] {
    DAOEMP dao;
    EXPECT_EQ(EstadoComponente().bancoDados, Banco());
    EXPECT_EQ(Nos(*dao.GetFinalidades()),
              (std::vector<std::string>{"Custeio:1:", "Investimento:2:"}));
    // One name under two parents holds both chains.
    EXPECT_EQ(Nos(*dao.GetAtividades()), (std::vector<std::string>{"Agr\xC3\xAD"
                                                                   "cola:1:1",
                                                                   "Pecu\xC3\xA1ria:2:1|2"}));
    EXPECT_EQ(Nos(*dao.GetModalidades()),
              (std::vector<std::string>{"Avicultura:4:21", "Bovinocultura:3:22", "Lavoura:1:11"}));
    const auto produtos = Nos(*dao.GetProdutos());
    EXPECT_NE(std::find(produtos.begin(), produtos.end(), "Milho, gr\xC3\xA3o:2:1101"),
              produtos.end());
    // Zoneamento's parent chain ends with the Cesta code; the empty zoning is a node of its own.
    const auto zoneamentos = Nos(*dao.GetZoneamentos());
    EXPECT_NE(std::find(zoneamentos.begin(), zoneamentos.end(), ":1:110100040011"),
              zoneamentos.end());
    // Consorcio's chain moves the Consorcio digit to the end: Cesta then Zoneamento.
    const auto consorcios = Nos(*dao.GetConsorcios());
    EXPECT_NE(
        std::find(consorcios.begin(), consorcios.end(), "Milho com feij\xC3\xA3o:1:1101000200111"),
        consorcios.end());
    EXPECT_EQ(dao.GetCestaSafras()->Item(std::string_view("safra de ver\xC3\xA3o"))->Grupo(), 6);
    // The getters hand out the level itself, not a copy.
    EXPECT_EQ(dao.GetVariedades(), dao.GetVariedades());
  });
}

TEST_P(DAOEMPFontes, DatabaseModeStaysOnceChosen) {
  if (!Banco()) GTEST_SKIP() << "database mode only";
  NaFonte([&] {
    DAOEMP primeiro;
    ASSERT_TRUE(EstadoComponente().bancoDados);
    // App.config now names a project file and no server is given: still the database.
    pasta_.WriteAppConfig((testing::PastaAmostras() / "csv" / "Empreendimento.csv").string() +
                          "\r\n");
    DAOEMP segundo;
    EXPECT_TRUE(EstadoComponente().bancoDados);
    EXPECT_EQ(segundo.GetFinalidades()->Count(), 2u);
    // GetDadosBD reads a new tree; the one held stays.
    const auto arvore = segundo.GetDadosBD();
    ASSERT_TRUE(arvore);
    EXPECT_EQ(arvore->Count(), 8u);
    EXPECT_NE(arvore->Item(std::string_view("Finalidade")), segundo.GetFinalidades());
  });
}

QOV_FONTES_DE_DADOS(DAOEMPFontes);

TEST(DAOEMP, NoRowAtTheLatestDate_TellsTodayInTheMachinesShortDateFormat) {
  testing::ComponentFolder pasta;
  testing::MessageRecorder mensagens;
  qov::testing::TempDir banco;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((banco.Path() / "vazio.db").c_str(), &db), SQLITE_OK);
  const std::string script =
      qov::testing::ReadFile(testing::PastaAmostras() / "sql" / "ddes736.sql") +
      "\nDELETE FROM T736EREC;";
  ASSERT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  pasta.WriteAppConfig("");
  DefinirConectorBanco(std::make_shared<ConectorDireto>("Driver=SQLite3;Database=" +
                                                        (banco.Path() / "vazio.db").string()));
  auto& registro = platform::MachineRegistry();
  constexpr std::string_view kInternacional = "Control Panel\\International";
  ASSERT_EQ(registro.CreateKeyAndSetValue(platform::RegRoot::CurrentUser, kInternacional,
                                          "sShortDate", platform::RegValue::String("yyyy-MM-dd"),
                                          platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  testing::OnFreshThread([&] {
    DAOEMP dao;
    EXPECT_EQ(NumeroDoErro([&] { dao.GetFinalidades(); }), platform::kErrObjectNotSet);
  });
  registro.DeleteValue(platform::RegRoot::CurrentUser, kInternacional, "sShortDate",
                       platform::kKeyWow64_64Key);
  DefinirConectorBanco(nullptr);

  const std::time_t agora = std::time(nullptr);
  std::tm hoje{};
  localtime_r(&agora, &hoje);
  char data[16];
  std::strftime(data, sizeof data, "%Y-%m-%d", &hoje);
  ASSERT_EQ(mensagens.shown.size(), 1u);
  EXPECT_EQ(mensagens.shown[0].texto, std::string(kSemProcessamentoBacen) + data);
}

// The project file reader, on files written by the test.
class ArquivoProjeto : public ::testing::Test {
 protected:
  ArvorePtr Ler(const std::string& linhas) {
    const auto arquivo = pasta_.Path() / "Empreendimento.csv";
    qov::testing::WriteFile(arquivo, kCabecalho + linhas);
    ArquivoTexto texto(arquivo.string());
    return LerArvore(texto);
  }
  static NivelPtr Nivel(const ArvorePtr& arvore, const char* nome) {
    return arvore->Item(std::string_view(nome));
  }

  static inline const std::string kCabecalho =
      "\"11010001001011\",a,b,c,d,e,f,g,h,i,j,k,l\r\n";  // looks like a record, is skipped
  qov::testing::TempDir pasta_;
};

std::string Registro(const std::string& codigo, const std::string& finalidade,
                     const std::string& atividade, const std::string& variedade = "V") {
  return "\"" + codigo + "\",,," + finalidade + "," + atividade + ",M,P," + variedade +
         ",C,Z,u,p,K\r\n";
}

TEST_F(ArquivoProjeto, MergesRepeatedNamesAndKeepsTheFirstCode) {
  const auto arvore = Ler(Registro("11010001001011", "Custeio", "Agro") +
                          Registro("11010001001011", "Custeio", "Agro") +
                          Registro("12010001001011", "Custeio", "Agro") +
                          Registro("11010001001011", "Custeio", "Agro") +
                          Registro("11010002002011", "Custeio", "Agro", "V"));
  EXPECT_EQ(Nos(*Nivel(arvore, "Finalidade")), std::vector<std::string>{"Custeio:1:"});
  // Met under Finalidade 1, then 2, then 1 again: "1|2".
  EXPECT_EQ(Nos(*Nivel(arvore, "Atividade")), std::vector<std::string>{"Agro:1:1|2"});
  // The same variety under another product keeps code 1 and gains the other chain.
  EXPECT_EQ(Nos(*Nivel(arvore, "Variedade")),
            std::vector<std::string>{"V:1:11010001|12010001|11010002"});
}

TEST_F(ArquivoProjeto, CleansNamesAndKeepsQuotedCommas) {
  const auto arvore =
      Ler("\"11010001001011\",,,  Soja  ,\"Soja \",\"Milho, gr\xE3o\",P,V,C,Z,u,p,K\r\n");
  EXPECT_EQ(Nos(*Nivel(arvore, "Finalidade")), std::vector<std::string>{"  Soja:1:"});
  EXPECT_EQ(Nos(*Nivel(arvore, "Atividade")), std::vector<std::string>{"Soja :1:1"});
  EXPECT_EQ(Nos(*Nivel(arvore, "Modalidade")), std::vector<std::string>{"Milho, gr\xC3\xA3o:1:11"});
}

TEST_F(ArquivoProjeto, DamagedRecordsFailTheWholeLoad) {
  struct Caso {
    const char* linhas;
    std::int32_t erro;
  };
  const Caso casos[] = {
      {"\"1101000100101\",,,F,A,M,P,V,C,Z,u,p,K\r\n", platform::kErrTypeMismatch},  // 13 chars
      {"\"1101000100101X\",,,F,A,M,P,V,C,Z,u,p,K\r\n", platform::kErrTypeMismatch},
      {"\"11010001001011\",,,F,A,M,P,V,C,Z,u,p\r\n", platform::kErrSubscriptOutOfRange},
      {"\"11010001001011\",,,F,A,M,P,V,C,Z,u,p,K\r\n\r\n", platform::kErrSubscriptOutOfRange},
      // Too short and with a bad code: the code is read first.
      {"\"1101000100101X\",,,F,A\r\n", platform::kErrTypeMismatch},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.linhas);
    EXPECT_EQ(NumeroDoErro([&] { Ler(caso.linhas); }), caso.erro);
  }
}

TEST(DAOEMP, WithoutDataTheGettersFail) {
  testing::ComponentFolder pasta;
  testing::MessageRecorder mensagens;
  testing::OnFreshThread([&] {
    // No App.config, even with a server name: no message, no mode, no tree.
    setServidor("SRV01");
    DAOEMP semArquivo;
    EXPECT_FALSE(EstadoComponente().bancoDados);
    EXPECT_EQ(NumeroDoErro([&] { semArquivo.GetFinalidades(); }), platform::kErrObjectNotSet);
    setServidor("");
    // A project file with its header only: a tree without levels.
    qov::testing::WriteFile(pasta.Path() / "p.csv", "\"#CODIGO\"\r\n");
    pasta.WriteAppConfig((pasta.Path() / "p.csv").string() + "\r\n");
    DAOEMP soCabecalho;
    EXPECT_EQ(NumeroDoErro([&] { soCabecalho.GetConsorcios(); }),
              platform::kErrInvalidProcedureCall);
    // A project file that is not there: quietly nothing.
    pasta.WriteAppConfig((pasta.Path() / "nada.csv").string() + "\r\n");
    DAOEMP semProjeto;
    EXPECT_EQ(NumeroDoErro([&] { semProjeto.GetFinalidades(); }), platform::kErrObjectNotSet);
  });
  EXPECT_TRUE(mensagens.shown.empty());
}

}  // namespace
}  // namespace qov::fillin
