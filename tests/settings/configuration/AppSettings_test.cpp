#include "settings/configuration/AppSettings.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/capicom/capicom_error.h"
#include "platform/com/com_error.h"
#include "platform/prefix/prefix.h"
#include "settings/configuration/CryptoCAPICOM.h"
#include "tests/support/temp_prefix.h"

namespace qov::settings {
namespace {

using platform::ComError;
using platform::Variant;
using qov::testing::ReadFile;
using qov::testing::WriteFile;

constexpr const char* kPhrase = "frase secreta";

ComError ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const ComError& error) {
    return error;
  }
  ADD_FAILURE() << "no error raised";
  return ComError(0);
}

class AppSettingsTest : public ::testing::Test {
 protected:
  std::string Ini() const { return (prefix_.Root() / "S736UU.ini").string(); }
  std::shared_ptr<AppSettings> Open(const std::string& phrase = kPhrase) {
    auto settings = std::make_shared<AppSettings>();
    EXPECT_FALSE(settings->Inicializar(phrase, Ini()));  // false, though it worked
    return settings;
  }

  qov::testing::ScopedPrefix prefix_;
};

TEST_F(AppSettingsTest, GetSettingStr_GivesTheDefaultWithoutFileSectionOrKey) {
  auto settings = Open();
  EXPECT_EQ(settings->GetSettingStr("GERAL", "Nome", "padr\xC3\xA3o"), "padr\xC3\xA3o");
  WriteFile(Ini(), "[GERAL]\r\nNome=Ana\r\n");
  EXPECT_EQ(settings->GetSettingStr("geral", "NOME", "x"), "Ana");
  EXPECT_EQ(settings->GetSettingStr("GERAL", "Outro", "x"), "x");
  EXPECT_EQ(settings->GetSettingStr("OUTRA", "Nome", "x"), "x");
  AppSettings uninitialised;
  EXPECT_EQ(uninitialised.GetSettingStr("GERAL", "Nome", "x"), "x");
}

TEST_F(AppSettingsTest, SetSettingStr_WritesAndReportsARefusedWrite) {
  auto settings = Open();
  EXPECT_TRUE(settings->SetSettingStr("GERAL", "Nome", "Jo\xC3\xA3o"));
  EXPECT_EQ(ReadFile(Ini()), "[GERAL]\r\nNome=Jo\xE3o\r\n");
  EXPECT_EQ(settings->GetSettingStr("GERAL", "Nome", ""), "Jo\xC3\xA3o");

  auto elsewhere = std::make_shared<AppSettings>();
  elsewhere->Inicializar(kPhrase, (prefix_.Root() / "no such folder" / "a.ini").string());
  EXPECT_FALSE(elsewhere->SetSettingStr("GERAL", "Nome", "x"));
  EXPECT_FALSE(settings->SetSettingStr("GERAL", "Nome", "two\r\nlines"));
  EXPECT_EQ(settings->GetSettingStr("GERAL", "Nome", ""), "Jo\xC3\xA3o");
}

TEST_F(AppSettingsTest, IniPath_MayBeAWindowsPathOfTheMachine) {
  auto settings = std::make_shared<AppSettings>();
  std::filesystem::create_directories(prefix_.Root() / "drive_c" / "App");
  settings->Inicializar(kPhrase, "C:\\App\\S736UU.ini");
  EXPECT_TRUE(settings->SetSettingStr("GERAL", "Nome", "v"));
  EXPECT_EQ(ReadFile(prefix_.Root() / "drive_c" / "App" / "S736UU.ini"), "[GERAL]\r\nNome=v\r\n");
}

// A bare file name is the file in the Windows folder, for reading and for writing.
TEST_F(AppSettingsTest, IniPath_ABareFileNameIsInTheWindowsFolder) {
  platform::MachineRegistry();  // lays out the machine, C:\Windows included
  auto settings = std::make_shared<AppSettings>();
  settings->Inicializar(kPhrase, "S736UU.ini");
  EXPECT_TRUE(settings->SetSettingStr("GERAL", "Nome", "v"));
  const auto file = prefix_.Root() / "drive_c" / "Windows" / "S736UU.ini";
  EXPECT_EQ(ReadFile(file), "[GERAL]\r\nNome=v\r\n");
  WriteFile(file, "[GERAL]\r\nNome=lido\r\n");
  EXPECT_EQ(settings->GetSettingStr("GERAL", "Nome", ""), "lido");
}

TEST_F(AppSettingsTest, SettingCrypto_RoundTripsAndStoresDigits) {
  auto settings = Open();
  EXPECT_TRUE(settings->SetSettingCrypto("GERAL", "Segredo", "abc; def"));
  const std::string stored = settings->GetSettingStr("GERAL", "Segredo", "");
  EXPECT_EQ(stored.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(settings->GetSettingCrypto("GERAL", "Segredo", "x"), "abc; def");
  EXPECT_EQ(settings->GetSettingCrypto("GERAL", "Nada", "padrao"), "padrao");
  EXPECT_TRUE(settings->SetSettingCrypto("GERAL", "Vazio", ""));
  EXPECT_EQ(settings->GetSettingStr("GERAL", "Vazio", "x"), "");
  EXPECT_EQ(settings->GetSettingCrypto("GERAL", "Vazio", "padrao"), "padrao");
}

// Reads are cut to 32767 characters: a longer encrypted value could never be decrypted again.
TEST_F(AppSettingsTest, SettingCrypto_RefusesWhatCouldNotBeReadBack) {
  auto settings = Open();
  const std::string fits(1000, 'k');
  EXPECT_TRUE(settings->SetSettingCrypto("GERAL", "Cabe", fits));
  EXPECT_EQ(settings->GetSettingCrypto("GERAL", "Cabe", ""), fits);

  const std::string tooLong(40000, 'k');
  const ComError error = ErrorOf([&] { settings->SetSettingCrypto("GERAL", "Longo", tooLong); });
  EXPECT_EQ(error.Number(), platform::kErrInvalidProcedureCall);
  EXPECT_EQ(error.Source(), "AppSettings.SetSettingCrypto");
  EXPECT_EQ(settings->GetSettingStr("GERAL", "Longo", "nada"), "nada");

  const ComError entry = ErrorOf(
      [&] { settings->setDadosConexao("S736MSSQL", "MSSQL", "srv", "db", tooLong, "ana"); });
  EXPECT_EQ(entry.Number(), platform::kErrInvalidProcedureCall);
  EXPECT_EQ(entry.Source(), "AppSettings.GetConexao");
  EXPECT_EQ(settings->GetSettingStr("CONEXOES", "S736MSSQL", "nada"), "nada");
}

TEST_F(AppSettingsTest, GetSettingCrypto_RaisesDecryptionErrorsWithItsOwnSource) {
  Open()->SetSettingCrypto("GERAL", "Segredo", "abc");
  struct Case {
    const char* name;
    std::string phrase;
    const char* key;
    std::int32_t number;
  };
  const Case cases[] = {
      {"another phrase", "outra", "Segredo", platform::capicom::kErrorBadData},
      {"an empty phrase is used as it is", "", "Segredo", platform::capicom::kErrorBadData},
      {"a plain value", kPhrase, "Plano", platform::kErrTypeMismatch},
  };
  Open()->SetSettingStr("GERAL", "Plano", "texto plano");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto settings = Open(c.phrase);
    const ComError error = ErrorOf([&] { settings->GetSettingCrypto("GERAL", c.key, "x"); });
    EXPECT_EQ(error.Number(), c.number);
    EXPECT_EQ(error.Source(), "AppSettings.GetSettingCrypto");
  }
}

TEST_F(AppSettingsTest, carregarDadosConexao_ReadsPasswordThenUser) {
  const std::string senha = Criptografar("pw", kPhrase);
  const std::string usuario = Criptografar("user", kPhrase);
  struct Case {
    const char* name;
    std::string phrase;
    std::string value;  // empty: no entry
    bool result;
    std::string senha, usuario;
  };
  const Case cases[] = {
      {"both fields", kPhrase, senha + ";" + usuario, true, "pw", "user"},
      {"later fields ignored", kPhrase, senha + ";" + usuario + ";MSSQL;srv;db", true, "pw",
       "user"},
      {"one field sets only the password", kPhrase, senha, true, "pw", ""},
      {"empty fields copied", kPhrase, ";", true, "", ""},
      {"no phrase: copied unchanged", "", "abc;def", true, "abc", "def"},
      {"missing entry", kPhrase, "", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Ini());
    if (!c.value.empty()) WriteFile(Ini(), "[CONEXOES]\r\nS736MSSQL=" + c.value + "\r\n");
    auto settings = Open(c.phrase);
    EXPECT_EQ(settings->carregarDadosConexao("s736mssql"), c.result);
    EXPECT_EQ(settings->Dados().Senha, c.senha);
    EXPECT_EQ(settings->Dados().Usuario, c.usuario);
    EXPECT_EQ(settings->Dados().SGBD, "");
  }
}

TEST_F(AppSettingsTest, carregarDadosConexao_RaisesADamagedFieldAsGetConexao) {
  WriteFile(Ini(), "[CONEXOES]\r\nS736MSSQL=" + Criptografar("pw", kPhrase) + ";12a\r\n");
  auto settings = Open();
  const ComError error = ErrorOf([&] { settings->carregarDadosConexao("S736MSSQL"); });
  EXPECT_EQ(error.Source(), "AppSettings.GetConexao");
  EXPECT_EQ(error.Number(), platform::kErrInvalidProcedureCall);
}

TEST_F(AppSettingsTest, setDadosConexao_WritesAnEntryTheReaderLoads) {
  auto writer = Open();
  EXPECT_FALSE(writer->setDadosConexao("S736MSSQL", "MSSQL", "srv01", "DDES736", "pw;1", "ana"));
  const std::string value = writer->GetSettingStr("CONEXOES", "S736MSSQL", "");
  const auto fields = SplitConexaoEntry(value);
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[2], "MSSQL");
  EXPECT_EQ(fields[3], "srv01");
  EXPECT_EQ(fields[4], "DDES736");

  auto reader = Open();
  EXPECT_TRUE(reader->carregarDadosConexao("S736MSSQL"));
  EXPECT_EQ(reader->Dados().Senha, "pw;1");
  EXPECT_EQ(reader->Dados().Usuario, "ana");
}

TEST_F(AppSettingsTest, setDadosConexao_AnswersFalseWithoutRaisingWhenTheWriteIsRefused) {
  auto settings = std::make_shared<AppSettings>();
  const auto ini = prefix_.Root() / "missing" / "a.ini";
  settings->Inicializar(kPhrase, ini.string());
  bool answer = true;
  EXPECT_NO_THROW(answer =
                      settings->setDadosConexao("S736MSSQL", "MSSQL", "srv", "db", "pw", "user"));
  EXPECT_FALSE(answer);
  EXPECT_FALSE(std::filesystem::exists(ini));
}

TEST(ConexaoEntry, FormatAndSplit) {
  EXPECT_EQ(FormatConexaoEntry("111", "222", "MSSQL", "srv", "db"), "111;222;MSSQL;srv;db");
  EXPECT_EQ(FormatConexaoEntry("", "", "", "", ""), ";;;;");
  EXPECT_EQ(SplitConexaoEntry("a;;b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(SplitConexaoEntry("a"), (std::vector<std::string>{"a"}));
}

TEST_F(AppSettingsTest, Dispatch_MembersAnswerByNameAndTheRecordsetIsAnObject) {
  WriteFile(Ini(), "[GERAL]\r\nNome=Ana\r\nIdade=30,5\r\n");
  auto settings = std::make_shared<AppSettings>();
  EXPECT_FALSE(settings->Call("inicializar", {Variant(kPhrase), Variant(Ini())}).ToBool());
  EXPECT_EQ(settings->Call("GETSETTINGSTR", {"GERAL", "Nome", ""}).ToString(), "Ana");
  EXPECT_FALSE(settings->Call("DelSetting", {"GERAL", "Nome"}).ToBool());
  EXPECT_EQ(settings->Call("GetSettingStr", {"GERAL", "Nome", ""}).ToString(), "Ana");
  for (const char* name : {"Senha", "Usuario", "BancoDados", "Servidor", "SGBD"}) {
    EXPECT_EQ(settings->Get(name).ToString(), "") << name;
  }
  EXPECT_EQ(ErrorOf([&] { settings->Put("Senha", Variant("x")); }).Number(),
            platform::kErrMemberNotFound);  // read only

  auto rs = settings->Call("GetINIRecordset").ToObject();
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->Get("RecordCount").ToI4(), 2);
  EXPECT_EQ(rs->Call("Collect", {"Atributo"}).ToString(), "Nome");
  rs->Call("MoveNext");
  EXPECT_EQ(rs->Call("Collect", {"Valor"}).ToString(), "30");
  auto field = rs->Get("Fields").ToObject();
  auto item = field->Call("Item", {std::int32_t{0}}).ToObject();
  EXPECT_EQ(item->Get("Name").ToString(), "Secao");
  EXPECT_EQ(item->Get("Type").ToI4(), 8);

  std::filesystem::remove(Ini());
  EXPECT_TRUE(settings->Call("GetINIRecordset").IsNothing());
}

TEST(DadosConexao, FivePropertiesReadAndWrite) {
  auto dados = std::make_shared<DadosConexao>();
  for (const char* name : {"Senha", "Usuario", "BancoDados", "Servidor", "SGBD"}) {
    EXPECT_EQ(dados->Get(name).ToString(), "") << name;
    dados->Put(name, Variant(std::string("v-") + name));
    EXPECT_EQ(dados->Get(name).ToString(), std::string("v-") + name);
  }
  EXPECT_EQ(dados->Servidor, "v-Servidor");
}

}  // namespace
}  // namespace qov::settings
