#include "fillin/forms/IntegracaoJanelas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fillin/com/ObjetosClasses.h"
#include "fillin/data/Singletons.h"
#include "fillin/forms/EmpreendimentoForm.h"
#include "fillin/forms/Janelas.h"
#include "fillin/forms/PesquisaProduto.h"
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
  // A new Integracao with a new empty project, shown: the steps drive its windows, and all of
  // them must have run.
  std::shared_ptr<IntegracaoObjeto> MostrarNovaSelecao() {
    auto integracao = std::make_shared<IntegracaoObjeto>();
    integracao->Call("CarregarFormulario", {Variant("")});
    integracao->Call("Show");
    EXPECT_EQ(passo_, passos_.size());
    return integracao;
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
  EXPECT_EQ(MostrarNovaSelecao()->Call("ObterEmpreendimento").ToObject(), nullptr);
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
  EXPECT_EQ(MostrarNovaSelecao()->Call("ObterEmpreendimento").ToObject(), nullptr);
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

// Escape and the close box leave the project form as "Cancelar" does: no half-filled project
// goes on to the production-system form or reaches the host.
TEST_F(JanelasTest, EscapeOrTheProjectFormsCloseBoxLeavesWithoutAProject) {
  const struct {
    const char* como;
    std::function<void(EmpreendimentoForm&)> fechar;
  } casos[] = {
      {"Escape", [](EmpreendimentoForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"close box", [](EmpreendimentoForm& f) { f.close(); }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.como);
    passo_ = 0;
    passos_ = {[&](QDialog& janela) {
      auto& projeto = Como<EmpreendimentoForm>(janela);
      Escolher(projeto.Lista(kFinalidade), "CUSTEIO");  // two activities: unfinished
      caso.fechar(projeto);
      EXPECT_FALSE(projeto.isVisible());
    }};  // a production-system form would be an unexpected window
    EXPECT_EQ(MostrarNovaSelecao()->Call("ObterEmpreendimento").ToObject(), nullptr);
  }
}

// Inside one Show every message but the unreachable database's is shown each time it comes.
TEST_F(JanelasTest, ASecondSearchThatFindsNothingOrIsBlankSaysSoAgain) {
  passos_ = {
      [&](QDialog& janela) {
        auto& projeto = Como<EmpreendimentoForm>(janela);
        QTest::mouseClick(projeto.Buscar(), Qt::LeftButton);
        QTest::mouseClick(projeto.Cancelar(), Qt::LeftButton);
      },
      [&](QDialog& janela) {
        auto& pesquisa = Como<PesquisaProdutoForm>(janela);
        for (int vez = 0; vez < 2; ++vez) {
          pesquisa.CaixaPesquisa()->clear();
          QTest::keyClicks(pesquisa.CaixaPesquisa(), "abacaxi roxo:");
        }
        for (int vez = 0; vez < 2; ++vez) {
          pesquisa.CaixaPesquisa()->clear();
          QTest::keyClicks(pesquisa.CaixaPesquisa(), "  :");
        }
        pesquisa.reject();
      },
  };
  MostrarNovaSelecao();
  std::vector<std::string> textos;
  for (const auto& mensagem : mensagens_.shown) textos.push_back(mensagem.texto);
  EXPECT_EQ(textos, (std::vector<std::string>{kNadaEncontrado, kNadaEncontrado, kDadoInvalido,
                                              kDadoInvalido}));
}

// The code boxes show the chosen items' codes; typing there would choose nothing.
TEST_F(JanelasTest, TheCodeBoxesTakeNoTyping) {
  passos_ = {[&](QDialog& janela) {
    auto& projeto = Como<EmpreendimentoForm>(janela);
    Escolher(projeto.Lista(kFinalidade), "INVESTIMENTO");
    for (std::size_t nivel = 0; nivel < 8; ++nivel) {
      QLineEdit* caixa = projeto.CaixaCodigo(nivel);
      const QString antes = caixa->text();
      caixa->setFocus();
      QTest::keyClicks(caixa, "99");
      EXPECT_EQ(caixa->text(), antes) << kNomesNiveis[nivel];
    }
    EXPECT_EQ(projeto.CaixaCodigo(kProduto)->text(), "0101");
    QTest::mouseClick(projeto.Cancelar(), Qt::LeftButton);
  }};
  MostrarNovaSelecao();
}

// A host that checks a project and then shows the selection finds the form loaded as after
// CarregarFormulario: every list filled and the project chosen in them, from files or from the
// database (where the check passes programme groups that name no credit programme).
TEST_F(JanelasTest, IsValidoOrIsValidoProgramaThenShowOpensOnTheCheckedProject) {
  const struct {
    const char* membro;
    bool banco;
    const char* grupos;
    const char* foto;
  } casos[] = {
      {"IsValido", false, "", "fillin_isvalido_then_show.png"},
      {"IsValidoPrograma", false, "0001,0157", "fillin_isvalidoprograma_then_show.png"},
      {"IsValido", true, "", "fillin_isvalido_then_show_database.png"},
      {"IsValidoPrograma", true, "1,157", "fillin_isvalidoprograma_then_show_database.png"},
  };
  const auto csv = testing::PastaAmostras() / "csv";
  const std::string arquivos =
      (csv / "Empreendimento.csv").string() + "\r\n" + csv.string() + "\r\n";
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::string(caso.membro) + (caso.banco ? " (database)" : " (files)"));
    EstadoComponente() = EstadoSingletons{};
    pasta_.WriteAppConfig(caso.banco ? "" : arquivos);
    DefinirConectorBanco(
        caso.banco ? std::make_shared<ConectorDireto>(testing::BancosAmostra::Instancia().Sqlite())
                   : nullptr);
    passo_ = 0;
    passos_ = {[&](QDialog& janela) {
      auto& projeto = Como<EmpreendimentoForm>(janela);
      EXPECT_EQ(projeto.CodigoEmpreendimento()->text(), "11010002001011");
      for (std::size_t nivel = 0; nivel < kNomesNiveis.size(); ++nivel) {
        EXPECT_GT(projeto.Lista(nivel)->count(), 0) << kNomesNiveis[nivel];
        EXPECT_FALSE(projeto.Lista(nivel)->currentText().isEmpty()) << kNomesNiveis[nivel];
      }
      EXPECT_EQ(projeto.Lista(kProduto)->currentText(), "MILHO, GR\xC3\x83O");
      EXPECT_EQ(projeto.CaixaCodigo(kProduto)->text(), "0002");
      Foto(projeto, caso.foto);
      QTest::mouseClick(projeto.Cancelar(), Qt::LeftButton);
    }};
    auto integracao = std::make_shared<IntegracaoObjeto>();
    // The checks answer as before.
    if (std::string(caso.membro) == "IsValido") {
      EXPECT_TRUE(integracao->Call("IsValido", {Variant("11010002001011"), Variant("101010101")})
                      .ToObject());
    } else {
      EXPECT_TRUE(
          integracao->Call("IsValidoPrograma", {Variant("11010002001011"), Variant(caso.grupos)})
              .ToBool());
    }
    integracao->Call("Show");
    EXPECT_EQ(passo_, passos_.size());
    DefinirConectorBanco(nullptr);
  }
  EXPECT_TRUE(mensagens_.shown.empty());
}

// Every column of the found products shows its header and its values whole, on one line, and
// the last column is not cut off.
TEST_F(JanelasTest, TheProductGridShowsEveryHeaderAndValueWhole) {
  passos_ = {
      [&](QDialog& janela) {
        auto& projeto = Como<EmpreendimentoForm>(janela);
        QTest::mouseClick(projeto.Buscar(), Qt::LeftButton);
        QTest::mouseClick(projeto.Cancelar(), Qt::LeftButton);
      },
      [&](QDialog& janela) {
        auto& pesquisa = Como<PesquisaProdutoForm>(janela);
        QTableWidget* grade = pesquisa.Grade();
        // Before any search the headers are whole already.
        for (int coluna = 0; coluna < grade->columnCount(); ++coluna) {
          if (grade->isColumnHidden(coluna)) continue;
          const QString titulo = grade->horizontalHeaderItem(coluna)->text();
          EXPECT_GE(grade->columnWidth(coluna),
                    grade->horizontalHeader()->fontMetrics().horizontalAdvance(titulo))
              << "before the search: " << titulo.toStdString();
        }
        QTest::keyClicks(pesquisa.CaixaPesquisa(), "milho:");
        QApplication::processEvents();
        ASSERT_GT(grade->rowCount(), 0);
        EXPECT_FALSE(grade->wordWrap());
        const QFontMetrics cabecalho = grade->horizontalHeader()->fontMetrics();
        int direita = 0;
        for (int coluna = 0; coluna < grade->columnCount(); ++coluna) {
          if (grade->isColumnHidden(coluna)) continue;
          const QString titulo = grade->horizontalHeaderItem(coluna)->text();
          SCOPED_TRACE(titulo.toStdString());
          EXPECT_GE(grade->columnWidth(coluna), cabecalho.horizontalAdvance(titulo));
          for (int linha = 0; linha < grade->rowCount(); ++linha) {
            const QString valor = grade->item(linha, coluna)->text();
            EXPECT_GE(grade->columnWidth(coluna), grade->fontMetrics().horizontalAdvance(valor))
                << valor.toStdString();
          }
          direita =
              std::max(direita, grade->columnViewportPosition(coluna) + grade->columnWidth(coluna));
        }
        // The window grows for its columns only as far as its screen has room; beyond that the
        // grid scrolls to the last column.
        QApplication::processEvents();
        const QRect tela = pesquisa.screen()->availableGeometry();
        EXPECT_TRUE(tela.contains(pesquisa.frameGeometry()))
            << pesquisa.frameGeometry().width() << "x" << pesquisa.frameGeometry().height()
            << " on " << tela.width() << "x" << tela.height();
        if (direita > grade->viewport()->width()) {
          grade->horizontalScrollBar()->setValue(grade->horizontalScrollBar()->maximum());
          QApplication::processEvents();
        }
        int ultima = grade->columnCount() - 1;
        while (ultima > 0 && grade->isColumnHidden(ultima)) --ultima;
        EXPECT_LE(grade->columnViewportPosition(ultima) + grade->columnWidth(ultima),
                  grade->viewport()->width())
            << "the last column cannot be reached";
        Foto(pesquisa, "fillin_product_search_columns.png");
        grade->horizontalScrollBar()->setValue(0);
        pesquisa.reject();
      },
  };
  MostrarNovaSelecao();
}

}  // namespace
}  // namespace qov::fillin
