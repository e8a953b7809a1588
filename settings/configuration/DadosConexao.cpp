#include "settings/configuration/DadosConexao.h"

namespace qov::settings {

DadosConexao::DadosConexao() {
  const std::pair<const char*, std::string DadosConexao::*> properties[] = {
      {"Senha", &DadosConexao::Senha},
      {"Usuario", &DadosConexao::Usuario},
      {"BancoDados", &DadosConexao::BancoDados},
      {"Servidor", &DadosConexao::Servidor},
      {"SGBD", &DadosConexao::SGBD},
  };
  for (const auto& property : properties) {
    // Plain copies: structured bindings cannot be captured by every supported compiler.
    const auto member = property.second;
    const char* name = property.first;
    PropertyGet(name, [this, member] { return platform::Variant(this->*member); });
    PropertyPut(name, [this, member](const platform::Variant& v) { this->*member = v.ToString(); });
  }
  Interface(kInterface, {"Senha", "Usuario", "BancoDados", "Servidor", "SGBD"});
}

}  // namespace qov::settings
