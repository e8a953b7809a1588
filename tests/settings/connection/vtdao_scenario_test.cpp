// The libraries as a host uses them: regsvr32 registers both in a fresh prefix and qovhost runs a
// script against them.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/ado/connection_string.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/run_program.h"
#include "tests/support/temp_prefix.h"

namespace qov::settings {
namespace {

using qov::testing::ReadFile;
using qov::testing::RunProgram;
using qov::testing::WriteFile;

TEST(VtdaoScenario, HostWritesSettingsStoresConnectionDataAndGetsAConnection) {
  qov::testing::ScopedPrefix prefix;
  // The host's own ODBC set-up lives in its prefix.
  unsetenv("ODBCSYSINI");
  unsetenv("ODBCINI");
  for (const char* library : {QOV_CONFIGURATION_LIBRARY, QOV_VTDAO_LIBRARY}) {
    const auto result = RunProgram({QOV_REGSVR32, "/s", library});
    ASSERT_EQ(result.exitCode, 0) << library << ": " << result.err;
  }
  ASSERT_EQ(platform::MachineRegistry().CreateKeyAndSetValue(
                platform::RegRoot::LocalMachine, platform::ado::kProvidersKey, "SQLOLEDB",
                platform::RegValue::String("SQLite3"), platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  // The program folder may be read-only: the log goes where the machine's setting says.
  ASSERT_EQ(platform::MachineRegistry().CreateKeyAndSetValue(
                platform::RegRoot::LocalMachine, "Software\\Qov\\VTDAO", "LogFile",
                platform::RegValue::String("C:\\Logs\\logVTDATA.log"), platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  std::filesystem::create_directories(prefix.Root() / "drive_c" / "Logs");
  platform::Prefix::Reset();

  const auto app = prefix.Root() / "drive_c" / "Program Files" / "Quillmere";
  std::filesystem::create_directories(app);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((app / "DDES736.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE T736 (nome TEXT); INSERT INTO T736 VALUES ('Milho');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  const auto script = prefix.Root() / "host.txt";
  // SQLite stands in for the server: the database name is its file.
  std::string text = R"(o = new Configuration.AppSettings
ini = "C:\Program Files\Quillmere\S736UU.ini"
r = o.Inicializar("frase secreta", ini)
print r
ok = o.SetSettingStr("GERAL", "Nome", "Valor simples")
v = o.GetSettingStr("GERAL", "Nome", "padrao")
print v
ok = o.SetSettingCrypto("GERAL", "Segredo", "texto secreto")
print ok
v = o.GetSettingCrypto("GERAL", "Segredo", "padrao")
print v
v = o.GetSettingCrypto("GERAL", "Nada", "padrao")
print v
ok = o.setDadosConexao("S736MSSQL", "MSSQL", "SRV01", "DDES736", "s3nha", "ana")
ok = o.carregarDadosConexao("S736MSSQL")
print ok
s = o.Senha
print s
u = o.Usuario
print u
f = new VTDAO.connectionFactory
c = f.getConnection("S736", "frase secreta", "MSSQL", "SRV01", "@DATABASE@", ini)
st = c.State
print st
rs = c.Execute("SELECT nome FROM T736")
n = rs.Collect("nome")
print n
bad = f.getConnection("S736", "outra frase", "MSSQL", "SRV01", "x", ini)
print bad
)";
  text.replace(text.find("@DATABASE@"), 10, (app / "DDES736.db").string());
  WriteFile(script, text);
  const auto result = RunProgram({QOV_QOVHOST, script.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            "False\nValor simples\nTrue\ntexto secreto\npadrao\nTrue\ns3nha\nana\n1\nMilho\n"
            "Nothing\n");

  const std::string ini = ReadFile(app / "S736UU.ini");
  EXPECT_EQ(ini.find("texto secreto"), std::string::npos);
  EXPECT_EQ(ini.find("s3nha"), std::string::npos);
  // The failed call with the wrong pass phrase left one line.
  const std::string logged = ReadFile(prefix.Root() / "drive_c" / "Logs" / "logVTDATA.log");
  EXPECT_NE(logged.find("AppSettings.GetConexao-"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("outra frase"), std::string::npos);
}

}  // namespace
}  // namespace qov::settings
