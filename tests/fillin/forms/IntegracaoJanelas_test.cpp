#include "fillin/forms/IntegracaoJanelas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <vector>

#include "fillin/com/ObjetosClasses.h"
#include "fillin/data/Singletons.h"
#include "fillin/forms/EmpreendimentoForm.h"
#include "fillin/forms/Janelas.h"
#include "fillin/forms/PesquisaProdutoForm.h"
#include "fillin/forms/SistemaProducaoForm.h"
#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using platform::Variant;
using Passo = std::function<void(QDialog&)>;

// The windows run on the test's own (main) thread: the component's state starts afresh here.
class JanelasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GarantirAplicacao();
    EstadoComponente() = EstadoSingletons{};
    const auto csv = testing::PastaAmostras() / "csv";
    pasta_.WriteAppConfig((csv / "Empreendimento.csv").string() + "\r\n" + csv.string() + "\r\n");
    DefinirExibicaoModal([this](QDialog& janela) {
      janela.setResult(QDialog::Rejected);
      janela.show();
      QApplication::processEvents();
      if (passo_ >= passos_.size()) {
        ADD_FAILURE() << "an unexpected window: " << janela.objectName().toStdString();
        return static_cast<int>(QDialog::Rejected);
      }
      passos_[passo_++](janela);
      janela.hide();
      return janela.result();
    });
  }
  void TearDown() override {
    DefinirExibicaoModal(nullptr);
    EstadoComponente() = EstadoSingletons{};
  }

  // Picks an entry as the user does, with the arrow key, until the list shows it.
  static void Escolher(QComboBox* lista, const QString& texto) {
    lista->setFocus();
    for (int i = 0; i <= lista->count() && lista->currentText() != texto; ++i) {
      QTest::keyClick(lista, Qt::Key_Down);
    }
    ASSERT_EQ(lista->currentText(), texto);
  }
  static void Foto(QWidget& janela, const char* nome) {
    QDir().mkpath(QOV_BUILD_DIR "/screenshots");
    const QImage foto = janela.grab().toImage();
    EXPECT_FALSE(foto.isNull());
    foto.save(QString(QOV_BUILD_DIR "/screenshots/") + nome);
  }
  template <class Janela>
  static Janela& Como(QDialog& janela) {
    auto* certa = dynamic_cast<Janela*>(&janela);
    if (!certa) throw std::runtime_error("another window: " + janela.objectName().toStdString());
    return *certa;
  }

  testing::ComponentFolder pasta_;
  testing::MessageRecorder mensagens_;
  std::vector<Passo> passos_;
  std::size_t passo_ = 0;
};

TEST_F(JanelasTest, Show_PickBackSearchAndSave_TheHostReadsTheChosenCodes) {
  passos_ = {
      [&](QDialog& janela) {
        auto& projeto = Como<EmpreendimentoForm>(janela);
        EXPECT_TRUE(projeto.windowTitle().startsWith("Selecionar empreendimento Vers"));
        // Investimento holds one line of lone items down to the last level.
        Escolher(projeto.Lista(kFinalidade), "INVESTIMENTO");
        EXPECT_EQ(projeto.CodigoEmpreendimento()->text(), "22030101000001");
        EXPECT_EQ(projeto.CaixaCodigo(kProduto)->text(), "0101");
        Foto(projeto, "fillin_project_form.png");
        QTest::mouseClick(projeto.Continuar(), Qt::LeftButton);
      },
      [&](QDialog& janela) {
        auto& sistema = Como<SistemaProducaoForm>(janela);
        EXPECT_TRUE(sistema.IsSeAplica());
        EXPECT_FALSE(sistema.Salvar()->isEnabled());
        QTest::mouseClick(sistema.Voltar(), Qt::LeftButton);
      },
      // The search opens inside this step, as the fourth window.
      [&](QDialog& janela) {
        // Back on the project form, with the chosen project kept.
        auto& projeto = Como<EmpreendimentoForm>(janela);
        EXPECT_EQ(projeto.CodigoEmpreendimento()->text(), "22030101000001");
        EXPECT_EQ(projeto.Lista(kFinalidade)->currentText(), "INVESTIMENTO");
        QTest::mouseClick(projeto.Buscar(), Qt::LeftButton);
        EXPECT_EQ(projeto.CodigoEmpreendimento()->text(), "11010002001011");
        EXPECT_EQ(projeto.Lista(kProduto)->currentText(), "MILHO, GR\xC3\x83O");
        QTest::mouseClick(projeto.Continuar(), Qt::LeftButton);
      },
      [&](QDialog& janela) {
        auto& pesquisa = Como<PesquisaProdutoForm>(janela);
        EXPECT_EQ(pesquisa.windowTitle(), kTituloPesquisa);
        QTest::keyClicks(pesquisa.CaixaPesquisa(), "milho:");  // the colon runs the search
        EXPECT_EQ(pesquisa.CaixaPesquisa()->text(), "milho");
        QTableWidget* grade = pesquisa.Grade();
        ASSERT_EQ(grade->rowCount(), 2);
        EXPECT_TRUE(grade->isColumnHidden(static_cast<int>(kColunaOculta)));
        Foto(pesquisa, "fillin_product_search.png");
        int linha = 0;
        while (linha < grade->rowCount() && grade->item(linha, 0)->text() != "11010002001011") {
          ++linha;
        }
        ASSERT_LT(linha, grade->rowCount());
        grade->setCurrentCell(linha, 0);
        QTest::keyClick(grade, Qt::Key_Return);
      },
      [&](QDialog& janela) {
        auto& sistema = Como<SistemaProducaoForm>(janela);
        Escolher(sistema.Lista(2), "GR\xC3\x83O");
        Escolher(sistema.Lista(3), "SEQUEIRO");
        EXPECT_FALSE(sistema.Salvar()->isEnabled());
        Escolher(sistema.Lista(4), "PLANTIO DIRETO");
        EXPECT_TRUE(sistema.Salvar()->isEnabled());
        Foto(sistema, "fillin_production_system_form.png");
        QTest::mouseClick(sistema.Salvar(), Qt::LeftButton);
      },
  };

  auto integracao = std::make_shared<IntegracaoObjeto>();
  integracao->Call("CarregarFormulario", {Variant("")});
  integracao->Call("Show");
  EXPECT_EQ(passo_, passos_.size());
  const auto projeto = integracao->Call("ObterEmpreendimento").ToObject();
  ASSERT_TRUE(projeto);
  EXPECT_EQ(projeto->Get("Codigo").ToString(), "11010002001011");
  EXPECT_EQ(projeto->Get("SistemaProducao").ToObject()->Call("Codigo").ToString(), "101010101");
  EXPECT_TRUE(mensagens_.shown.empty());
}

TEST_F(JanelasTest, ContinuarUnfilledAsksFirstAndYesLeavesWithoutAProject) {
  passos_ = {[&](QDialog& janela) {
    auto& projeto = Como<EmpreendimentoForm>(janela);
    Escolher(projeto.Lista(kFinalidade), "CUSTEIO");  // two activities: the cascade waits
    QTest::mouseClick(projeto.Continuar(), Qt::LeftButton);
    EXPECT_TRUE(projeto.isVisible());  // "No": the form stays
    EXPECT_EQ(getControleEmpr()->ObterEmpreendimento()->Codigo(), "");
    mensagens_.respostaSim = true;
    QTest::mouseClick(projeto.Continuar(), Qt::LeftButton);
  }};
  auto integracao = std::make_shared<IntegracaoObjeto>();
  integracao->Call("CarregarFormulario", {Variant("")});
  integracao->Call("Show");
  EXPECT_EQ(passo_, passos_.size());
  EXPECT_EQ(integracao->Call("ObterEmpreendimento").ToObject(), nullptr);
  ASSERT_EQ(mensagens_.shown.size(), 2u);
  EXPECT_EQ(mensagens_.shown[1].texto, kPerguntaSair);
  EXPECT_TRUE(mensagens_.shown[1].simNao);
  EXPECT_EQ(mensagens_.shown[0].texto, kPerguntaSair);
}

TEST_F(JanelasTest, TheProductionSystemFormsCloseBoxGoesBackWithoutAHalfChoice) {
  passos_ = {
      [&](QDialog& janela) {
        auto& projeto = Como<EmpreendimentoForm>(janela);
        Escolher(projeto.Lista(kFinalidade), "INVESTIMENTO");
        QTest::mouseClick(projeto.Continuar(), Qt::LeftButton);
      },
      [&](QDialog& janela) {
        auto& sistema = Como<SistemaProducaoForm>(janela);
        Escolher(sistema.Lista(5), "ENGORDA");
        sistema.close();  // its close box
      },
      [&](QDialog& janela) {
        auto& projeto = Como<EmpreendimentoForm>(janela);
        EXPECT_EQ(getControleEmpr()->ObterEmpreendimento()->SistemaProducao(), nullptr);
        QTest::mouseClick(projeto.Cancelar(), Qt::LeftButton);
      },
  };
  auto integracao = std::make_shared<IntegracaoObjeto>();
  integracao->Call("CarregarFormulario", {Variant("")});
  integracao->Call("Show");
  EXPECT_EQ(passo_, passos_.size());
  EXPECT_EQ(integracao->Call("ObterEmpreendimento").ToObject(), nullptr);
}

TEST_F(JanelasTest, GoingBackKeepsTheHostsServerForTheDatabase) {
  pasta_.WriteAppConfig("");
  DefinirConectorBanco(
      std::make_shared<ConectorDireto>(testing::BancosAmostra::Instancia().Sqlite()));
  passos_ = {
      [&](QDialog& janela) {
        auto& projeto = Como<EmpreendimentoForm>(janela);
        Escolher(projeto.Lista(kFinalidade), "INVESTIMENTO");
        QTest::mouseClick(projeto.Continuar(), Qt::LeftButton);
      },
      [&](QDialog& janela) {
        QTest::mouseClick(Como<SistemaProducaoForm>(janela).Voltar(), Qt::LeftButton);
      },
      [&](QDialog& janela) {
        EXPECT_EQ(EstadoComponente().servidor, "SRV01");
        QTest::mouseClick(Como<EmpreendimentoForm>(janela).Cancelar(), Qt::LeftButton);
      },
  };
  auto integracao = std::make_shared<IntegracaoObjeto>();
  integracao->Call("CarregarFormulario", {Variant(""), Variant(""), Variant(""), Variant("SRV01")});
  integracao->Call("Show");
  DefinirConectorBanco(nullptr);
  EXPECT_EQ(passo_, passos_.size());
  EXPECT_TRUE(EstadoComponente().bancoDados);
}

}  // namespace
}  // namespace qov::fillin
