#pragma once
// Configuration.AppSettings: an application's settings in an INI file, some of them encrypted,
// and the connection data of one entry of its "CONEXOES" section.
//
// Connection entries: key = system code + DBMS name; value = fields joined by ";": the encrypted
// password, the encrypted user name, then the DBMS name, the server and the database. Readers
// take the first two fields only, so entries written by older tools with just the two encrypted
// fields read the same.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/dispatch.h"
#include "settings/configuration/DadosConexao.h"

namespace qov::settings {

inline constexpr const char* kConexoesSection = "CONEXOES";

// The value setDadosConexao writes, from the encrypted password and user name.
std::string FormatConexaoEntry(std::string_view senhaCifrada, std::string_view usuarioCifrado,
                               std::string_view sgbd, std::string_view servidor,
                               std::string_view bancoDados);
// The fields of an entry's value, split on ";".
std::vector<std::string> SplitConexaoEntry(std::string_view value);

class AppSettings : public platform::DispatchObject {
 public:
  static constexpr platform::ComInterface kInterface{
      "{e66eaded-d2a3-484f-bc3e-969ec6ebd025}", "_AppSettings",
      "{84849821-9d01-4e46-8f0c-4d9aba1184be}", "8.0"};

  AppSettings();

  // Stores the pass phrase and the INI path (a Windows path of the machine or a host path).
  // Returns false, as it always has.
  bool Inicializar(std::string_view fraseSecreta, std::string_view caminhoINI);

  // The value, or the default when the file, section or key is missing; never raises.
  std::string GetSettingStr(std::string_view secao, std::string_view chave,
                            std::string_view valorPadrao);
  // False when the value could not be written; never raises.
  bool SetSettingStr(std::string_view secao, std::string_view chave, std::string_view value);

  // The stored value decrypted, or the default when nothing is stored. Raises the decryption's
  // error with source "AppSettings.GetSettingCrypto".
  std::string GetSettingCrypto(std::string_view secao, std::string_view chave,
                               std::string_view valorPadrao);
  // Raises 5 with source "AppSettings.SetSettingCrypto", writing nothing, when the encrypted
  // value would be longer than GetSettingStr reads back (32767 characters).
  bool SetSettingCrypto(std::string_view secao, std::string_view chave, std::string_view value);

  // The whole file as a recordset object; null when the file cannot be read.
  std::shared_ptr<platform::Dispatch> GetINIRecordset();

  bool DelSetting(std::string_view secao, std::string_view chave);

  // Loads password and user name of entry `nome` into the connection data; false when the entry
  // is missing or empty. Raises with source "AppSettings.GetConexao".
  bool carregarDadosConexao(std::string_view nome);
  // Writes entry `nome`. Returns false, as it always has; raises with source
  // "AppSettings.GetConexao" when encrypting or writing fails.
  bool setDadosConexao(std::string_view nome, std::string_view sgbd, std::string_view servidor,
                       std::string_view bancoDados, std::string_view senha,
                       std::string_view usuario);

  const DadosConexao& Dados() const { return *dados_; }

 private:
  std::string fraseSecreta_;
  std::string caminhoINI_;
  std::shared_ptr<DadosConexao> dados_;
};

}  // namespace qov::settings
