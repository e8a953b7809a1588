#include "fillin/data/DAOPM.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;
using testing::NumeroDoErro;

std::vector<std::string> Ordenadas(const RecordsetPtr& linhas) {
  auto resultado = testing::Linhas(*linhas);
  std::sort(resultado.begin(), resultado.end());
  return resultado;
}

// The values of one column, sorted.
std::vector<std::string> Coluna(const RecordsetPtr& linhas, std::size_t coluna) {
  std::vector<std::string> valores;
  for (linhas->MoveFirst(); !linhas->Eof(); linhas->MoveNext()) {
    valores.push_back(linhas->GetFields()[coluna].Value().value_or("<null>"));
  }
  std::sort(valores.begin(), valores.end());
  return valores;
}

const std::string kAgricola =
    "Agr\xC3\xAD"
    "cola";
const std::string kPecuaria = "Pecu\xC3\xA1ria";

class DAOPMFontes : public FonteTest {};

TEST_P(DAOPMFontes, NarrowsTheFirstLevelsByTheProgrammeGroup) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    DAOPM dao;
    EXPECT_EQ(Ordenadas(dao.GetFinalidadeByPrograma("280")),
              std::vector<std::string>{"2|Investimento"});
    EXPECT_EQ(Ordenadas(dao.GetFinalidadeByPrograma("002")),
              (std::vector<std::string>{"1|Custeio", "2|Investimento"}));
    EXPECT_EQ(Ordenadas(dao.GetFinalidadeByPrograma("951")), std::vector<std::string>{"1|Custeio"});
    EXPECT_TRUE(Ordenadas(dao.GetFinalidadeByPrograma("999")).empty());
    EXPECT_EQ(Ordenadas(dao.GetFinalidades()).size(), 2u);
    EXPECT_EQ(Ordenadas(dao.GetAtividadeByProgramaAndFinalidade("002", "2")),
              std::vector<std::string>{"2|" + kPecuaria});
    EXPECT_EQ(Ordenadas(dao.GetAtividadeByFinalidade("1")),
              (std::vector<std::string>{"1|" + kAgricola, "2|" + kPecuaria}));
    EXPECT_EQ(Coluna(dao.GetModalidadeByProgramaAndFinalidadeAndAtividade("466", "1", "2"), 1),
              std::vector<std::string>{"Avicultura"});
    // An empty Finalidade: every Atividade of the group in the database, none in the files.
    EXPECT_EQ(Ordenadas(dao.GetAtividadeByProgramaAndFinalidade("002", "")).size(),
              Banco() ? 2u : 0u);
  });
}

TEST_P(DAOPMFontes, TheProgrammeGroupsOfACombination) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    DAOPM dao;
    if (Banco()) {
      EXPECT_EQ(Coluna(dao.GetProgramaByFinalidadeAndAtividadeAndModalidadeBD("1", "1", "01"), 0),
                (std::vector<std::string>{"1", "157", "783"}));
      // Any code missing: every programme group.
      EXPECT_EQ(
          Coluna(dao.GetProgramaByFinalidadeAndAtividadeAndModalidadeBD("1", "", "01"), 0).size(),
          5u);
      EXPECT_EQ(Coluna(dao.GetModalidadeByFinalidadeAndAtividadeBD("1", "1"), 1),
                std::vector<std::string>{"Lavoura"});
      EXPECT_EQ(Coluna(dao.GetModalidadeByFinalidadeAndAtividadeBD("", ""), 1).size(), 4u);
      // The database groups: by the programme's group column first, then by its code.
      EXPECT_EQ(DAOPM::GrupoProgramaBD("002"), "0001");
      EXPECT_EQ(DAOPM::GrupoProgramaBD("140"), "0999");
      EXPECT_EQ(DAOPM::GrupoProgramaBD("951"), "0783");
      // Not in the table (a list of groups, say): no group, as in the file road.
      EXPECT_EQ(DAOPM::GrupoProgramaBD("777"), "0999");
      EXPECT_EQ(DAOPM::GrupoProgramaBD("1,157"), "0999");
      EXPECT_EQ(NumeroDoErro([] { DAOPM::GrupoProgramaBD(""); }), platform::kErrTypeMismatch);
    } else {
      EXPECT_EQ(Coluna(dao.GetProgramaByFinalidadeAndAtividadeAndModalidade("1", "1", "01"), 0),
                (std::vector<std::string>{"0001", "0157", "0783"}));
      EXPECT_EQ(Coluna(dao.GetModalidadeByFinalidadeAndAtividade("1", "1"), 1),
                std::vector<std::string>{"Lavoura"});
      EXPECT_EQ(Ordenadas(dao.GetFinalidadeByCodigo("2")),
                std::vector<std::string>{"2|Investimento"});
    }
  });
}

TEST_P(DAOPMFontes, TheCropTypeOfAProject) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    DAOPM dao;
    const auto tipo = [&](const std::string& projeto) {
      return Banco() ? dao.GetTipodeCulturaBD(projeto) : dao.GetTipodeCultura(projeto);
    };
    EXPECT_EQ(tipo("11010004001011"), "Permanente");
    EXPECT_EQ(tipo("21040201000001"), kPecuaria);
    EXPECT_EQ(NumeroDoErro([&] { tipo("99999999999999"); }), platform::ado::kAdoErrNoCurrentRecord);
  });
}

TEST_P(DAOPMFontes, TakesUpAProjectWithItsDescriptionsAndUnits) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    DAOPM dao;
    const auto projeto = dao.GetEmpreendimento("11010002001011");
    ASSERT_TRUE(projeto);
    EXPECT_EQ(projeto->Codigo(), "11010002001011");
    EXPECT_EQ(projeto->Produto()->Descricao(), "Milho, gr\xC3\xA3o");
    EXPECT_EQ(projeto->Produto()->Codigo(), "0002");
    EXPECT_TRUE(projeto->IsValido());
    EXPECT_EQ(projeto->UnidadeMedida()->Sigla(), "kg");
    // The forecast unit's text: in Previsao from the files, in Descricao from the database.
    EXPECT_EQ(Banco() ? projeto->UnidadeMedidaPrevisao()->Descricao()
                      : projeto->UnidadeMedidaPrevisao()->Previsao(),
              "Hectare");
    // An end date far ahead is valid; an empty zoning becomes two blanks.
    ASSERT_TRUE(dao.GetEmpreendimento("11010001002011"));
    const auto semZona = dao.GetEmpreendimento("11010004001011");
    ASSERT_TRUE(semZona);
    EXPECT_EQ(semZona->Zoneamento()->Descricao(), "  ");
    // No row: nothing, and nothing said.
    EXPECT_EQ(dao.GetEmpreendimento("99999999999999"), nullptr);
    EXPECT_EQ(dao.GetEmpreendimento(""), nullptr);
  });
  EXPECT_TRUE(mensagens_.shown.empty());
}

TEST_P(DAOPMFontes, AnExpiredProjectIsRefusedWithTheMessage) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    EXPECT_EQ(DAOPM().GetEmpreendimento("11010005001011"), nullptr);
  });
  ASSERT_EQ(mensagens_.shown.size(), 1u);
  EXPECT_EQ(mensagens_.shown[0].texto,
            "Empreendimento Expirado pelo BACEN. Selecione outro Empreendimento.");
}

TEST_P(DAOPMFontes, TheProductSearchFindsTextInProductOrVariety) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    DAOPM dao;
    // Both names given: the programme plays no part in the statement.
    EXPECT_EQ(Coluna(dao.GetProdutoVariedade("MILHO", "produto", kAgricola, "Custeio", "2"), 0),
              (std::vector<std::string>{"11010002001011", "11010002001111"}));
    EXPECT_EQ(Coluna(dao.GetProdutoVariedade("transg", "produto", kAgricola, "Custeio", "2"), 0),
              std::vector<std::string>{"11010001002011"});
    // No names and programme 999: every project in the files; the database's group 0999 has
    // no constraint rows.
    EXPECT_EQ(dao.GetProdutoVariedade("soja", "produto", "-1", "-1", "999")->RecordCount(),
              Banco() ? 0 : 2);
    // Narrowed by the programme group (0157: Custeio Agricola Lavoura, Custeio Pecuaria
    // Avicultura).
    EXPECT_EQ(Coluna(dao.GetProdutoVariedade("frango", "produto", "-1", "-1", "466"), 0),
              std::vector<std::string>{"21040201000001"});
  });
}

QOV_FONTES_DE_DADOS(DAOPMFontes);

}  // namespace
}  // namespace qov::fillin
