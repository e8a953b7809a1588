#pragma once
// The connection data of one settings entry: five texts, each read and write, empty at first.

#include <string>

#include "platform/com/dispatch.h"

namespace qov::settings {

class DadosConexao : public platform::DispatchObject {
 public:
  static constexpr platform::ComInterface kInterface{
      "{f6c5f652-5361-48d4-be79-0abb06af31d3}", "_DadosConexao",
      "{84849821-9d01-4e46-8f0c-4d9aba1184be}", "8.0"};

  DadosConexao();

  std::string Senha;
  std::string Usuario;
  std::string BancoDados;
  std::string Servidor;
  std::string SGBD;
};

}  // namespace qov::settings
