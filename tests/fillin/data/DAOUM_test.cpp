#include "fillin/data/DAOUM.h"

#include <gtest/gtest.h>

#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;
using testing::NumeroDoErro;

class DAOUMFontes : public FonteTest {};

TEST_P(DAOUMFontes, FindsAUnitByItsDescription) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    const auto unidade = DAOUM().GetUnidadeMedida("Quilograma");
    EXPECT_EQ(unidade->Descricao(), "Quilograma");
    EXPECT_EQ(unidade->Sigla(), "kg");
    EXPECT_EQ(unidade->Tipo(), "1");
    EXPECT_EQ(unidade->Previsao(), "");
  });
  EXPECT_TRUE(mensagens_.shown.empty());
}

TEST_P(DAOUMFontes, AnUnknownUnitIsReportedAndEmpty) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    for (const char* descricao : {"Litro", "x' OR '1'='1", "%", "*; DROP TABLE T736UNIM"}) {
      const auto unidade = DAOUM().GetUnidadeMedida(descricao);
      EXPECT_EQ(unidade->Descricao() + unidade->Sigla() + unidade->Tipo() + unidade->Previsao(),
                "");
    }
    // The table is still there and whole.
    EXPECT_EQ(DAOUM().GetUnidadeMedida("Hectare")->Sigla(), "ha");
  });
  ASSERT_EQ(mensagens_.shown.size(), 4u);
  EXPECT_EQ(mensagens_.shown[0].texto, "Nenhum dado foi encontrado.");
  EXPECT_EQ(mensagens_.shown[0].titulo, "Quillmere");
}

TEST_P(DAOUMFontes, TheForecastUnitFillsOnlyPrevisao) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    const auto previsao = DAOUM().GetDescricaoByEmpreendimento("11010002001011");
    EXPECT_EQ(previsao->Previsao(), "Hectare");
    EXPECT_EQ(previsao->Descricao() + previsao->Sigla() + previsao->Tipo(), "");
    // A project without a row has no first row to read.
    EXPECT_EQ(NumeroDoErro([] { DAOUM().GetDescricaoByEmpreendimento("99999999999999"); }),
              platform::ado::kAdoErrNoCurrentRecord);
  });
}

QOV_FONTES_DE_DADOS(DAOUMFontes);

}  // namespace
}  // namespace qov::fillin
