#pragma once
// Units of measure of a project: the unit named in a project row, and the unit its forecast uses.
// Each call reads the source of the current mode: UnidadeMedida.csv and Empreendimento.csv, or
// T736UNIM and T736EREC.

#include <memory>
#include <string>

#include "fillin/model/UnidadeMedida.h"

namespace qov::fillin {

inline constexpr const char* kNenhumDadoEncontrado = "Nenhum dado foi encontrado.";

class DAOUM {
 public:
  // The unit whose description is `astrDescricao`, with Descricao, Sigla and Tipo filled; an
  // empty unit, after the message "Nenhum dado foi encontrado.", when there is none.
  std::shared_ptr<UnidadeMedida> GetUnidadeMedida(const std::string& astrDescricao) const;
  // A new unit whose only filled member is Previsao: the project's forecast unit (its first row).
  // A project without a row raises ADO's no-current-record error (3021).
  std::shared_ptr<UnidadeMedida> GetDescricaoByEmpreendimento(
      const std::string& astrCodEmpreendimento) const;
};

}  // namespace qov::fillin
