#pragma once
// The connection data of one settings entry: five texts, each read and write, empty at first.

#include <string>

#include "platform/com/dispatch.h"

namespace qov::settings {

class DadosConexao : public platform::DispatchObject {
 public:
  DadosConexao();

  std::string Senha;
  std::string Usuario;
  std::string BancoDados;
  std::string Servidor;
  std::string SGBD;
};

}  // namespace qov::settings
