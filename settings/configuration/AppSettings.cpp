#include "settings/configuration/AppSettings.h"

#include "platform/ado/ado_automation.h"
#include "platform/capicom/capicom_error.h"
#include "platform/ini/profile_string.h"
#include "platform/text/text.h"
#include "settings/configuration/CryptoCAPICOM.h"
#include "settings/configuration/iniModule.h"

namespace qov::settings {
namespace {

using platform::ComError;
using platform::Variant;

constexpr std::size_t kProfileBufferSize = 32768;
constexpr const char* kSourceGetSettingCrypto = "AppSettings.GetSettingCrypto";
constexpr const char* kSourceConexao = "AppSettings.GetConexao";
constexpr const char* kSourceSetSettingCrypto = "AppSettings.SetSettingCrypto";
constexpr const char* kTooLongMessage =
    "Invalid procedure call or argument: the encrypted value is longer than a setting can be read "
    "back";

// Inside a catch block: raises the caught error again with its own number and description and
// the given source.
[[noreturn]] void RaiseWithSource(const char* source) {
  try {
    throw;
  } catch (const ComError& e) {
    throw ComError(e.HResultCode(), e.Number(), source, e.Description());
  } catch (const platform::ado::AdoError& e) {
    throw ComError(e.Number(), source, e.Description());
  } catch (const platform::capicom::CapicomError& e) {
    throw ComError(e.Number(), source, e.Description());
  } catch (const std::exception& e) {
    throw ComError(platform::kEFail, source, e.what());
  }
}

// A value that GetSettingStr would cut short could be written but never decrypted again.
void CheckReadableLength(std::string_view value, const char* source) {
  if (platform::Utf8ToAnsi(value).size() > kProfileBufferSize - 1) {
    throw ComError(platform::kErrInvalidProcedureCall, source, kTooLongMessage);
  }
}

}  // namespace

std::string FormatConexaoEntry(std::string_view senhaCifrada, std::string_view usuarioCifrado,
                               std::string_view sgbd, std::string_view servidor,
                               std::string_view bancoDados) {
  std::string value(senhaCifrada);
  for (std::string_view field : {usuarioCifrado, sgbd, servidor, bancoDados}) {
    value += ';';
    value += field;
  }
  return value;
}

std::vector<std::string> SplitConexaoEntry(std::string_view value) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = value.find(';', start);
    fields.emplace_back(
        value.substr(start, end == std::string_view::npos ? value.npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

AppSettings::AppSettings() : dados_(std::make_shared<DadosConexao>()) {
  Method("Inicializar", 2,
         [this](const platform::Args& a) { return Variant(Inicializar(a.Text(0), a.Text(1))); });
  Method("GetSettingStr", 3, [this](const platform::Args& a) {
    return Variant(GetSettingStr(a.Text(0), a.Text(1), a.Text(2)));
  });
  Method("SetSettingStr", 3, [this](const platform::Args& a) {
    return Variant(SetSettingStr(a.Text(0), a.Text(1), a.Text(2)));
  });
  Method("GetSettingCrypto", 3, [this](const platform::Args& a) {
    return Variant(GetSettingCrypto(a.Text(0), a.Text(1), a.Text(2)));
  });
  Method("SetSettingCrypto", 3, [this](const platform::Args& a) {
    return Variant(SetSettingCrypto(a.Text(0), a.Text(1), a.Text(2)));
  });
  Method("GetINIRecordset", 0,
         [this](const platform::Args&) { return Variant(GetINIRecordset()); });
  Method("DelSetting", 2,
         [this](const platform::Args& a) { return Variant(DelSetting(a.Text(0), a.Text(1))); });
  Method("carregarDadosConexao", 1,
         [this](const platform::Args& a) { return Variant(carregarDadosConexao(a.Text(0))); });
  Method("setDadosConexao", 6, [this](const platform::Args& a) {
    return Variant(
        setDadosConexao(a.Text(0), a.Text(1), a.Text(2), a.Text(3), a.Text(4), a.Text(5)));
  });
  PropertyGet("Senha", [this] { return Variant(dados_->Senha); });
  PropertyGet("Usuario", [this] { return Variant(dados_->Usuario); });
  PropertyGet("BancoDados", [this] { return Variant(dados_->BancoDados); });
  PropertyGet("Servidor", [this] { return Variant(dados_->Servidor); });
  PropertyGet("SGBD", [this] { return Variant(dados_->SGBD); });
  Interface(kInterface,
            {"Inicializar", "GetSettingStr", "SetSettingStr", "GetSettingCrypto",
             "SetSettingCrypto", "GetINIRecordset", "DelSetting", "carregarDadosConexao",
             "setDadosConexao", "Senha", "Usuario", "BancoDados", "Servidor", "SGBD"});
}

bool AppSettings::Inicializar(std::string_view fraseSecreta, std::string_view caminhoINI) {
  fraseSecreta_ = fraseSecreta;
  caminhoINI_ = caminhoINI;
  return false;
}

std::string AppSettings::GetSettingStr(std::string_view secao, std::string_view chave,
                                       std::string_view valorPadrao) {
  const auto file = IniHostPath(caminhoINI_);
  if (!file) return std::string(valorPadrao);
  return RemoverNulos(
      platform::GetPrivateProfileString(secao, chave, valorPadrao, *file, kProfileBufferSize));
}

bool AppSettings::SetSettingStr(std::string_view secao, std::string_view chave,
                                std::string_view value) {
  const auto file = IniHostPath(caminhoINI_);
  return file &&
         platform::WritePrivateProfileString(secao, chave, value, *file) == platform::kErrorSuccess;
}

std::string AppSettings::GetSettingCrypto(std::string_view secao, std::string_view chave,
                                          std::string_view valorPadrao) {
  try {
    const std::string stored = GetSettingStr(secao, chave, "");
    if (stored.empty()) return std::string(valorPadrao);
    return Descriptografar(stored, fraseSecreta_);
  } catch (...) {
    RaiseWithSource(kSourceGetSettingCrypto);
  }
}

bool AppSettings::SetSettingCrypto(std::string_view secao, std::string_view chave,
                                   std::string_view value) {
  const std::string cipher = Criptografar(value, fraseSecreta_);
  CheckReadableLength(cipher, kSourceSetSettingCrypto);
  return SetSettingStr(secao, chave, cipher);
}

std::shared_ptr<platform::Dispatch> AppSettings::GetINIRecordset() {
  try {
    const auto file = IniHostPath(caminhoINI_);
    if (!file) return nullptr;
    return std::make_shared<platform::ado::RecordsetObject>(LerINIRecordset(*file));
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool AppSettings::DelSetting(std::string_view secao, std::string_view chave) {
  return ApagarChave(secao, chave, caminhoINI_);
}

bool AppSettings::carregarDadosConexao(std::string_view nome) {
  try {
    const std::string value = GetSettingStr(kConexoesSection, nome, "");
    if (value.empty()) return false;
    const std::vector<std::string> fields = SplitConexaoEntry(value);
    auto open = [this](const std::string& field) {
      return fraseSecreta_.empty() || field.empty() ? field : Descriptografar(field, fraseSecreta_);
    };
    dados_->Senha = open(fields[0]);
    if (fields.size() > 1) dados_->Usuario = open(fields[1]);
    return true;
  } catch (...) {
    RaiseWithSource(kSourceConexao);
  }
}

bool AppSettings::setDadosConexao(std::string_view nome, std::string_view sgbd,
                                  std::string_view servidor, std::string_view bancoDados,
                                  std::string_view senha, std::string_view usuario) {
  try {
    const std::string value =
        FormatConexaoEntry(Criptografar(senha, fraseSecreta_), Criptografar(usuario, fraseSecreta_),
                           sgbd, servidor, bancoDados);
    CheckReadableLength(value, kSourceConexao);
    // A write the system refuses is no error here: the answer is false either way.
    SetSettingStr(kConexoesSection, nome, value);
  } catch (...) {
    RaiseWithSource(kSourceConexao);
  }
  return false;
}

}  // namespace qov::settings
