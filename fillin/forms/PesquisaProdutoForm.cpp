#include "fillin/forms/PesquisaProdutoForm.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "fillin/data/Mensagens.h"
#include "fillin/forms/Janelas.h"

namespace qov::fillin {
namespace {

// The character code a key press brings, as the search box's rule counts it: its Latin-1 code,
// 63 ("?") for a character beyond; none for a key that types no character (Delete and Tab among
// them: they edit and move, as they always do).
std::optional<std::int32_t> CodigoDaTecla(const QKeyEvent& tecla) {
  const QString texto = tecla.text();
  if (texto.isEmpty() || tecla.key() == Qt::Key_Delete || tecla.key() == Qt::Key_Tab ||
      tecla.key() == Qt::Key_Backtab) {
    return std::nullopt;
  }
  const char32_t c = texto.at(0).unicode();
  return c <= 0xFF ? static_cast<std::int32_t>(c) : 63;
}

// The room the window's screen gives it.
QRect Tela(const QWidget& janela) {
  const QScreen* tela = janela.screen() ? janela.screen() : QGuiApplication::primaryScreen();
  return tela ? tela->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

PesquisaProdutoForm::PesquisaProdutoForm(PesquisaProduto& pesquisa, QWidget* parent)
    : QDialog(parent), pesquisa_(pesquisa) {
  setObjectName("PesquisaProdutoForm");
  setWindowTitle(kTituloPesquisa);
  auto* Frame1 = new QGroupBox("Pesquisa por Produto/Variedade");
  TXT_PES_ = new QLineEdit;
  TXT_PES_->setObjectName("TXT_PES");
  BTN_PES_ = new QPushButton("&Buscar");
  BTN_PES_->setObjectName("BTN_PES");
  BTN_EXT_ = new QPushButton("&Fechar");
  BTN_EXT_->setObjectName("BTN_EXT");
  auto* caixa = new QHBoxLayout(Frame1);
  caixa->addWidget(TXT_PES_);
  caixa->addWidget(BTN_PES_);
  caixa->addWidget(BTN_EXT_);

  CTN_CLI_ = new QTableWidget(0, static_cast<int>(kCabecalhosGrade.size()));
  CTN_CLI_->setObjectName("CTN_CLI");
  QStringList cabecalhos;
  for (const char* cabecalho : kCabecalhosGrade) cabecalhos << QString::fromUtf8(cabecalho);
  CTN_CLI_->setHorizontalHeaderLabels(cabecalhos);
  CTN_CLI_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  CTN_CLI_->setSelectionBehavior(QAbstractItemView::SelectRows);
  CTN_CLI_->setMinimumSize(900, 260);
  // A value is shown on one line: "Não zoneado" is one word for the reader.
  CTN_CLI_->setWordWrap(false);

  auto* tudo = new QVBoxLayout(this);
  tudo->addWidget(Frame1);
  tudo->addWidget(CTN_CLI_);

  TXT_PES_->installEventFilter(this);
  CTN_CLI_->installEventFilter(this);
  connect(BTN_PES_, &QPushButton::clicked, this, [this] { BTN_PES_Click(); });
  connect(BTN_EXT_, &QPushButton::clicked, this, [this] { reject(); });
  connect(CTN_CLI_, &QTableWidget::cellDoubleClicked, this,
          [this](int linha, int) { EscolherLinha(linha); });
  SemBotaoPadrao(*this);
}

void PesquisaProdutoForm::showEvent(QShowEvent* evento) {
  QDialog::showEvent(evento);
  TXT_PES_->setFocus();
  CTN_CLI_->setColumnHidden(static_cast<int>(kColunaOculta), true);
  // The headers are whole before the first search too.
  AjustarColunas();
}

bool PesquisaProdutoForm::eventFilter(QObject* objeto, QEvent* evento) {
  if (evento->type() != QEvent::KeyPress) return QDialog::eventFilter(objeto, evento);
  const auto& tecla = static_cast<const QKeyEvent&>(*evento);
  if (objeto == TXT_PES_) {
    const auto codigo = CodigoDaTecla(tecla);
    if (codigo && TeclaExecutaPesquisa(*codigo)) {
      BTN_PES_Click();
      return true;  // the key is dropped
    }
  } else if (objeto == CTN_CLI_ &&
             (tecla.key() == Qt::Key_Return || tecla.key() == Qt::Key_Enter)) {
    if (CTN_CLI_->rowCount() > 0) EscolherLinha(std::max(CTN_CLI_->currentRow(), 0));
    return true;
  }
  return QDialog::eventFilter(objeto, evento);
}

void PesquisaProdutoForm::BTN_PES_Click() {
  try {
    const ResultadoPesquisa resultado = pesquisa_.Pesquisar(TXT_PES_->text().toStdString());
    if (resultado == ResultadoPesquisa::DadoInvalido) {
      QApplication::beep();
      MostrarMensagem(Mensagem{kTituloPesquisa, kDadoInvalido, IconeMensagem::Informacao});
      return;
    }
    CTN_CLI_->setRowCount(0);
    if (resultado == ResultadoPesquisa::NadaEncontrado) {
      MostrarMensagem(kNadaEncontrado);
      return;
    }
    const auto& linhas = pesquisa_.Linhas();
    CTN_CLI_->setRowCount(static_cast<int>(linhas.size()));
    // A width in characters, measured as that many digits of the grid's font.
    const QFontMetrics metricas = CTN_CLI_->fontMetrics();
    const auto largura = [&](std::size_t caracteres) {
      return metricas.horizontalAdvance(QString(static_cast<int>(caracteres), QChar('0'))) + 16;
    };
    for (std::size_t r = 0; r < linhas.size(); ++r) {
      for (std::size_t c = 0; c < linhas[r].celulas.size(); ++c) {
        CTN_CLI_->setItem(static_cast<int>(r), static_cast<int>(c),
                          new QTableWidgetItem(QString::fromStdString(linhas[r].celulas[c])));
        // Each row sets the widths again: the last row's values decide.
        CTN_CLI_->setColumnWidth(static_cast<int>(c), largura(linhas[r].larguras[c]));
      }
    }
    CTN_CLI_->setColumnHidden(static_cast<int>(kColunaOculta), true);
    AjustarColunas();
    if (!linhas.empty()) CTN_CLI_->setCurrentCell(0, 0);
  } catch (...) {
    MostrarErroDoTratador();
    return;
  }
  CTN_CLI_->setFocus();
  CTN_CLI_->setToolTip(QString::fromUtf8(kDicaGrade));
}

void PesquisaProdutoForm::AjustarColunas() {
  // A width in characters of the last row clips a longer header or an earlier row's longer
  // value: each column is at least as wide as its header and every value in it, and the grid
  // grows so that the last column is seen whole.
  int total = CTN_CLI_->verticalHeader()->isVisible() ? CTN_CLI_->verticalHeader()->width() : 0;
  for (int coluna = 0; coluna < CTN_CLI_->columnCount(); ++coluna) {
    if (CTN_CLI_->isColumnHidden(coluna)) continue;
    const int minima = CTN_CLI_->columnWidth(coluna);
    CTN_CLI_->resizeColumnToContents(coluna);
    CTN_CLI_->setColumnWidth(coluna, std::max(minima, CTN_CLI_->columnWidth(coluna)));
    total += CTN_CLI_->columnWidth(coluna);
  }
  total += 2 * CTN_CLI_->frameWidth() + CTN_CLI_->verticalScrollBar()->sizeHint().width();
  // What the window and its frame take around the grid.
  const QRect tela = Tela(*this);
  const int emVolta = frameGeometry().width() - CTN_CLI_->width();
  const int maxima = std::max(0, tela.width() - emVolta);
  const int largura = std::min(total, maxima);
  if (largura != CTN_CLI_->minimumWidth() &&
      (largura > CTN_CLI_->width() || CTN_CLI_->minimumWidth() > maxima)) {
    CTN_CLI_->setMinimumWidth(largura);
    adjustSize();
  }
  QRect quadro = frameGeometry();
  if (quadro.right() > tela.right()) quadro.moveRight(tela.right());
  if (quadro.bottom() > tela.bottom()) quadro.moveBottom(tela.bottom());
  if (quadro.left() < tela.left()) quadro.moveLeft(tela.left());
  if (quadro.top() < tela.top()) quadro.moveTop(tela.top());
  if (quadro.topLeft() != frameGeometry().topLeft()) move(quadro.topLeft());
}

void PesquisaProdutoForm::EscolherLinha(int linha) {
  try {
    if (pesquisa_.Escolher(static_cast<std::size_t>(linha) + 1)) accept();
  } catch (...) {
    MostrarErroDoTratador();
  }
}

}  // namespace qov::fillin
