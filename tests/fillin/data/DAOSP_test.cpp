#include "fillin/data/DAOSP.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/text/text.h"
#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;

class DAOSPFontes : public FonteTest {
 protected:
  // The lookup of the source's mode, its rows sorted.
  std::vector<std::string> Tipos(ParteSistema parte, const std::string& codigo,
                                 const std::string& empreendimento) {
    DAOSP dao;
    const auto linhas = Banco() ? dao.GetTiposBD(parte, codigo, empreendimento)
                                : dao.GetTipos(parte, codigo, empreendimento);
    auto resultado = testing::Linhas(*linhas);
    std::sort(resultado.begin(), resultado.end());
    return resultado;
  }
  std::shared_ptr<SistemaProducao> Sistema(const std::string& empreendimento,
                                           const std::string& codigo) {
    DAOSP dao;
    return Banco() ? dao.GetSistemaProducaoBD(empreendimento, codigo)
                   : dao.GetSistemaProducao(empreendimento, codigo);
  }
};

TEST_P(DAOSPFontes, AProjectAllowsEveryTypeItsOwnPairsOrNone) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    // "*" in the part's code column opens the whole list.
    EXPECT_EQ(Tipos(ParteSistema::TipoAgricultura, "", "11010001001011"),
              (std::vector<std::string>{"1|Agricultura", "2|Pecu\xC3\xA1ria"}));
    EXPECT_EQ(Tipos(ParteSistema::TipoIntegracaoConsorcio, "", "22030101000001").size(), 3u);
    // Otherwise the distinct pairs of its rows, under the link's names.
    EXPECT_EQ(Tipos(ParteSistema::GraoSemente, "", "11010002001011"),
              (std::vector<std::string>{"1|Gr\xC3\xA3o", "2|Semente"}));
    EXPECT_EQ(Tipos(ParteSistema::FaseCicloProducao, "", "22030101000001"),
              (std::vector<std::string>{"02|Cria", "04|Engorda"}));
    // No link rows: nothing allowed.
    EXPECT_TRUE(Tipos(ParteSistema::TipoCultivo, "", "11010003001022").empty());
  });
}

TEST_P(DAOSPFontes, ACodeFindsItsTypeWhateverTheProject) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    EXPECT_EQ(Tipos(ParteSistema::TipoIrrigacao, "02", "11010003001022"),
              std::vector<std::string>{"02|Irrigado por aspers\xC3\xA3o"});
    EXPECT_EQ(Tipos(ParteSistema::TipoIntegracaoConsorcio, "0", ""),
              std::vector<std::string>{"0|Sem integra\xC3\xA7\xC3\xA3o"});
    EXPECT_TRUE(Tipos(ParteSistema::TipoCultivo, "99", "").empty());
    // Neither: the whole type file or table with its own column names.
    DAOSP dao;
    const auto todos = Banco() ? dao.GetTiposCultivoBD() : dao.GetTiposCultivo();
    EXPECT_EQ(todos->RecordCount(), 4);
    // (A server may fold unquoted names to lower case.)
    EXPECT_EQ(platform::AsciiUpper(todos->GetFields()[0].Name()), Banco() ? "CD_CUL" : "#CODIGO");
  });
}

TEST_P(DAOSPFontes, RebuildsAProductionSystemFromItsCode) {
  NaFonte([&] {
    EstadoComponente().bancoDados = Banco();
    const auto sistema = Sistema("11010002001011", "101010101");
    ASSERT_TRUE(sistema);
    EXPECT_EQ(sistema->Codigo(), "101010101");
    EXPECT_EQ(sistema->TipoIntegracaoConsorcio()->Descricao(), "Sem integra\xC3\xA7\xC3\xA3o");
    EXPECT_EQ(sistema->TipoIrrigacao()->Codigo(), "01");
    EXPECT_EQ(sistema->FaseCicloProducao()->Descricao(), "Ciclo completo");
    // A code of another length: nothing chosen; a part no type has: nothing at all.
    for (const char* codigo : {"10101010", "1010101010", ""}) {
      const auto vazio = Sistema("11010002001011", codigo);
      ASSERT_TRUE(vazio);
      EXPECT_EQ(vazio->TipoAgricultura()->Codigo(), "-1");
      EXPECT_EQ(vazio->Codigo(), "000000000");
    }
    EXPECT_EQ(Sistema("11010002001011", "109010101"), nullptr);
  });
}

QOV_FONTES_DE_DADOS(DAOSPFontes);

}  // namespace
}  // namespace qov::fillin
