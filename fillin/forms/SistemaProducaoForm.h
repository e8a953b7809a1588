#pragma once
// The production-system form: the project's code, six lists of types, "Voltar para o
// Empreendimento" and "Salvar" (usable once every list has a choice). The choices live in
// EscolhaSistemaProducao and the production-system controller; this window mirrors them.

#include <QDialog>
#include <array>

#include "fillin/forms/EscolhaSistemaProducao.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace qov::fillin {

class SistemaProducaoForm : public QDialog {
 public:
  explicit SistemaProducaoForm(QWidget* parent = nullptr);

  // Fills the lists for the project and selects the preset's parts (nothing for none).
  void Inicializar(const std::string& astrCodEmpreendimento,
                   const std::shared_ptr<SistemaProducao>& astrSistemaProducao = nullptr);
  bool IsPreenchido() const { return escolha_.IsPreenchido(); }
  bool IsSeAplica() const { return escolha_.IsSeAplica(); }

  QComboBox* Lista(std::size_t parte) const { return listas_.at(parte); }
  QPushButton* Salvar() const { return btSalvar_; }
  QPushButton* Voltar() const { return btVoltar_; }

  // Closing the window any other way than by "Salvar" (its close box, Escape) goes back as
  // "Voltar" does, so that no half-chosen production system reaches the project.
  void reject() override;

 private:
  void Sincronizar();
  void Escolhido(std::size_t parte, int indice);

  EscolhaSistemaProducao escolha_;
  QLabel* lbCodigoEmpreendimento_ = nullptr;
  std::array<QComboBox*, 6> listas_{};
  QPushButton* btSalvar_ = nullptr;
  QPushButton* btVoltar_ = nullptr;
};

}  // namespace qov::fillin
