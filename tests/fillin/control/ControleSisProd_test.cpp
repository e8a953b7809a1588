#include "fillin/control/ControleSisProd.h"

#include <gtest/gtest.h>

#include "platform/text/text.h"
#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;

class ControleSisProdFontes : public FonteTest {};

TEST_P(ControleSisProdFontes, HoldsTheProductionSystemByReference) {
  NaFonte([&] {
    const auto controle = getControleSisProd();
    EXPECT_EQ(getControleSisProd(), controle);
    const auto sistema = controle->ObterSistemaProducao();
    ASSERT_TRUE(sistema);
    EXPECT_EQ(sistema->TipoCultivo()->Codigo(), "-1");
    sistema->TipoCultivo()->SetCodigo("02");
    EXPECT_EQ(controle->ObterSistemaProducao()->TipoCultivo()->Codigo(), "02");
    controle->setSistemaProducao(nullptr);
    EXPECT_EQ(controle->ObterSistemaProducao(), nullptr);
  });
}

TEST_P(ControleSisProdFontes, ListsTheTypesOfTheModeInForce) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    ControleSisProd controle;
    EXPECT_EQ(testing::Linhas(*controle.ObterTiposIrrigacao("11010002001011")).size(), 2u);
    EXPECT_EQ(testing::Linhas(*controle.ObterFasesCiclosProducao("", "04")),
              std::vector<std::string>{"04|Engorda"});
    EXPECT_EQ(controle.ObterTiposAgricultura()->RecordCount(), 2);
  });
}

QOV_FONTES_DE_DADOS(ControleSisProdFontes);

TEST(ControleSisProd, TheFlagAtTheCallDecidesTheSource) {
  testing::ComponentFolder pasta;
  const auto csv = testing::PastaAmostras() / "csv";
  pasta.WriteAppConfig((csv / "Empreendimento.csv").string() + "\r\n" + csv.string() + "\r\n");
  DefinirConectorBanco(
      std::make_shared<ConectorDireto>(testing::BancosAmostra::Instancia().Sqlite()));
  testing::OnFreshThread([&] {
    ControleSisProd controle;
    const auto primeiraColuna = [&] {
      return platform::AsciiUpper(controle.ObterTiposCultivo()->GetFields()[0].Name());
    };
    EXPECT_EQ(primeiraColuna(), "#CODIGO");
    EstadoComponente().bancoDados = true;
    EXPECT_EQ(primeiraColuna(), "CD_CUL");
    EstadoComponente().bancoDados = false;
    EXPECT_EQ(primeiraColuna(), "#CODIGO");
  });
  DefinirConectorBanco(nullptr);
}

}  // namespace
}  // namespace qov::fillin
