#include "fillin/control/Integracao.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "fillin/control/ControleEmpr.h"
#include "fillin/data/Comando.h"
#include "tests/fillin/data/fontes_test_support.h"

namespace qov::fillin {
namespace {

using testing::FonteTest;
using testing::NumeroDoErro;

class IntegracaoFontes : public FonteTest {};

TEST_P(IntegracaoFontes, ValidatesAndDecodesAProject) {
  NaFonte([&] {
    Integracao integracao;
    // A server name chooses the database, so the files are read without one.
    const std::string servidor = Banco() ? "SRV01" : "";
    const auto projeto = integracao.IsValido("11010002001011", "101010101", servidor);
    ASSERT_TRUE(projeto);
    EXPECT_EQ(projeto->Atividade()->Codigo(), "1");
    EXPECT_EQ(projeto->Finalidade()->Codigo(), "1");
    EXPECT_EQ(projeto->Modalidade()->Codigo(), "01");
    EXPECT_EQ(projeto->Produto()->Codigo(), "0002");
    EXPECT_EQ(projeto->Variedade()->Codigo(), "001");
    EXPECT_EQ(projeto->Consorcio()->Codigo(), "0");
    EXPECT_EQ(projeto->CestaSafras()->Codigo(), "1");
    EXPECT_EQ(projeto->Zoneamento()->Codigo(), "1");
    EXPECT_EQ(projeto->ToString(),
              "Agr\xC3\xAD"
              "colaCusteioLavouraMilho, gr\xC3\xA3oH\xC3\xAD"
              "bridoSem "
              "cons\xC3\xB3rcioSafra de ver\xC3\xA3oZoneado");
    EXPECT_EQ(projeto->SistemaProducao()->Codigo(), "101010101");
    // The project form's initialisation made it the current project as well.
    ASSERT_TRUE(integracao.ObterEmpreendimento());
    EXPECT_EQ(integracao.ObterEmpreendimento()->Codigo(), "11010002001011");
    EXPECT_EQ(EstadoComponente().servidor, servidor);
    EXPECT_EQ(integracao.TipodeCultura("11010002001011"), "Tempor\xC3\xA1ria");
    EXPECT_EQ(integracao.IsValido("99999999999999", "101010101"), nullptr);
  });
}

TEST_P(IntegracaoFontes, AnExpiredProjectIsReportedAndNotValid) {
  NaFonte([&] {
    Integracao integracao;
    EXPECT_EQ(integracao.IsValido("11010005001011", "101010101"), nullptr);
    // The form's initialisation found no project: a new empty one is current.
    ASSERT_TRUE(integracao.ObterEmpreendimento());
    EXPECT_EQ(integracao.ObterEmpreendimento()->Codigo(), "");
  });
  // Once while the form is initialised, once by the check itself.
  ASSERT_EQ(mensagens_.shown.size(), 2u);
  for (const auto& mensagem : mensagens_.shown) {
    EXPECT_EQ(mensagem.texto,
              "Empreendimento Expirado pelo BACEN. Selecione outro Empreendimento.");
  }
}

TEST_P(IntegracaoFontes, AnswersWhetherAProgrammeAllowsAProject) {
  NaFonte([&] {
    Integracao integracao;
    const std::string grupos = Banco() ? "1,157" : "0001,0157";
    EXPECT_TRUE(integracao.IsValidoPrograma("11010001001011", platform::Variant(grupos)));
    EXPECT_EQ(integracao.Formulario().mstrCodPrograma, grupos);
    EXPECT_FALSE(integracao.IsValidoPrograma("22030101000001", platform::Variant(grupos)));
  });
}

TEST_P(IntegracaoFontes, KeepsTheFormsStateAcrossInitialisations) {
  NaFonte([&] {
    Integracao integracao;
    integracao.FixarCriterios(1);
    EXPECT_EQ(integracao.aintFin, "1");
    EXPECT_EQ(integracao.aintAti, "");
    EXPECT_EQ(integracao.Formulario().mintAtividadeFixa, -1);
    integracao.FixarCriterios(2, 2);
    EXPECT_EQ(integracao.aintAti, "2");
    EXPECT_EQ(integracao.Formulario().mintFinalidadeFixa, 2);

    integracao.CarregarFormulario("002", "22030101000001", "201011002");
    ASSERT_TRUE(integracao.Formulario().pobjSistemaProducao);
    EXPECT_EQ(integracao.Formulario().pobjSistemaProducao->TipoCultivo()->Codigo(), "10");
    // "-1" keeps the project; an empty programme keeps the programme; 8 characters keep the
    // preset.
    integracao.CarregarFormulario("", "-1", "20101100");
    EXPECT_EQ(integracao.ObterEmpreendimento()->Codigo(), "22030101000001");
    EXPECT_EQ(integracao.Formulario().mstrCodPrograma, "002");
    EXPECT_EQ(integracao.Formulario().pobjSistemaProducao->FaseCicloProducao()->Codigo(), "02");
    // Another Integracao on this thread sees the same project.
    EXPECT_EQ(Integracao().ObterEmpreendimento()->Codigo(), "22030101000001");
    integracao.CarregarFormulario("", "");
    EXPECT_EQ(integracao.ObterEmpreendimento()->Codigo(), "");
  });
}

TEST_P(IntegracaoFontes, DatesTheReferenceData) {
  NaFonte([&] {
    Integracao integracao;
    const double data = integracao.PesquisaArquivo();
    EXPECT_EQ(integracao.pbooFuncionario, Banco());
    if (Banco()) {
      EXPECT_EQ(DataCurta(data), "30/06/2024");
    } else {
      const auto quando =
          std::filesystem::last_write_time(testing::PastaAmostras() / "csv" / "Empreendimento.csv");
      const std::time_t segundos =
          std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(quando));
      std::tm local{};
      localtime_r(&segundos, &local);
      EXPECT_EQ(data, platform::MakeOleDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    }
  });
}

QOV_FONTES_DE_DADOS(IntegracaoFontes);

TEST(Integracao, WithoutAppConfigTheDateFails) {
  testing::ComponentFolder pasta;
  testing::OnFreshThread([&] {
    EXPECT_EQ(NumeroDoErro([] { Integracao().PesquisaArquivo(); }), platform::kErrFileNotFound);
    // The file it names is gone: the same error.
    pasta.WriteAppConfig((pasta.Path() / "sumiu.csv").string() + "\r\n");
    EXPECT_EQ(NumeroDoErro([] { Integracao().PesquisaArquivo(); }), platform::kErrFileNotFound);
  });
}

}  // namespace
}  // namespace qov::fillin
