#include "fillin/data/Consultas.h"

#include <gtest/gtest.h>

#include "fillin/data/DAOPM.h"
#include "fillin/data/DAOSP.h"
#include "fillin/data/DAOUM.h"
#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;
using testing::NumeroDoErro;

TEST(Consultas, NumeroSql_BindsWholeNumbersOnly) {
  struct Caso {
    const char* texto;
    std::int64_t valor;
    std::int32_t erro;
  };
  const Caso casos[] = {
      {"11010001001011", 11010001001011, 0},
      {" 0157 ", 157, 0},
      {"-1", -1, 0},
      {"", 0, platform::kErrTypeMismatch},
      {"12 OR 1=1", 0, platform::kErrTypeMismatch},
      {"1;DROP TABLE T736EREC", 0, platform::kErrTypeMismatch},
      {"0x10", 0, platform::kErrTypeMismatch},
      {"99999999999999999999", 0, platform::kErrOverflow},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.texto);
    std::int64_t valor = 0;
    EXPECT_EQ(NumeroDoErro([&] { valor = NumeroSql(caso.texto).ToI8(); }), caso.erro);
    EXPECT_EQ(valor, caso.valor);
  }
}

TEST(Consultas, TheSearchPatternTakesWildcardsAsCharacters) {
  EXPECT_EQ(PadraoContem("milho"), "%milho%");
  EXPECT_EQ(PadraoContem("50%_[a]!"), "%50!%!_![a]!!%");
  EXPECT_EQ(PadraoContem("*'"), "%*'%");
}

TEST(Consultas, NoArgumentIsPartOfAStatementsText) {
  const std::string hostil = "x' OR '1'='1; --";
  const Consulta consultas[] = {
      consultas::UnidadeMedida(hostil),
      consultas::UnidadeMedidaBD(hostil),
      consultas::TipoPorCodigo(ParteSistema::GraoSemente, hostil),
      consultas::FinalidadeByPrograma(hostil),
      consultas::Empreendimento(hostil),
      consultas::ProdutoVariedade(hostil, hostil, hostil, "280", hostil),
  };
  for (const auto& consulta : consultas) {
    SCOPED_TRACE(consulta.sql);
    EXPECT_EQ(consulta.sql.find("OR '1'"), std::string::npos);
    EXPECT_FALSE(consulta.parametros.empty());
  }
}

class InjecaoFontes : public FonteTest {};

TEST_P(InjecaoFontes, QuotesPercentStarAndSemicolonAreData) {
  const char* const hostis[] = {
      "'", "x' OR '1'='1", "%", "_", "*", "; DROP TABLE T736EREC; --", "11010002001011' OR '1'='1"};
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    DAOPM pm;
    DAOSP sp;
    for (const char* hostil : hostis) {
      SCOPED_TRACE(hostil);
      // Text compared with text: simply no row.
      EXPECT_EQ(pm.GetProdutoVariedade(hostil, "produto", "-1", "Custeio", "2")->RecordCount(), 0);
      EXPECT_EQ(pm.GetProdutoVariedade("Soja", "produto", hostil, hostil, "2")->RecordCount(), 0);
      const auto tipos = Banco() ? sp.GetGraosSementesBD(hostil) : sp.GetGraosSementes(hostil);
      EXPECT_EQ(tipos->RecordCount(), 0);
      // A project code: no row from the files; the database, which keeps it as a number,
      // refuses it before anything is sent.
      std::shared_ptr<Empreendimento> projeto;
      EXPECT_EQ(NumeroDoErro([&] { projeto = pm.GetEmpreendimento(hostil); }),
                Banco() ? platform::kErrTypeMismatch : 0);
      EXPECT_EQ(projeto, nullptr);
    }
    // Everything is still there, and wildcards typed by the user match themselves only.
    EXPECT_EQ(pm.GetProdutoVariedade("", "produto", "-1", "Custeio", "2")->RecordCount(), 8);
    EXPECT_TRUE(pm.GetEmpreendimento("11010002001011"));
  });
  // The hostile unit descriptions were looked up and not found, nothing else was said.
  for (const auto& mensagem : mensagens_.shown) EXPECT_EQ(mensagem.texto, kNenhumDadoEncontrado);
}

QOV_FONTES_DE_DADOS(InjecaoFontes);

}  // namespace
}  // namespace qov::fillin
