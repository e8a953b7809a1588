#include "fillin/data/Conexoes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

#include "fillin/data/Singletons.h"
#include "platform/ado/ado_automation.h"
#include "platform/ado/recordset.h"
#include "platform/com/com_error.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/fillin/data/data_test_support.h"
#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using platform::ado::Connection;
using platform::ado::Recordset;
using testing::ComponentFolder;
using testing::MessageRecorder;
using testing::OnFreshThread;

// The connection behind a connection object of this library.
Connection& Inner(const ConexaoAdo& conexao) {
  return std::dynamic_pointer_cast<platform::ado::ConnectionObject>(conexao)->Inner();
}

const auto* const kProgramPrefix =
    ::testing::AddGlobalTestEnvironment(new testing::PrefixoPrograma);

// Remembers what it was asked and hands out what it was given.
class RecordingConnector : public ConectorBanco {
 public:
  ResultadoConexao Conectar(const PedidoConexao& pedido) override {
    requests.push_back(pedido);
    return answer;
  }
  std::vector<PedidoConexao> requests;
  ResultadoConexao answer;
};

class ConnectorScope {
 public:
  explicit ConnectorScope(std::shared_ptr<ConectorBanco> conector) {
    DefinirConectorBanco(std::move(conector));
  }
  ~ConnectorScope() { DefinirConectorBanco(nullptr); }
};

std::string SqliteDatabase(const std::filesystem::path& folder) {
  const auto file = folder / "ddes736.db";
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE T736TAGP (CD_TP_AGP TEXT, NM_TP_AGP TEXT);"
               "INSERT INTO T736TAGP VALUES ('1', 'Agricultura');",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return "Driver=SQLite3;Database=" + file.string();
}

TEST(Conexoes, TheFileConnectionReadsTheCsvFolderOfLineTwoAndIsShared) {
  ComponentFolder folder;
  const auto csv = folder.Path() / "csv; Extensions=dat";  // a folder name that tries to add one
  qov::testing::WriteFile(csv / "TipoAgropecuaria.csv",
                          "#CODIGO,DESCRICAO\r\n1,Agr\xED"
                          "cola\r\n");
  folder.WriteAppConfig((folder.Path() / "Empreendimento.csv").string() + "\r\n" + csv.string() +
                        "\r\n");
  OnFreshThread([&] {
    const auto conexao = getConexaoArquivo();
    EXPECT_EQ(getConexaoArquivo(), conexao);
    Recordset tipos;
    tipos.Open("SELECT DESCRICAO FROM TipoAgropecuaria.csv WHERE CStr([#CODIGO]) = ?",
               Inner(conexao), platform::ado::adOpenStatic, platform::ado::adLockReadOnly, -1,
               {std::string("1")});
    ASSERT_EQ(tipos.RecordCount(), 1);
    EXPECT_EQ(*tipos.Value("DESCRICAO"),
              "Agr\xC3\xAD"
              "cola");
  });
  EXPECT_EQ(TextoConexaoArquivo("C:\\Dados\\Csv"),
            "Driver={Microsoft Text Driver (*.txt; *.csv)};Dbq=C:\\Dados\\Csv;"
            "Extensions=csv,txt;");
}

TEST(Conexoes, TheFileConnectionFailsWithoutAUsableFolder) {
  ComponentFolder folder;
  const auto numberOf = [] {
    try {
      AbrirConexaoArquivo();
    } catch (const platform::ComError& error) {
      return error.Number();
    }
    return 0;
  };
  EXPECT_EQ(numberOf(), platform::kErrFileNotFound);  // no App.config
  // Empty: reading line 1 fails, before any driver is asked.
  folder.WriteAppConfig("");
  EXPECT_EQ(numberOf(), 62);
  // One line only: App.config's own path stands for the folder, and the driver refuses it.
  folder.WriteAppConfig("C:\\Dados\\Empreendimento.csv\r\n");
  EXPECT_EQ(numberOf(), platform::ado::kProviderErrFail);
}

TEST(Conexoes, EveryDatabaseCallObtainsANewConnection) {
  ComponentFolder folder;
  ConnectorScope scope(std::make_shared<ConectorDireto>(SqliteDatabase(folder.Path())));
  OnFreshThread([&] {
    const auto first = getConexaoBanco();
    const auto second = getConexaoBanco();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->Get("State").ToI4(), platform::ado::adStateOpen);
    EXPECT_EQ(EstadoComponente().conexaoBanco, nullptr);
    Recordset tipos;
    tipos.Open("SELECT NM_TP_AGP FROM T736TAGP WHERE CD_TP_AGP = ?", Inner(second),
               platform::ado::adOpenStatic, platform::ado::adLockReadOnly, -1, {std::string("1")});
    EXPECT_EQ(*tipos.Value("NM_TP_AGP"), "Agricultura");
  });
}

TEST(Conexoes, TheRequestCarriesTheServerOrTheDefaultAndTheSettings) {
  ComponentFolder folder;
  auto connector = std::make_shared<RecordingConnector>();
  ConnectorScope scope(connector);
  MessageRecorder messages;
  OnFreshThread([&] {
    EXPECT_EQ(getConexaoBanco(), nullptr);
    setServidor("SRV01\\DDES");
    EXPECT_EQ(getConexaoBanco(), nullptr);
  });
  ASSERT_EQ(connector->requests.size(), 2u);
  const PedidoConexao& pedido = connector->requests[0];
  EXPECT_EQ(pedido.sistema, "S736");
  EXPECT_EQ(pedido.passphrase, "Quando a chuva cai no sert\xC3\xA3o, a terra \xC3\xA9 verde.");
  EXPECT_EQ(pedido.sgbd, "MSSQL");
  EXPECT_EQ(pedido.servidor, "localhost");
  EXPECT_EQ(pedido.bancoDados, "DDES736");
  EXPECT_EQ(pedido.arquivoIni, CaminhoNaPastaComponente("S736UU.ini"));
  EXPECT_EQ(connector->requests[1].servidor, "SRV01\\DDES");

  // The settings of the machine take the place of the defaults.
  auto& registry = platform::MachineRegistry();
  registry.CreateKeyAndSetValue(platform::RegRoot::LocalMachine, kChaveConfiguracao, "Passphrase",
                                platform::RegValue::String("outra frase"));
  registry.CreateKeyAndSetValue(platform::RegRoot::LocalMachine, kChaveConfiguracao,
                                "ServidorPadrao", platform::RegValue::String("SRVDDES"));
  OnFreshThread([&] { getConexaoBanco(); });
  registry.DeleteTree(platform::RegRoot::LocalMachine, kChaveConfiguracao);
  ASSERT_EQ(connector->requests.size(), 3u);
  EXPECT_EQ(connector->requests[2].passphrase, "outra frase");
  EXPECT_EQ(connector->requests[2].servidor, "SRVDDES");
}

TEST(Conexoes, AConnectionNotOpenedIsReportedAndGivesNull) {
  ComponentFolder folder;
  const std::string intro =
      "N\xC3\xA3o foi poss\xC3\xADvel estabelecer conex\xC3\xA3o com o servidor. \r\n";
  const std::string ending =
      "Por favor, anote o nome e o n\xC3\xBAmero do erro e entre em contato com o 4707.";

  // No connection at all: the second layout, built from a never opened connection.
  auto connector = std::make_shared<RecordingConnector>();
  connector->answer.ultimoErro = "Automation error";
  {
    ConnectorScope scope(connector);
    MessageRecorder messages;
    OnFreshThread([&] { EXPECT_EQ(getConexaoBanco(), nullptr); });
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string& text = messages.shown[0].texto;
    EXPECT_EQ(text.substr(0, intro.size()), intro);
    EXPECT_NE(text.find("\r\nCaminho: " + PastaComponente() +
                        "\r\nStatus: 0Conex\xC3\xA3o:\r\n"
                        "Erro: Automation error\r\n" +
                        ending),
              std::string::npos)
        << text;
    EXPECT_EQ(messages.shown[0].icone, IconeMensagem::Nenhum);
    EXPECT_EQ(messages.shown[0].titulo, "Quillmere");
  }

  // A provider error: the first layout, with its number and description.
  {
    ConnectorScope scope(std::make_shared<ConectorDireto>("Driver=NoSuchDriver;Pwd=segredo"));
    MessageRecorder messages;
    OnFreshThread([&] { EXPECT_EQ(getConexaoBanco(), nullptr); });
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string& text = messages.shown[0].texto;
    EXPECT_EQ(text.substr(0, intro.size() + 4), intro + "\r\n\r\n");
    EXPECT_NE(text.find("\r\n\r\nOcorreu o erro: \r\n\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".\r\n\r\n" + ending), std::string::npos) << text;
  }

  // The connection string of a closed connection is shown without its password.
  auto closed = std::make_shared<Connection>();
  closed->SetConnectionString("Provider=SQLOLEDB.1;UID=sa;Pwd=segredo;Data Source=SRV");
  const std::string text = MensagemFalhaConexao(*ObjetoConexao(closed), "01/02/2024", "C:\\Q", "");
  EXPECT_EQ(text.find("segredo"), std::string::npos) << text;
  EXPECT_NE(text.find("Data Source=SRV"), std::string::npos) << text;
}

TEST(Conexoes, AnUnregisteredFactoryRaisesCantCreateObject) {
  ComponentFolder folder;
  OnFreshThread([&] {
    try {
      getConexaoBanco();
      ADD_FAILURE() << "no error";
    } catch (const platform::ComError& error) {
      EXPECT_EQ(error.Number(), platform::kErrCantCreateObject);
    }
  });
}

}  // namespace
}  // namespace qov::fillin
