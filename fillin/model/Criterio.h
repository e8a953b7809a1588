#pragma once
// One coded criterion of a project or production system. "-1" is the code of a criterion that
// nothing has been chosen for; codes are always text.

#include <cstdint>
#include <string>

namespace qov::fillin {

inline constexpr const char* kCodigoNaoEscolhido = "-1";

class Criterio {
 public:
  const std::string& Codigo() const { return codigo_; }
  void SetCodigo(std::string codigo) { codigo_ = std::move(codigo); }
  const std::string& Descricao() const { return descricao_; }
  void SetDescricao(std::string descricao) { descricao_ = std::move(descricao); }

  // Codigo as a 32-bit whole number, converted as automation converts text: raises ComError 13
  // for text that is not a number (empty text included), 6 when it does not fit.
  std::int32_t CodigoNumerico() const;

 private:
  std::string codigo_ = kCodigoNaoEscolhido;
  std::string descricao_;
};

}  // namespace qov::fillin
