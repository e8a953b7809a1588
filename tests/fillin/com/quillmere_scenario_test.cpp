// Quillmere as an outside host uses it: regsvr32 registers the libraries in a fresh prefix, the
// component is installed with its App.config (and, for the database, the settings file that
// Configuration encrypts), and qovhost drives Quillmere.Integracao.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "platform/ado/connection_string.h"
#include "platform/com/activation.h"
#include "platform/com/com_registry.h"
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

TEST_F(QuillmereScenario, ClassesAnswerTheirInterfaceAndDispatchIdsAcrossTheLibrary) {
  Registrar({QOV_CONFIGURATION_LIBRARY, QOV_VTDAO_LIBRARY, pasta_ / "libQuillmere.so"});
  struct Caso {
    const char* progId;
    const char* iid;
    const char* nome;  // the interface's name in the registry
    const char* membro;
    std::int32_t id;
  };
  const Caso casos[] = {
      {"Quillmere.Criterio", "{62aefa89-fb92-4d0d-a3c0-371011cb64ac}", "_Criterio", "Descricao",
       0x60030001},
      {"Quillmere.ItemEmpr", "{96620af1-1cd2-48ee-b56f-e59c412c0b46}", "_ItemEmpr", "Nome",
       0x60030003},
      {"Quillmere.UnidadeMedida", "{89fd74a8-1cab-4f37-9d7c-d579ddc5fa5b}", "_UnidadeMedida",
       "Previsao", 0x60030003},
      {"Quillmere.SistemaProducao", "{9fc9a32c-4083-431e-ba9e-256fe8589a18}", "_SistemaProducao",
       "Codigo", 0x60030007},
      {"Quillmere.Empreendimento", "{a607d84e-9b50-499f-be04-388a6b87e5cd}", "_Empreendimento",
       "IsValido", 0x6003000E},
      {"Quillmere.DAOEMP", "{F5C9675B-BE7C-46F8-91E7-87E348384D42}", "_DAOEMP", "GetDadosBD",
       0x60030008},
      // The one class whose ids are written out: 0x60030000 to 0x6003000E.
      {"Quillmere.DAOPM", "{40B44C1C-84F8-4D71-AA82-2EE0188A4807}", "_DAOPM",
       "GetFinalidadeByPrograma", 0x60030000},
      {"Quillmere.DAOPM", "{40B44C1C-84F8-4D71-AA82-2EE0188A4807}", "_DAOPM", "GetProdutoVariedade",
       0x6003000E},
      {"Quillmere.DAOSP", "{C58CF9FD-D606-4E9F-822F-92F883168AD1}", "_DAOSP",
       "GetSistemaProducaoBD", 0x6003000D},
      {"Quillmere.DAOUM", "{4A000729-858D-49EF-9037-E75AE2E78E31}", "_DAOUM",
       "GetDescricaoByEmpreendimento", 0x60030001},
      {"Quillmere.ControleEmpr", "{787703BD-9C0F-40B7-BFB0-3CD18BF52CEC}", "_ControleEmpr",
       "IsValidoPrograma", 0x60030011},
      {"Quillmere.ControleSisProd", "{67A70914-D5CF-4F2B-8BD2-6ED7E178B18C}", "_ControleSisProd",
       "setSistemaProducao", 0x60030007},
      {"Quillmere.Integracao", "{8d915f39-5fb4-482f-b438-761be6ac1477}", "_Integracao",
       "TipodeCultura", 0x6003000B},
      {"Configuration.AppSettings", "{e66eaded-d2a3-484f-bc3e-969ec6ebd025}", "_AppSettings",
       "SGBD", 0x6003000D},
      {"Configuration.DadosConexao", "{f6c5f652-5361-48d4-be79-0abb06af31d3}", "_DadosConexao",
       "SGBD", 0x60030004},
      {"VTDAO.connectionFactory", "{fe0b3afb-4045-4b03-85be-f7e52222bebc}", "_connectionFactory",
       "getConnection", 0x60030000},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.progId) + "." + caso.membro);
    platform::RegValue nome;
    ASSERT_EQ(platform::ComRegistry().QueryValue(platform::RegRoot::ClassesRoot,
                                                 std::string("Interface\\") + caso.iid, "", nome),
              platform::kErrorSuccess);
    EXPECT_EQ(nome.AsString(), caso.nome);
    const auto objeto = platform::CreateObject(caso.progId);
    ASSERT_TRUE(objeto);
    EXPECT_TRUE(objeto->SupportsInterface(caso.iid));
    EXPECT_EQ(objeto->GetIdOfName(caso.membro), caso.id);
  }
  // A host that has the id invokes by it.
  const auto criterio = platform::CreateObject("Quillmere.Criterio");
  const platform::Variant codigo("7");
  criterio->InvokeById(0x60030000, platform::kInvokePropertyPut, std::span(&codigo, 1));
  EXPECT_EQ(criterio->Get("Codigo").ToString(), "7");
  EXPECT_EQ(criterio->InvokeById(0x60030000, platform::kInvokePropertyGet, {}).ToString(), "7");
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

// With a display, a host's check that meets an expired project shows the message as a box, though
// no form was ever shown in the process: a window titled as the component appears on the screen,
// and the message is not left in the error stream, nor Qt's own diagnostics. (An X server of its
// own, when the machine has Xvfb; kept from resetting when its last client leaves, as a desktop's
// server always has one.)
TEST_F(QuillmereScenario, WithADisplayAHostsCheckShowsItsMessageAsABox) {
  for (const char* programa : {"/usr/bin/Xvfb", "/usr/bin/xwininfo"}) {
    if (!fs::exists(programa)) GTEST_SKIP() << programa << " is not installed";
  }
  Registrar({pasta_ / "libQuillmere.so"});
  fs::copy(kAmostras / "csv", pasta_ / "dados");
  WriteFile(pasta_ / "App.config",
            "C:\\Program Files (x86)\\Quillmere\\dados\\Empreendimento.csv\r\n"
            "C:\\Program Files (x86)\\Quillmere\\dados\r\n");
  const auto arquivo = prefix_.Root() / "host.txt";
  WriteFile(arquivo,
            "o = new Quillmere.Integracao\n"
            "x = o.IsValido(\"11010005001011\", \"101010101\")\n"
            "print x\n");
  // Prints "box" once the window is there (at most 20 s), then ends the host and the server.
  constexpr const char* kTela = R"(
d=$(mktemp -d) || exit 1
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset 5>"$d/dpy" 2>/dev/null & x=$!
i=0; while [ ! -s "$d/dpy" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done
n=$(cat "$d/dpy")
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=:$n "$0" "$1" >"$d/out" 2>"$d/err" & h=$!
i=0; while [ $i -lt 200 ]; do
  if DISPLAY=:$n xwininfo -root -tree 2>/dev/null | grep -q '"Quillmere"'; then echo box; break; fi
  kill -0 $h 2>/dev/null || break
  sleep 0.1; i=$((i+1))
done
kill $h 2>/dev/null; wait $h 2>/dev/null
kill $x; wait $x 2>/dev/null
cat "$d/err" >&2; rm -rf "$d"
)";
  const auto resultado = RunProgram({"/bin/sh", "-c", kTela, QOV_QOVHOST, arquivo.string()});
  EXPECT_EQ(resultado.out, "box\n") << resultado.err;
  EXPECT_EQ(resultado.err.find("Expirado"), std::string::npos) << resultado.err;
  // Nor Qt's word on a session without a runtime folder.
  EXPECT_EQ(resultado.err.find("XDG_RUNTIME_DIR"), std::string::npos) << resultado.err;
}

// Nobody can choose without a display: Show ends as a cancel does, and the host reads no
// project, not the one it preselected. A display that is named but nobody serves is none: the
// host is not aborted on it.
TEST_F(QuillmereScenario, ShowWithoutADisplayLeavesNoProjectChosen) {
  Registrar({pasta_ / "libQuillmere.so"});
  fs::copy(kAmostras / "csv", pasta_ / "dados");
  WriteFile(pasta_ / "App.config",
            "C:\\Program Files (x86)\\Quillmere\\dados\\Empreendimento.csv\r\n"
            "C:\\Program Files (x86)\\Quillmere\\dados\r\n");
  const auto arquivo = prefix_.Root() / "host.txt";
  WriteFile(arquivo,
            "o = new Quillmere.Integracao\n"
            "o.CarregarFormulario(\"\", \"11010002001011\", \"101010101\", \"\")\n"
            "e = o.ObterEmpreendimento()\n"
            "c = e.Codigo\n"
            "print c\n"
            "o.Show()\n"
            "e = o.ObterEmpreendimento()\n"
            "print e\n");
  std::string morto = ":97";
  while (fs::exists("/tmp/.X11-unix/X" + morto.substr(1)))
    morto = ":" + std::to_string(std::stoi(morto.substr(1)) + 1);
  const std::vector<std::vector<std::string>> telas = {
      {},                    // none named
      {"DISPLAY=" + morto},  // an X display nobody serves
      {"WAYLAND_DISPLAY=/nonexistent/wayland-0"},
  };
  for (const auto& tela : telas) {
    std::vector<std::string> comando = {"/usr/bin/env",    "-u", "DISPLAY",        "-u",
                                        "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    comando.insert(comando.end(), tela.begin(), tela.end());
    comando.insert(comando.end(), {QOV_QOVHOST, arquivo.string()});
    const auto resultado = RunProgram(comando);
    const std::string nome = tela.empty() ? "none" : tela[0];
    EXPECT_EQ(resultado.exitCode, 0) << nome << ": " << resultado.err;
    EXPECT_EQ(resultado.out, "11010002001011\nNothing\n") << nome;
    EXPECT_NE(resultado.err.find("without a display"), std::string::npos) << nome << resultado.err;
  }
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
  // One line fails on purpose (a code that is no number): qovhost ends with 3.
  ASSERT_EQ(resultado.exitCode, 3) << resultado.err;
  EXPECT_EQ(
      resultado.out,
      "11010002001011\n1\n1\n01\n0002\nMilho, gr\xC3\xA3o\n001\n0\n1\n1\n101010101\nTrue\n"
      "True\nFalse\nNothing\nline 42: error 13: Type mismatch: '11010002001011' OR '1'='1' is not "
      "a number\nNothing\nPermanente\n30/06/2024\nTrue\n");
  EXPECT_EQ(resultado.err, std::string(kExpirado) + kExpirado);
}

}  // namespace
}  // namespace qov::fillin
