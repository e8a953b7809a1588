#pragma once
// The product search form: a search box (its keys filtered as the search rules say), the
// "&Buscar" and "&Fechar" buttons, and the result grid; a double-click or Enter on a row takes
// that project up and closes the form.

#include <QDialog>

#include "fillin/forms/PesquisaProduto.h"

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qov::fillin {

inline constexpr const char* kTituloPesquisa = "Pesquisa Produto";

class PesquisaProdutoForm : public QDialog {
 public:
  // The search (its fixed names and programme set by the caller) outlives the window.
  explicit PesquisaProdutoForm(PesquisaProduto& pesquisa, QWidget* parent = nullptr);

  QLineEdit* CaixaPesquisa() const { return TXT_PES_; }
  QPushButton* Buscar() const { return BTN_PES_; }
  QPushButton* Fechar() const { return BTN_EXT_; }
  QTableWidget* Grade() const { return CTN_CLI_; }

  // BTN_PES_Click: the search of the box's text, shown in the grid.
  void BTN_PES_Click();

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;
  void showEvent(QShowEvent* evento) override;

 private:
  void EscolherLinha(int linha);  // 0-based grid row
  // Every column as wide as its header and values; the window grows for them up to the screen's
  // room (the grid scrolls beyond it) and stays on the screen.
  void AjustarColunas();

  PesquisaProduto& pesquisa_;
  QLineEdit* TXT_PES_ = nullptr;
  QPushButton* BTN_PES_ = nullptr;
  QPushButton* BTN_EXT_ = nullptr;
  QTableWidget* CTN_CLI_ = nullptr;
};

}  // namespace qov::fillin
