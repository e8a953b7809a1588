#include "fillin/forms/CascataEmpreendimento.h"

#include <gtest/gtest.h>

#include "fillin/control/ControleEmpr.h"
#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;
using testing::NumeroDoErro;

const auto* const kPrefixo = ::testing::AddGlobalTestEnvironment(new testing::PrefixoPrograma);

std::vector<std::string> Textos(const LinhaNivel& linha) {
  std::vector<std::string> textos;
  for (const auto& item : linha.itens) textos.push_back(item.texto);
  return textos;
}

std::vector<std::string> Caixas(const CascataEmpreendimento& cascata) {
  std::vector<std::string> caixas;
  for (std::size_t nivel = 0; nivel < 8; ++nivel) caixas.push_back(cascata.Linha(nivel).codigo);
  return caixas;
}

int Indice(const CascataEmpreendimento& cascata, std::size_t nivel, const std::string& texto) {
  const auto textos = Textos(cascata.Linha(nivel));
  const auto achado = std::find(textos.begin(), textos.end(), texto);
  EXPECT_NE(achado, textos.end()) << texto;
  return static_cast<int>(achado - textos.begin());
}

TEST(CascataEmpreendimento, TextoCodigo_FollowsEachLevelsRule) {
  struct Caso {
    std::size_t nivel;
    std::int32_t codigo;
    const char* esperado;
  };
  const Caso casos[] = {
      {kFinalidade, 0, ""},    {kFinalidade, 2, "2"},  {kAtividade, 0, ""},
      {kModalidade, 0, "00"},  {kModalidade, 3, "03"}, {kProduto, 0, "0000"},
      {kProduto, 101, "0101"}, {kVariedade, 0, "000"}, {kVariedade, -1, "000"},
      {kCesta, 0, "0"},        {kCesta, -1, ""},       {kZoneamento, 0, ""},
      {kZoneamento, 1, "1"},   {kConsorcio, 0, "0"},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.nivel) + ":" + std::to_string(caso.codigo));
    EXPECT_EQ(TextoCodigo(caso.nivel, caso.codigo), caso.esperado);
  }
  // A code too wide for its box fails the left-filling.
  EXPECT_EQ(NumeroDoErro([] { TextoCodigo(kModalidade, 123); }),
            platform::kErrInvalidProcedureCall);
}

class CascataFontes : public FonteTest {
 protected:
  EmpreendimentoFormDados dados_;
};

TEST_P(CascataFontes, LoadingChoosesNothingAndALoneItemIsTakenAllTheWayDown) {
  NaFonte([&] {
    CascataEmpreendimento cascata(dados_);
    cascata.Inicializar();
    EXPECT_EQ(Textos(cascata.Linha(kFinalidade)),
              (std::vector<std::string>{"CUSTEIO", "INVESTIMENTO"}));
    for (std::size_t nivel = 0; nivel < 8; ++nivel) EXPECT_EQ(cascata.Linha(nivel).escolhido, -1);
    EXPECT_FALSE(cascata.IsPreenchido());

    // Investimento has one activity, one modality, ... down to one intercropping.
    cascata.Escolher(kFinalidade, Indice(cascata, kFinalidade, "INVESTIMENTO"));
    EXPECT_EQ(Caixas(cascata),
              (std::vector<std::string>{"2", "2", "03", "0101", "000", "0", "1", "0"}));
    EXPECT_EQ(cascata.Linha(kVariedade).Texto(), "NELORE");
    EXPECT_EQ(cascata.CodigoEmpreendimento(), "22030101000001");
    EXPECT_EQ(getControleEmpr()->ObterEmpreendimento()->Codigo(), "22030101000001");
    EXPECT_TRUE(cascata.IsPreenchido());

    // Another purpose refills only the next list; the composed code stays until the end.
    cascata.Escolher(kFinalidade, Indice(cascata, kFinalidade, "CUSTEIO"));
    EXPECT_EQ(Textos(cascata.Linha(kAtividade)), (std::vector<std::string>{"AGR\xC3\x8D"
                                                                           "COLA",
                                                                           "PECU\xC3\x81RIA"}));
    EXPECT_EQ(cascata.Linha(kAtividade).escolhido, -1);
    EXPECT_EQ(cascata.Linha(kVariedade).Texto(), "NELORE");
    EXPECT_EQ(cascata.CodigoEmpreendimento(), "22030101000001");
  });
}

TEST_P(CascataFontes, ALoneZoningWithoutNameIsNotChosenYetCountsAsFilled) {
  NaFonte([&] {
    CascataEmpreendimento cascata(dados_);
    cascata.Inicializar();
    cascata.Escolher(kFinalidade, Indice(cascata, kFinalidade, "CUSTEIO"));
    cascata.Escolher(kAtividade, Indice(cascata, kAtividade,
                                        "AGR\xC3\x8D"
                                        "COLA"));
    cascata.Escolher(kProduto, Indice(cascata, kProduto, "CAF\xC3\x89"));
    const LinhaNivel& zoneamento = cascata.Linha(kZoneamento);
    EXPECT_EQ(Textos(zoneamento), std::vector<std::string>{""});
    EXPECT_EQ(zoneamento.escolhido, -1);
    EXPECT_EQ(zoneamento.codigo, "1");
    EXPECT_EQ(cascata.Linha(kConsorcio).Texto(), "SEM CONS\xC3\x93RCIO");
    EXPECT_EQ(cascata.CodigoEmpreendimento(), "11010004001011");
    EXPECT_TRUE(cascata.IsPreenchido());
  });
}

TEST_P(CascataFontes, AGivenProjectIsPreselectedLevelByLevel) {
  NaFonte([&] {
    CascataEmpreendimento cascata(dados_);
    cascata.Inicializar("", "11010002001111");
    const std::vector<std::string> textos = {"CUSTEIO",
                                             "AGR\xC3\x8D"
                                             "COLA",
                                             "LAVOURA",
                                             "MILHO, GR\xC3\x83O",
                                             "H\xC3\x8D"
                                             "BRIDO",
                                             "SAFRA DE VER\xC3\x83O",
                                             "ZONEADO",
                                             "MILHO COM FEIJ\xC3\x83O"};
    for (std::size_t nivel = 0; nivel < 8; ++nivel) {
      EXPECT_EQ(cascata.Linha(nivel).Texto(), textos[nivel]) << nivel;
      EXPECT_TRUE(cascata.Linha(nivel).habilitada);
    }
    EXPECT_EQ(cascata.CodigoEmpreendimento(), "11010002001111");

    // A new project (all parts "-1") chooses nothing.
    cascata.Limpar();
    cascata.Inicializar("", "");
    for (std::size_t nivel = 0; nivel < 8; ++nivel) EXPECT_EQ(cascata.Linha(nivel).escolhido, -1);
  });
}

TEST_P(CascataFontes, FixedLevelsAreChosenAndDisabledOverTheProjectsOwn) {
  NaFonte([&] {
    dados_.mintFinalidadeFixa = 1;
    dados_.mintAtividadeFixa = 2;
    CascataEmpreendimento cascata(dados_);
    // The project's purpose (Investimento) is not the fixed one: only the fixed levels apply.
    cascata.Inicializar("", "22030101000001");
    EXPECT_EQ(cascata.Linha(kFinalidade).Texto(), "CUSTEIO");
    EXPECT_FALSE(cascata.Linha(kFinalidade).habilitada);
    EXPECT_EQ(cascata.Linha(kAtividade).Texto(), "PECU\xC3\x81RIA");
    EXPECT_FALSE(cascata.Linha(kAtividade).habilitada);
    // Pecuária under Custeio has one line of lone items: it runs to its end.
    EXPECT_EQ(cascata.CodigoEmpreendimento(), "21040201000001");

    // A fixed purpose the list does not hold leaves it enabled and unchosen.
    dados_.mintFinalidadeFixa = 7;
    dados_.mintAtividadeFixa = -1;
    cascata.Limpar();
    cascata.Inicializar("", "");
    EXPECT_EQ(cascata.Linha(kFinalidade).escolhido, -1);
    EXPECT_TRUE(cascata.Linha(kFinalidade).habilitada);
  });
}

TEST_P(CascataFontes, AProgrammeNarrowsTheFirstLevels) {
  NaFonte([&] {
    CascataEmpreendimento cascata(dados_);
    // Programme 280 (group 0154) allows Investimento Agrícola only.
    cascata.Inicializar("280");
    EXPECT_EQ(Textos(cascata.Linha(kFinalidade)), std::vector<std::string>{"INVESTIMENTO"});
    // One purpose listed: loading still chooses nothing.
    EXPECT_EQ(cascata.Linha(kFinalidade).escolhido, -1);
  });
}

QOV_FONTES_DE_DADOS(CascataFontes);

}  // namespace
}  // namespace qov::fillin
