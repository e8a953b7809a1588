#pragma once
// The project form: eight lists from Finalidade to Consorcio with their code boxes, the composed
// project code, the product search and the buttons "Continuar" and "Cancelar". The cascade runs
// in CascataEmpreendimento; this window mirrors its rows and hands the user's picks to it.

#include <QDialog>
#include <array>

#include "fillin/forms/CascataEmpreendimento.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qov::fillin {

inline constexpr const char* kPerguntaSair =
    "Nenhum c\xC3\xB3"
    "digo de empreendimento foi gerado, pois h\xC3\xA1 campos obrigat\xC3\xB3"
    "rios "
    "n\xC3\xA3o preenchidos. Deseja sair do formul\xC3\xA1rio?";

class EmpreendimentoForm : public QDialog {
 public:
  // The cascade (and the form fields behind it) outlives the window.
  explicit EmpreendimentoForm(CascataEmpreendimento& cascata, QWidget* parent = nullptr);

  // Mirrors the cascade's rows (lists filled with their signals blocked).
  void Sincronizar();

  QComboBox* Lista(std::size_t nivel) const { return listas_.at(nivel); }
  QLineEdit* CaixaCodigo(std::size_t nivel) const { return codigos_.at(nivel); }
  QLineEdit* CodigoEmpreendimento() const { return tfCodEmpreendimento_; }
  QPushButton* Continuar() const { return btSalvar_; }
  QPushButton* Cancelar() const { return btCancelar_; }
  QPushButton* Buscar() const { return BTN_PES_; }

  // "Cancelar", Escape and the close box all leave so: the controller is released, and no
  // half-filled project reaches the host or the production-system form.
  void reject() override;

 private:
  void Escolhido(std::size_t nivel, int indice);
  void btSalvar_Click();
  void btCancelar_Click();
  void BTN_PES_Click();
  // Runs a handler; an error ends it with a message instead of crossing the event loop.
  template <class Corpo>
  void Tratar(Corpo&& corpo);

  CascataEmpreendimento& cascata_;
  std::array<QComboBox*, 8> listas_{};
  std::array<QLineEdit*, 8> codigos_{};
  QLineEdit* tfCodEmpreendimento_ = nullptr;
  QPushButton* btSalvar_ = nullptr;
  QPushButton* btCancelar_ = nullptr;
  QPushButton* BTN_PES_ = nullptr;
};

}  // namespace qov::fillin
