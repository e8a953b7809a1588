#include "fillin/control/ControleEmpr.h"

#include <gtest/gtest.h>

#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;
using testing::NumeroDoErro;

const auto* const kPrefixo = ::testing::AddGlobalTestEnvironment(new testing::PrefixoPrograma);

TEST(ControleEmpr, ProgramasPermitem_CountsMatchesUpToTheNumberOfEntries) {
  struct Case {
    std::vector<std::string> grupos;
    const char* lista;
    bool expected;
  };
  const Case cases[] = {
      {{"0002", "0925"}, "0002,0925", true},
      {{"0002", "0002"}, "0002,0925", true},  // one programme twice still counts twice
      {{"0925"}, "0002", false},
      {{"0002", "0925"}, "0002, 0925", false},  // the blank belongs to the entry
      {{"0002"}, "", false},
      {{""}, "", false},  // an empty list allows nothing, even against an empty group
      {{"", ""}, ",", true},
      {{}, "0002", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.lista);
    EXPECT_EQ(ProgramasPermitem(test.grupos, test.lista), test.expected);
  }
}

std::vector<std::string> Nomes(const Nivel& nivel) {
  std::vector<std::string> nomes;
  for (const auto& [chave, item] : nivel) nomes.push_back(item->Nome());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

const std::string kAgricola =
    "Agr\xC3\xAD"
    "cola";
const std::string kPecuaria = "Pecu\xC3\xA1ria";

TEST(ControleEmpr, FiltrarPorPai_TakesWholePartsOnlyAndKeepsNoKeys) {
  Nivel nivel;
  for (const char* pai : {"121", "210", "20|21", "21", "2|211", ""}) {
    auto item = std::make_shared<ItemEmpr>();
    item->SetNome(std::string("n") + pai);
    item->SetPai(pai);
    nivel.Add(item, item->Nome());
  }
  const auto filtrado = ControleEmpr::FiltrarPorPai(nivel, "21");
  std::vector<std::string> pais;
  for (const auto& [chave, item] : *filtrado) {
    pais.push_back(item->Pai());
    EXPECT_FALSE(chave.has_value());
  }
  EXPECT_EQ(pais, (std::vector<std::string>{"20|21", "21"}));
  // The nodes are shared with the level.
  EXPECT_EQ(filtrado->Item(std::size_t{2}), nivel.Item(std::string_view("n21")));
  EXPECT_EQ(NumeroDoErro([&] { filtrado->Item(std::string_view("n21")); }),
            platform::kErrInvalidProcedureCall);
}

class ControleEmprFontes : public FonteTest {
 protected:
  // A programme group as the source writes it.
  std::string Grupo(const char* arquivo, const char* banco) const {
    return Banco() ? banco : arquivo;
  }
};

TEST_P(ControleEmprFontes, ListsEachLevelNarrowedByTheLevelAbove) {
  NaFonte([&] {
    ControleEmpr controle;
    EXPECT_EQ(EstadoComponente().bancoDados, Banco());
    EXPECT_EQ(controle.ObterFinalidades(), controle.Emp().GetFinalidades());
    EXPECT_EQ(controle.ObterAtividades("   "), controle.Emp().GetAtividades());
    EXPECT_EQ(Nomes(*controle.ObterAtividades("1")),
              (std::vector<std::string>{kAgricola, kPecuaria}));
    EXPECT_EQ(Nomes(*controle.ObterAtividades("2")), std::vector<std::string>{kPecuaria});
    EXPECT_EQ(Nomes(*controle.ObterModalidades("22")), std::vector<std::string>{"Bovinocultura"});
    EXPECT_EQ(Nomes(*controle.ObterVariedades("11010001")),
              (std::vector<std::string>{"Convencional", "Transg\xC3\xAAnica"}));
    EXPECT_EQ(Nomes(*controle.ObterConsorcios("1101000200111")),
              (std::vector<std::string>{"Milho com feij\xC3\xA3o", "Sem cons\xC3\xB3rcio"}));
    // By name: the lower-case level names only.
    EXPECT_EQ(controle.ObterItensEmpreendimento("cesta"), controle.Emp().GetCestaSafras());
    EXPECT_EQ(Nomes(*controle.ObterItensEmpreendimento("produto", "1101")),
              (std::vector<std::string>{"Arroz", "Caf\xC3\xA9", "Feij\xC3\xA3o",
                                        "Milho, gr\xC3\xA3o", "Soja"}));
    EXPECT_EQ(controle.ObterItensEmpreendimento("Finalidade"), nullptr);
  });
}

TEST_P(ControleEmprFontes, TheProgrammeNarrowsTheFirstThreeLevels) {
  NaFonte([&] {
    ControleEmpr controle;
    const auto atividades = controle.ObterAtividades("", "002", "2");
    EXPECT_EQ(Nomes(*atividades), std::vector<std::string>{kPecuaria});
    EXPECT_EQ(atividades->Item(std::string_view(kPecuaria))->Grupo(), 1);
    EXPECT_EQ(Nomes(*controle.ObterModalidades("", "466", "1", "2")),
              std::vector<std::string>{"Avicultura"});
    // A programme that allows nothing: every Finalidade of the constraint rows.
    const auto finalidades = controle.ObterFinalidades("999");
    EXPECT_EQ(Nomes(*finalidades), (std::vector<std::string>{"Custeio", "Investimento"}));
    EXPECT_EQ(finalidades->Item(std::string_view("Investimento"))->Codigo(), 2);
  });
}

TEST_P(ControleEmprFontes, DescribesAPurposeAndAnActivity) {
  NaFonte([&] {
    ControleEmpr controle;
    EXPECT_EQ(controle.ObterFinalidade("2"), "Investimento");
    EXPECT_EQ(controle.ObterAtividade("1", "2"), kPecuaria);
    EXPECT_EQ(NumeroDoErro([&] { controle.ObterFinalidade("7"); }),
              platform::ado::kAdoErrNoCurrentRecord);
    EXPECT_EQ(NumeroDoErro([&] { controle.ObterFinalidade(""); }),
              platform::ado::kAdoErrArgumentsWrong);
  });
}

TEST_P(ControleEmprFontes, ChecksAProjectAgainstAListOfProgrammes) {
  NaFonte([&] {
    ControleEmpr controle;
    // 11010001001011 (Custeio, Agricola, Lavoura) is allowed under groups 0001, 0157 and 0783.
    const std::string primeiro = Grupo("0001", "1"), segundo = Grupo("0157", "157");
    const auto valido = [&](const std::string& lista) {
      return controle.IsValidoPrograma("11010001001011", platform::Variant(lista));
    };
    EXPECT_TRUE(valido(primeiro + "," + segundo));
    EXPECT_TRUE(valido(segundo));
    EXPECT_FALSE(valido(primeiro + ", " + segundo));  // the blank belongs to the entry
    EXPECT_FALSE(valido(""));
    EXPECT_FALSE(valido(Grupo("0154", "154")));
    EXPECT_FALSE(controle.IsValidoPrograma("22030101000001", platform::Variant(segundo)));
    EXPECT_EQ(NumeroDoErro(
                  [&] { controle.IsValidoPrograma("11010001001011", platform::Variant::Null()); }),
              platform::kErrInvalidUseOfNull);
  });
}

TEST_P(ControleEmprFontes, TakesUpProjectsAndChecksThemWithAProductionSystem) {
  NaFonte([&] {
    ControleEmpr controle;
    EXPECT_EQ(controle.ObterEmpreendimento(), nullptr);
    controle.InformarEmpreendimento("");
    ASSERT_TRUE(controle.ObterEmpreendimento());
    EXPECT_EQ(controle.ObterEmpreendimento()->Codigo(), "");
    controle.InformarEmpreendimento("22030101000001");
    ASSERT_TRUE(controle.ObterEmpreendimento());
    EXPECT_EQ(controle.ObterEmpreendimento()->Variedade()->Descricao(), "Nelore");

    const auto projeto = controle.IsValido("11010002001011", "101010101");
    ASSERT_TRUE(projeto);
    EXPECT_EQ(projeto->SistemaProducao()->Codigo(), "101010101");
    EXPECT_EQ(projeto->SistemaProducao()->GraoSemente()->Descricao(), "Gr\xC3\xA3o");
    EXPECT_EQ(controle.ObterEmpreendimento()->Codigo(), "22030101000001");  // untouched
    EXPECT_EQ(controle.IsValido("99999999999999", "101010101"), nullptr);
    EXPECT_EQ(controle.TipodeCultura("11010004001011"), "Permanente");

    controle.InformarEmpreendimento("11010005001011");  // expired
    EXPECT_EQ(controle.ObterEmpreendimento(), nullptr);
  });
  ASSERT_EQ(mensagens_.shown.size(), 1u);
  EXPECT_EQ(mensagens_.shown[0].texto,
            "Empreendimento Expirado pelo BACEN. Selecione outro Empreendimento.");
}

QOV_FONTES_DE_DADOS(ControleEmprFontes);

}  // namespace
}  // namespace qov::fillin
