#pragma once
// A financed project: eight criteria (changed through the objects their getters return), a
// production system and two units of measure, and the 14-digit project code cut into and built
// from the eight parts:
//
//   position  1    2    3-4  5-8  9-11  12   13    14
//   part      Atv  Fin  Mod  Prd  Vrd   Cns  Cesta Zon

#include <array>
#include <memory>
#include <string>

#include "fillin/model/Criterio.h"
#include "fillin/model/SistemaProducao.h"
#include "fillin/model/UnidadeMedida.h"

namespace qov::fillin {

class Empreendimento {
 public:
  using CriterioPtr = std::shared_ptr<Criterio>;

  Empreendimento();

  // A code of exactly 14 characters sets the eight parts' codes (unchecked); any other length
  // changes nothing. Descriptions stay as they were.
  void setCodigo(const std::string& astrCod);
  // The parts' codes in code order, a part not chosen ("-1") contributing nothing.
  std::string Codigo() const;
  // The parts' descriptions in code order, a part not chosen contributing "0".
  std::string ToString() const;
  // Finalidade, Atividade, Modalidade, Produto and Zoneamento need a code of 1 or more;
  // Variedade, CestaSafras and Consorcio one of 0 or more. ComError 13 for a code that is not a
  // number.
  bool IsValido() const;

  const CriterioPtr& Finalidade() const { return finalidade_; }
  const CriterioPtr& Atividade() const { return atividade_; }
  const CriterioPtr& Modalidade() const { return modalidade_; }
  const CriterioPtr& Produto() const { return produto_; }
  const CriterioPtr& Variedade() const { return variedade_; }
  const CriterioPtr& CestaSafras() const { return cestaSafras_; }
  const CriterioPtr& Zoneamento() const { return zoneamento_; }
  const CriterioPtr& Consorcio() const { return consorcio_; }

  const std::shared_ptr<fillin::SistemaProducao>& SistemaProducao() const {
    return sistemaProducao_;
  }
  void SetSistemaProducao(std::shared_ptr<fillin::SistemaProducao> value) {
    sistemaProducao_ = std::move(value);
  }
  const std::shared_ptr<fillin::UnidadeMedida>& UnidadeMedida() const { return unidadeMedida_; }
  void SetUnidadeMedida(std::shared_ptr<fillin::UnidadeMedida> value) {
    unidadeMedida_ = std::move(value);
  }
  const std::shared_ptr<fillin::UnidadeMedida>& UnidadeMedidaPrevisao() const {
    return unidadeMedidaPrevisao_;
  }
  void SetUnidadeMedidaPrevisao(std::shared_ptr<fillin::UnidadeMedida> value) {
    unidadeMedidaPrevisao_ = std::move(value);
  }

 private:
  // The parts in the order they stand in the code.
  std::array<const Criterio*, 8> CodeOrder() const;

  CriterioPtr finalidade_;
  CriterioPtr atividade_;
  CriterioPtr modalidade_;
  CriterioPtr produto_;
  CriterioPtr variedade_;
  CriterioPtr cestaSafras_;
  CriterioPtr zoneamento_;
  CriterioPtr consorcio_;
  std::shared_ptr<fillin::SistemaProducao> sistemaProducao_;
  std::shared_ptr<fillin::UnidadeMedida> unidadeMedida_;
  std::shared_ptr<fillin::UnidadeMedida> unidadeMedidaPrevisao_;
};

}  // namespace qov::fillin
