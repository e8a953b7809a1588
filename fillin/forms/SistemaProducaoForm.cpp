#include "fillin/forms/SistemaProducaoForm.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "fillin/forms/Janelas.h"

namespace qov::fillin {
namespace {

constexpr std::array<const char*, 6> kRotulos = {
    "Tipo de Agricultura:", "Tipo de Integra\xC3\xA7\xC3\xA3o/Cons\xC3\xB3rcio:",
    "Gr\xC3\xA3o/Semente:", "Tipo de Irriga\xC3\xA7\xC3\xA3o:",
    "Tipo de Cultivo:",     "Fase/Ciclo de Produ\xC3\xA7\xC3\xA3o:"};
constexpr std::array<const char*, 6> kNomesListas = {"cbTipoAgricultura", "cbTipoIntConsorcio",
                                                     "cbGraoSemente",     "cbTipoIrrigacao",
                                                     "cbTipoCultivo",     "cbFaseCicloProd"};
constexpr const char* kTitulo = "Sistema de Produ\xC3\xA7\xC3\xA3o";

QLabel* Negrito(const char* texto, int acrescimo = 0) {
  auto* rotulo = new QLabel(QString::fromUtf8(texto));
  QFont fonte = rotulo->font();
  fonte.setBold(true);
  if (acrescimo) fonte.setPointSize(fonte.pointSize() + acrescimo);
  rotulo->setFont(fonte);
  return rotulo;
}

}  // namespace

SistemaProducaoForm::SistemaProducaoForm(QWidget* parent) : QDialog(parent) {
  setObjectName("SistemaProducaoForm");
  setWindowTitle(QString::fromUtf8(kTitulo));
  lbCodigoEmpreendimento_ = Negrito("");
  lbCodigoEmpreendimento_->setObjectName("lbCodigoEmpreendimento");
  auto* topo = new QHBoxLayout;
  topo->addWidget(Negrito("Empreendimento:"));
  topo->addWidget(lbCodigoEmpreendimento_);
  topo->addStretch();
  auto* Line1 = new QFrame;
  Line1->setFrameShape(QFrame::HLine);

  auto* grade = new QGridLayout;
  for (std::size_t parte = 0; parte < listas_.size(); ++parte) {
    listas_[parte] = new QComboBox;
    listas_[parte]->setObjectName(kNomesListas[parte]);
    listas_[parte]->setMinimumWidth(300);
    grade->addWidget(new QLabel(QString::fromUtf8(kRotulos[parte])), static_cast<int>(parte), 0);
    grade->addWidget(listas_[parte], static_cast<int>(parte), 1);
    connect(listas_[parte], &QComboBox::activated, this,
            [this, parte](int indice) { Escolhido(parte, indice); });
  }

  btVoltar_ = new QPushButton("Voltar para o Empreendimento");
  btVoltar_->setObjectName("btVoltar");
  btSalvar_ = new QPushButton("Salvar");
  btSalvar_->setObjectName("btSalvar");
  QFont negrito = btSalvar_->font();
  negrito.setBold(true);
  btSalvar_->setFont(negrito);
  auto* botoes = new QHBoxLayout;
  botoes->addWidget(btVoltar_);
  botoes->addStretch();
  botoes->addWidget(btSalvar_);

  auto* tudo = new QVBoxLayout(this);
  tudo->addLayout(topo);
  tudo->addWidget(Negrito(kTitulo, 2));
  tudo->addWidget(Line1);
  tudo->addLayout(grade);
  tudo->addLayout(botoes);

  setTabOrder(btSalvar_, btVoltar_);
  QWidget* anterior = btVoltar_;
  for (QComboBox* lista : listas_) {
    setTabOrder(anterior, lista);
    anterior = lista;
  }

  connect(btSalvar_, &QPushButton::clicked, this, [this] {
    try {
      escolha_.Salvar();
      accept();
    } catch (...) {
      MostrarErroDoTratador();
    }
  });
  connect(btVoltar_, &QPushButton::clicked, this, [this] { reject(); });
  SemBotaoPadrao(*this);
  Sincronizar();
}

void SistemaProducaoForm::Inicializar(const std::string& astrCodEmpreendimento,
                                      const std::shared_ptr<SistemaProducao>& astrSistemaProducao) {
  escolha_.Inicializar(astrCodEmpreendimento, astrSistemaProducao);
  Sincronizar();
}

void SistemaProducaoForm::reject() {
  escolha_.Voltar();
  QDialog::reject();
}

void SistemaProducaoForm::Sincronizar() {
  lbCodigoEmpreendimento_->setText(QString::fromStdString(escolha_.Rotulo()));
  for (std::size_t parte = 0; parte < listas_.size(); ++parte) {
    const LinhaNivel& linha = escolha_.Lista(parte);
    const QSignalBlocker bloqueio(listas_[parte]);
    listas_[parte]->clear();
    for (const ItemLista& item : linha.itens) {
      listas_[parte]->addItem(QString::fromStdString(item.texto), item.codigo);
    }
    listas_[parte]->setCurrentIndex(linha.escolhido);
  }
  btSalvar_->setEnabled(escolha_.SalvarHabilitado());
}

void SistemaProducaoForm::Escolhido(std::size_t parte, int indice) {
  try {
    escolha_.Escolher(parte, indice);
  } catch (...) {
    MostrarErroDoTratador();
  }
  Sincronizar();
}

}  // namespace qov::fillin
