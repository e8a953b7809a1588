#include "fillin/forms/PesquisaProduto.h"

#include <gtest/gtest.h>

#include "fillin/control/ControleEmpr.h"
#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;

TEST(PesquisaProduto, TeclaExecutaPesquisa_AllButTheTypedCharacters) {
  for (std::int32_t codigo : {8, 22, 32, 48, 57, 65, 90, 97, 122, 191, 227, 256}) {
    EXPECT_FALSE(TeclaExecutaPesquisa(codigo)) << codigo;
  }
  for (std::int32_t codigo : {13, 27, 9, 58, 63, 64, 91, 96, 123, 190}) {
    EXPECT_TRUE(TeclaExecutaPesquisa(codigo)) << codigo;
  }
}

class PesquisaFontes : public FonteTest {};

TEST_P(PesquisaFontes, ListsValidProjectsAndTakesOneUp) {
  NaFonte([&] {
    getControleEmpr();  // the first controller decides the data source, as the forms find it
    PesquisaProduto pesquisa;
    pesquisa.ProgramaCredito(466);  // group 0157: Custeio Lavoura and Avicultura
    pesquisa.finalidadeFixada = "-1";
    pesquisa.atividadeFixada = "-1";
    EXPECT_EQ(pesquisa.Pesquisar("   "), ResultadoPesquisa::DadoInvalido);
    EXPECT_EQ(pesquisa.Pesquisar("nada disso"), ResultadoPesquisa::NadaEncontrado);
    // Arroz ended in 2015: never listed.
    EXPECT_NE(pesquisa.Pesquisar("arroz"), ResultadoPesquisa::DadoInvalido);
    EXPECT_TRUE(pesquisa.Linhas().empty());

    ASSERT_EQ(pesquisa.Pesquisar("  milho "), ResultadoPesquisa::Linhas);
    const auto& linhas = pesquisa.Linhas();
    ASSERT_EQ(linhas.size(), 2u);
    std::vector<std::string> codigos = {linhas[0].celulas[0], linhas[1].celulas[0]};
    std::sort(codigos.begin(), codigos.end());
    EXPECT_EQ(codigos, (std::vector<std::string>{"11010002001011", "11010002001111"}));
    const LinhaGrade& linha = linhas[0];
    EXPECT_EQ(linha.celulas[4], "Milho, gr\xC3\xA3o");
    EXPECT_EQ(linha.celulas[5], linha.celulas[6]);  // the hidden column repeats the variety
    EXPECT_EQ(linha.larguras[0], 14u);
    EXPECT_EQ(linha.larguras[4], 11u);  // in characters, not bytes

    EXPECT_FALSE(pesquisa.Escolher(0));  // the header row
    ASSERT_TRUE(pesquisa.Escolher(1));
    EXPECT_EQ(getControleEmpr()->ObterEmpreendimento()->Codigo(), linha.celulas[0]);
  });
}

QOV_FONTES_DE_DADOS(PesquisaFontes);

}  // namespace
}  // namespace qov::fillin
