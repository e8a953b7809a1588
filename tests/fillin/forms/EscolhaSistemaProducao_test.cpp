#include "fillin/forms/EscolhaSistemaProducao.h"

#include <gtest/gtest.h>

#include "fillin/control/ControleEmpr.h"
#include "fillin/control/ControleSisProd.h"
#include "fillin/control/EmpreendimentoFormDados.h"
#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;

class EscolhaSistemaFontes : public FonteTest {};

TEST_P(EscolhaSistemaFontes, LoneTypesAreChosenAtOnceAndSalvarWaitsForTheRest) {
  NaFonte([&] {
    getControleEmpr();  // the first controller decides the data source, as the forms find it
    {
      // Every list of this project holds one type: all chosen, nothing to ask.
      EscolhaSistemaProducao escolha;
      escolha.Inicializar("21040201000001", nullptr);
      EXPECT_EQ(escolha.Rotulo(), "<21040201000001>");
      EXPECT_TRUE(escolha.IsPreenchido());
      EXPECT_FALSE(escolha.IsSeAplica());
      EXPECT_TRUE(escolha.SalvarHabilitado());
      EXPECT_EQ(getControleSisProd()->ObterSistemaProducao()->Codigo(), "200011001");
      EXPECT_EQ(getControleSisProd()->ObterSistemaProducao()->TipoAgricultura()->Descricao(),
                "PECU\xC3\x81RIA");
    }
    // The same controller keeps its production system; new picks overwrite its parts.
    const auto anterior = getControleSisProd()->ObterSistemaProducao();
    EscolhaSistemaProducao escolha;
    escolha.Inicializar("22030101000001", nullptr);
    EXPECT_EQ(getControleSisProd()->ObterSistemaProducao(), anterior);
    EXPECT_TRUE(escolha.IsSeAplica());
    EXPECT_FALSE(escolha.IsPreenchido());
    EXPECT_FALSE(escolha.SalvarHabilitado());
    EXPECT_EQ(escolha.Lista(5).itens.size(), 2u);  // Cria, Engorda
    escolha.Escolher(1, 0);
    escolha.Escolher(5, 1);
    EXPECT_TRUE(escolha.SalvarHabilitado());
    EXPECT_EQ(anterior->FaseCicloProducao()->Codigo(), "4");
    EXPECT_EQ(anterior->FaseCicloProducao()->Descricao(), "ENGORDA");

    // "Salvar" hands that very object to the chosen project; "Voltar" drops it.
    getControleEmpr()->InformarEmpreendimento("22030101000001");
    escolha.Salvar();
    EXPECT_EQ(getControleEmpr()->ObterEmpreendimento()->SistemaProducao(), anterior);
    escolha.Voltar();
    EXPECT_EQ(getControleSisProd()->ObterSistemaProducao(), nullptr);
  });
}

TEST_P(EscolhaSistemaFontes, APresetSelectsItsPartsByNumber) {
  NaFonte([&] {
    getControleEmpr();  // the first controller decides the data source, as the forms find it
    EscolhaSistemaProducao escolha;
    // Semente (2), irrigated by sprinkler (02), conventional (02).
    escolha.Inicializar("11010002001011", SistemaProducaoDoCodigo("102020201"));
    EXPECT_EQ(escolha.Lista(2).Texto(), "SEMENTE");
    EXPECT_EQ(escolha.Lista(3).Texto(), "IRRIGADO POR ASPERS\xC3\x83O");
    const auto sistema = getControleSisProd()->ObterSistemaProducao();
    EXPECT_EQ(sistema->TipoIrrigacao()->Codigo(), "2");  // the entry's number, no zeros
    EXPECT_EQ(sistema->Codigo(), "102020201");
    EXPECT_TRUE(escolha.IsPreenchido());

    // A preset part that is no number stops the initialisation with 13.
    EscolhaSistemaProducao outra;
    auto errado = SistemaProducaoDoCodigo("1020202x1");
    errado->FaseCicloProducao()->SetCodigo("x1");
    EXPECT_EQ(testing::NumeroDoErro([&] { outra.Inicializar("11010002001011", errado); }),
              platform::kErrTypeMismatch);
  });
}

QOV_FONTES_DE_DADOS(EscolhaSistemaFontes);

}  // namespace
}  // namespace qov::fillin
