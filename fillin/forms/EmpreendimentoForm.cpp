#include "fillin/forms/EmpreendimentoForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "fillin/control/ControleEmpr.h"
#include "fillin/data/Mensagens.h"
#include "fillin/data/Singletons.h"
#include "fillin/forms/Janelas.h"
#include "fillin/forms/PesquisaProdutoForm.h"

namespace qov::fillin {
namespace {

constexpr std::array<const char*, 8> kRotulos = {"Finalidade:", "Atividade:",       "Modalidade:",
                                                 "Produto:",    "Variedade:",       "Cesta",
                                                 "Zoneamento:", "Cons\xC3\xB3rcio:"};

QString Q(const std::string& texto) { return QString::fromStdString(texto); }

}  // namespace

template <class Corpo>
void EmpreendimentoForm::Tratar(Corpo&& corpo) {
  try {
    corpo();
  } catch (...) {
    MostrarErroDoTratador();
  }
  Sincronizar();
}

EmpreendimentoForm::EmpreendimentoForm(CascataEmpreendimento& cascata, QWidget* parent)
    : QDialog(parent), cascata_(cascata) {
  setObjectName("EmpreendimentoForm");
  auto* labTitulo = new QLabel(
      "Busca C\xC3\xB3"
      "digo de Empreendimento ");
  QFont titulo = labTitulo->font();
  titulo.setBold(true);
  titulo.setPointSize(12);
  labTitulo->setFont(titulo);
  BTN_PES_ = new QPushButton("&Buscar");
  BTN_PES_->setObjectName("BTN_PES");
  auto* topo = new QHBoxLayout;
  topo->addWidget(labTitulo);
  topo->addStretch();
  topo->addWidget(BTN_PES_);

  auto* grade = new QGridLayout;
  for (std::size_t nivel = 0; nivel < listas_.size(); ++nivel) {
    auto* rotulo = new QLabel(kRotulos[nivel]);
    QFont fonte = rotulo->font();
    fonte.setPointSizeF(9.75);
    rotulo->setFont(fonte);
    listas_[nivel] = new QComboBox;
    listas_[nivel]->setObjectName(QString("cb") + kNomesNiveis[nivel]);
    listas_[nivel]->setMinimumWidth(320);
    codigos_[nivel] = new QLineEdit;
    codigos_[nivel]->setObjectName(QString("tfCod") + kNomesNiveis[nivel]);
    codigos_[nivel]->setMaximumWidth(70);
    // The code box shows the chosen item's code; typing there would choose nothing.
    codigos_[nivel]->setReadOnly(true);
    const int linha = static_cast<int>(nivel);
    grade->addWidget(rotulo, linha, 0);
    grade->addWidget(listas_[nivel], linha, 1);
    grade->addWidget(codigos_[nivel], linha, 2);
    connect(listas_[nivel], &QComboBox::activated, this,
            [this, nivel](int indice) { Escolhido(nivel, indice); });
  }

  auto* lbCodigo = new QLabel(
      "C\xC3\xB3"
      "digo Empreendimento:");
  tfCodEmpreendimento_ = new QLineEdit;
  tfCodEmpreendimento_->setObjectName("tfCodEmpreendimento");
  tfCodEmpreendimento_->setMaximumWidth(150);
  auto* codigo = new QHBoxLayout;
  codigo->addStretch();
  codigo->addWidget(lbCodigo);
  codigo->addWidget(tfCodEmpreendimento_);

  btSalvar_ = new QPushButton("Continuar");
  btSalvar_->setObjectName("btSalvar");
  QFont negrito = btSalvar_->font();
  negrito.setBold(true);
  btSalvar_->setFont(negrito);
  btCancelar_ = new QPushButton("Cancelar");
  btCancelar_->setObjectName("btCancelar");
  auto* botoes = new QHBoxLayout;
  botoes->addStretch();
  botoes->addWidget(btSalvar_);
  botoes->addWidget(btCancelar_);

  auto* tudo = new QVBoxLayout(this);
  tudo->addLayout(topo);
  tudo->addLayout(grade);
  tudo->addLayout(codigo);
  tudo->addLayout(botoes);

  // The tab order of the form: the lists, the two buttons, then the code boxes and the search.
  QWidget* anterior = listas_[0];
  const auto seguir = [&](QWidget* proximo) {
    setTabOrder(anterior, proximo);
    anterior = proximo;
  };
  for (std::size_t nivel = 1; nivel < listas_.size(); ++nivel) seguir(listas_[nivel]);
  seguir(btSalvar_);
  seguir(btCancelar_);
  for (QLineEdit* caixa : codigos_) seguir(caixa);
  seguir(tfCodEmpreendimento_);
  seguir(BTN_PES_);

  connect(btSalvar_, &QPushButton::clicked, this, [this] { btSalvar_Click(); });
  connect(btCancelar_, &QPushButton::clicked, this, [this] { btCancelar_Click(); });
  connect(BTN_PES_, &QPushButton::clicked, this, [this] { BTN_PES_Click(); });
  SemBotaoPadrao(*this);
  Sincronizar();
}

void EmpreendimentoForm::Sincronizar() {
  for (std::size_t nivel = 0; nivel < listas_.size(); ++nivel) {
    const LinhaNivel& linha = cascata_.Linha(nivel);
    QComboBox* lista = listas_[nivel];
    const QSignalBlocker bloqueio(lista);
    lista->clear();
    for (const ItemLista& item : linha.itens) lista->addItem(Q(item.texto), item.codigo);
    lista->setCurrentIndex(linha.escolhido);
    lista->setEnabled(linha.habilitada);
    codigos_[nivel]->setText(Q(linha.codigo));
  }
  tfCodEmpreendimento_->setText(Q(cascata_.CodigoEmpreendimento()));
}

void EmpreendimentoForm::Escolhido(std::size_t nivel, int indice) {
  Tratar([&] { cascata_.Escolher(nivel, indice); });
}

void EmpreendimentoForm::btSalvar_Click() {
  Tratar([&] {
    if (cascata_.IsPreenchido()) {
      getControleEmpr()->InformarEmpreendimento(tfCodEmpreendimento_->text().toStdString());
      accept();
      return;
    }
    if (!Perguntar(kPerguntaSair)) return;
    resetControleEmpr();
    accept();
  });
}

void EmpreendimentoForm::btCancelar_Click() { reject(); }

void EmpreendimentoForm::reject() {
  try {
    resetControleEmpr();
  } catch (...) {
    MostrarErroDoTratador();
    return;
  }
  QDialog::reject();
}

void EmpreendimentoForm::BTN_PES_Click() {
  Tratar([&] {
    EmpreendimentoFormDados& dados = cascata_.Dados();
    PesquisaProduto pesquisa;
    const auto controle = getControleEmpr();
    if (dados.mintFinalidadeFixa == -1) {
      pesquisa.finalidadeFixada = "-1";
      pesquisa.atividadeFixada = "-1";
    } else {
      const std::string finalidade = std::to_string(dados.mintFinalidadeFixa);
      pesquisa.finalidadeFixada = controle->ObterFinalidade(finalidade);
      if (dados.mintAtividadeFixa != -1) {
        pesquisa.atividadeFixada =
            controle->ObterAtividade(finalidade, std::to_string(dados.mintAtividadeFixa));
      }
    }
    pesquisa.ProgramaCredito(dados.mstrCodPrograma.empty()
                                 ? std::int16_t{999}
                                 : platform::Variant(dados.mstrCodPrograma).ToI2());
    {
      PesquisaProdutoForm janela(pesquisa);
      ExibirModal(janela);
    }
    if (getControleEmpr()->ObterEmpreendimento()) {
      cascata_.CarregarListas();
      cascata_.SelecionarEmpreendimento();
    } else {
      // A new empty project; the host's server name stays, so the database stays the same.
      cascata_.Inicializar("", "", "", EstadoComponente().servidor);
    }
  });
}

}  // namespace qov::fillin
