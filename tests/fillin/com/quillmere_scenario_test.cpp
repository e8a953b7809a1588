// Quillmere as an outside host uses it: regsvr32 registers the libraries in a fresh prefix, the
// component is installed with its App.config (and, for the database, the settings file that
// Configuration encrypts), and qovhost drives Quillmere.Integracao.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "platform/ado/connection_string.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/run_program.h"
#include "tests/support/temp_prefix.h"

namespace qov::fillin {
namespace {

namespace fs = std::filesystem;
using qov::testing::RunProgram;
using qov::testing::WriteFile;

const fs::path kAmostras = fs::path(QOV_SOURCE_DIR) / "samples" / "fillin";

class QuillmereScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    pasta_ = prefix_.Root() / "drive_c" / "Program Files (x86)" / "Quillmere";
    fs::create_directories(pasta_);
    // Installed as the setup installs it: the library in its own folder.
    fs::copy_file(QOV_QUILLMERE_LIBRARY, pasta_ / "libQuillmere.so");
  }

  void Registrar(std::initializer_list<std::string> bibliotecas) {
    for (const auto& biblioteca : bibliotecas) {
      const auto resultado = RunProgram({QOV_REGSVR32, "/s", biblioteca});
      ASSERT_EQ(resultado.exitCode, 0) << biblioteca << ": " << resultado.err;
    }
  }

  // Runs the host script in `pasta` (the SQLite driver finds a database named by a relative path
  // there).
  qov::testing::ProgramResult Host(const std::string& script, const fs::path& pasta) {
    const auto arquivo = prefix_.Root() / "host.txt";
    WriteFile(arquivo, script);
    return RunProgram({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\"", pasta.string(),
                       QOV_QOVHOST, arquivo.string()});
  }

  qov::testing::ScopedPrefix prefix_;
  fs::path pasta_;
};

// Decodes a project into its eight parts and asks the questions a host asks.
constexpr const char* kPerguntas = R"(o = new Quillmere.Integracao
e = o.IsValido("11010002001011", "101010101", "@SERVIDOR@")
c = e.Codigo
print c
p = e.Atividade
x = p.Codigo
print x
p = e.Finalidade
x = p.Codigo
print x
p = e.Modalidade
x = p.Codigo
print x
p = e.Produto
x = p.Codigo
print x
x = p.Descricao
print x
p = e.Variedade
x = p.Codigo
print x
p = e.Consorcio
x = p.Codigo
print x
p = e.CestaSafras
x = p.Codigo
print x
p = e.Zoneamento
x = p.Codigo
print x
s = e.SistemaProducao
x = s.Codigo()
print x
v = e.IsValido
print v
v = o.IsValidoPrograma("11010001001011", "@GRUPOS@")
print v
v = o.IsValidoPrograma("22030101000001", "@GRUPOS@")
print v
x = o.IsValido("11010005001011", "101010101")
print x
x = o.IsValido("11010002001011' OR '1'='1", "101010101")
print x
t = o.TipodeCultura("11010004001011")
print t
)";

std::string Perguntas(const std::string& servidor, const std::string& grupos) {
  std::string texto = kPerguntas;
  texto.replace(texto.find("@SERVIDOR@"), 10, servidor);
  for (std::size_t at; (at = texto.find("@GRUPOS@")) != std::string::npos;) {
    texto.replace(at, 8, grupos);
  }
  return texto;
}

constexpr const char* kExpirado =
    "Quillmere: Empreendimento Expirado pelo BACEN. Selecione outro Empreendimento.\n";

TEST_F(QuillmereScenario, FileMode_ValidatesDecodesAndReportsAnExpiredProject) {
  Registrar({pasta_ / "libQuillmere.so"});
  const auto dados = pasta_ / "dados";
  fs::copy(kAmostras / "csv", dados);
  WriteFile(pasta_ / "App.config",
            "C:\\Program Files (x86)\\Quillmere\\dados\\Empreendimento.csv\r\n"
            "C:\\Program Files (x86)\\Quillmere\\dados\r\n");
  const auto resultado = Host(Perguntas("", "0001,0157"), prefix_.Root());
  ASSERT_EQ(resultado.exitCode, 0) << resultado.err;
  EXPECT_EQ(resultado.out,
            "11010002001011\n1\n1\n01\n0002\nMilho, gr\xC3\xA3o\n001\n0\n1\n1\n101010101\nTrue\n"
            "True\nFalse\nNothing\nNothing\nPermanente\n");
  // The expired project is reported while the form is initialised and by the check itself.
  EXPECT_EQ(resultado.err, std::string(kExpirado) + kExpirado);
}

TEST_F(QuillmereScenario, DatabaseMode_ThroughVtdaoAndTheSqliteDriver) {
  Registrar({QOV_CONFIGURATION_LIBRARY, QOV_VTDAO_LIBRARY, pasta_ / "libQuillmere.so"});
  ASSERT_EQ(platform::MachineRegistry().CreateKeyAndSetValue(
                platform::RegRoot::LocalMachine, platform::ado::kProvidersKey, "SQLOLEDB",
                platform::RegValue::String("SQLite3"), platform::kKeyWow64_64Key),
            platform::kErrorSuccess);
  platform::Prefix::Reset();
  // SQLite stands in for the server: the database DDES736 is a file of that name.
  const auto servidor = prefix_.Root() / "servidor";
  fs::create_directories(servidor);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((servidor / "DDES736").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, qov::testing::ReadFile(kAmostras / "sql" / "ddes736.sql").c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  WriteFile(pasta_ / "App.config", "");  // an online installation

  // The connection data, encrypted with the component's pass phrase.
  const std::string configurar = R"(a = new Configuration.AppSettings
r = a.Inicializar("Quando a chuva cai no sert)"
                                 "\xC3\xA3"
                                 R"(o, a terra )"
                                 "\xC3\xA9"
                                 R"( verde.", "C:\Program Files (x86)\Quillmere\S736UU.ini")
a.setDadosConexao("S736MSSQL", "MSSQL", "SRV01", "DDES736", "s3nha", "quillmere")
ok = a.carregarDadosConexao("S736MSSQL")
print ok
)";
  auto resultado = Host(configurar, servidor);
  ASSERT_EQ(resultado.out, "True\n") << resultado.err;
  const std::string ini = qov::testing::ReadFile(pasta_ / "S736UU.ini");
  EXPECT_NE(ini.find("S736MSSQL"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("s3nha"), std::string::npos) << ini;

  resultado = Host(Perguntas("SRV01", "1,157") +
                       "d = o.PesquisaArquivo()\nprint d\nf = o.pbooFuncionario\nprint f\n",
                   servidor);
  ASSERT_EQ(resultado.exitCode, 0) << resultado.err;
  EXPECT_EQ(resultado.out,
            "11010002001011\n1\n1\n01\n0002\nMilho, gr\xC3\xA3o\n001\n0\n1\n1\n101010101\nTrue\n"
            "True\nFalse\nNothing\nerror 13: Type mismatch: '11010002001011' OR '1'='1' is not "
            "a number\nNothing\nPermanente\n30/06/2024\nTrue\n");
  EXPECT_EQ(resultado.err, std::string(kExpirado) + kExpirado);
}

}  // namespace
}  // namespace qov::fillin
