#pragma once
// One node of the project classification tree: its level, the parent chains it occurs under
// (joined with "|"), its code within the level and the name shown to the user.

#include <cstdint>
#include <string>

namespace qov::fillin {

class ItemEmpr {
 public:
  std::int16_t Grupo() const { return grupo_; }
  void SetGrupo(std::int16_t grupo) { grupo_ = grupo; }
  const std::string& Pai() const { return pai_; }
  void SetPai(std::string pai) { pai_ = std::move(pai); }
  std::int16_t Codigo() const { return codigo_; }
  void SetCodigo(std::int16_t codigo) { codigo_ = codigo; }
  const std::string& Nome() const { return nome_; }
  void SetNome(std::string nome) { nome_ = std::move(nome); }

 private:
  std::int16_t grupo_ = 0;
  std::string pai_;
  std::int16_t codigo_ = 0;
  std::string nome_;
};

}  // namespace qov::fillin
