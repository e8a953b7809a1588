#pragma once
// A unit of measure: description, abbreviation, type code and the forecast text kept with it.

#include <string>

namespace qov::fillin {

class UnidadeMedida {
 public:
  const std::string& Descricao() const { return descricao_; }
  void SetDescricao(const std::string& descricao) { descricao_ = descricao; }
  const std::string& Sigla() const { return sigla_; }
  void SetSigla(const std::string& sigla) { sigla_ = sigla; }
  const std::string& Tipo() const { return tipo_; }
  void SetTipo(const std::string& tipo) { tipo_ = tipo; }
  const std::string& Previsao() const { return previsao_; }
  void SetPrevisao(const std::string& previsao) { previsao_ = previsao; }

 private:
  std::string descricao_;
  std::string sigla_;
  std::string tipo_;
  std::string previsao_;
};

}  // namespace qov::fillin
