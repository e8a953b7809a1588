#include "fillin/model/Empreendimento.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/com/com_error.h"

namespace qov::fillin {
namespace {

std::int32_t ErrorNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const platform::ComError& error) {
    return error.Number();
  }
  return 0;
}

TEST(Empreendimento, SetCodigoCutsTheCodeIntoItsPartsAndCodigoPutsItBack) {
  Empreendimento projeto;
  projeto.setCodigo("AFMMPPPPVVVKCZ");
  EXPECT_EQ(projeto.Atividade()->Codigo(), "A");
  EXPECT_EQ(projeto.Finalidade()->Codigo(), "F");
  EXPECT_EQ(projeto.Modalidade()->Codigo(), "MM");
  EXPECT_EQ(projeto.Produto()->Codigo(), "PPPP");
  EXPECT_EQ(projeto.Variedade()->Codigo(), "VVV");
  EXPECT_EQ(projeto.Consorcio()->Codigo(), "K");
  EXPECT_EQ(projeto.CestaSafras()->Codigo(), "C");
  EXPECT_EQ(projeto.Zoneamento()->Codigo(), "Z");
  EXPECT_EQ(projeto.Codigo(), "AFMMPPPPVVVKCZ");

  // Characters, not bytes: an accented letter is one of the fourteen.
  projeto.setCodigo(
      "\xC3\x89"
      "1020003001011");
  EXPECT_EQ(projeto.Atividade()->Codigo(), "\xC3\x89");
  EXPECT_EQ(projeto.Zoneamento()->Codigo(), "1");
}

TEST(Empreendimento, SetCodigoOfAnotherLengthChangesNothing) {
  for (const char* codigo : {"2101000100101", "210100010010111", ""}) {
    SCOPED_TRACE(codigo);
    Empreendimento projeto;
    projeto.setCodigo("21010001001011");
    projeto.Produto()->SetDescricao("Soja");
    projeto.setCodigo(codigo);
    EXPECT_EQ(projeto.Codigo(), "21010001001011");
    EXPECT_EQ(projeto.Produto()->Descricao(), "Soja");
  }
}

TEST(Empreendimento, AFreshProjectHasNoCodeEightZerosAndIsNotValid) {
  Empreendimento projeto;
  EXPECT_EQ(projeto.Codigo(), "");
  EXPECT_EQ(projeto.ToString(), "00000000");
  EXPECT_FALSE(projeto.IsValido());
}

TEST(Empreendimento, CodigoAndToStringSkipPartsNotChosen) {
  Empreendimento projeto;
  projeto.Atividade()->SetCodigo("2");
  projeto.Atividade()->SetDescricao("Pecuaria ");
  projeto.Produto()->SetCodigo("0001");
  projeto.Produto()->SetDescricao("Soja");
  EXPECT_EQ(projeto.Codigo(), "20001");
  EXPECT_EQ(projeto.ToString(), "Pecuaria 00Soja0000");
}

TEST(Empreendimento, IsValidoFollowsEachPartsBound) {
  struct Case {
    const char* codigo;
    bool valid;
  };
  // Code order: Atividade Finalidade Modalidade Produto Variedade Consorcio Cesta Zoneamento.
  const Case cases[] = {
      {"11010001001011", true},
      {"11010001000001", true},   // Variedade 000, Consorcio 0 and Cesta 0 count as chosen
      {"10010001001011", false},  // Finalidade 0
      {"01010001001011", false},  // Atividade 0
      {"11000001001011", false},  // Modalidade 00
      {"11010000001011", false},  // Produto 0000
      {"11010001001010", false},  // Zoneamento 0
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.codigo);
    Empreendimento projeto;
    projeto.setCodigo(test.codigo);
    EXPECT_EQ(projeto.IsValido(), test.valid);
  }
  Empreendimento naoEscolhido;
  naoEscolhido.setCodigo("11010001001011");
  naoEscolhido.Consorcio()->SetCodigo("-1");
  EXPECT_FALSE(naoEscolhido.IsValido());
}

TEST(Empreendimento, IsValidoRaisesTypeMismatchForACodeThatIsNoNumber) {
  Empreendimento projeto;
  projeto.setCodigo("1A010001001011");
  EXPECT_EQ(ErrorNumberOf([&] { projeto.IsValido(); }), platform::kErrTypeMismatch);
  projeto.setCodigo("11010001001011");
  projeto.Variedade()->SetCodigo("");
  EXPECT_EQ(ErrorNumberOf([&] { projeto.IsValido(); }), platform::kErrTypeMismatch);
}

TEST(Empreendimento, PartsAndOwnedObjectsAreSharedNotCopied) {
  Empreendimento projeto;
  auto sistema = std::make_shared<SistemaProducao>();
  projeto.SetSistemaProducao(sistema);
  sistema->TipoCultivo()->SetCodigo("12");
  EXPECT_EQ(projeto.SistemaProducao()->TipoCultivo()->Codigo(), "12");
  auto unidade = std::make_shared<UnidadeMedida>();
  projeto.SetUnidadeMedidaPrevisao(unidade);
  unidade->SetPrevisao("kg");
  EXPECT_EQ(projeto.UnidadeMedidaPrevisao()->Previsao(), "kg");
  EXPECT_NE(projeto.UnidadeMedida(), projeto.UnidadeMedidaPrevisao());
}

}  // namespace
}  // namespace qov::fillin
