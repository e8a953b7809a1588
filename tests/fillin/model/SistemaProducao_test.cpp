#include "fillin/model/SistemaProducao.h"

#include <gtest/gtest.h>

#include <array>

#include "platform/com/com_error.h"

namespace qov::fillin {
namespace {

SistemaProducao Sistema(const std::array<const char*, 6>& codigos) {
  SistemaProducao sistema;
  sistema.TipoAgricultura()->SetCodigo(codigos[0]);
  sistema.TipoIntegracaoConsorcio()->SetCodigo(codigos[1]);
  sistema.GraoSemente()->SetCodigo(codigos[2]);
  sistema.TipoIrrigacao()->SetCodigo(codigos[3]);
  sistema.TipoCultivo()->SetCodigo(codigos[4]);
  sistema.FaseCicloProducao()->SetCodigo(codigos[5]);
  return sistema;
}

TEST(SistemaProducao, CodigoJoinsThePartsPaddingTheLastThree) {
  struct Case {
    std::array<const char*, 6> codigos;
    const char* expected;
  };
  const Case cases[] = {
      {{"1", "2", "3", "4", "5", "6"}, "123040506"},
      {{"1", "1", "1", "10", "12", "3"}, "111101203"},
      {{"0", "0", "0", "0", "00", "0"}, "000000000"},
      {{"1", "2", "3", "4", "5", "-1"}, "000000000"},   // a part not chosen
      {{"12", "2", "3", "4", "5", "6"}, "1223040506"},  // the first three are not cut
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.expected);
    const SistemaProducao sistema = Sistema(test.codigos);
    EXPECT_EQ(sistema.Codigo(), test.expected);
  }
  EXPECT_TRUE(Sistema({"0", "0", "0", "0", "0", "0"}).IsValido());
  EXPECT_FALSE(SistemaProducao().IsValido());
}

TEST(SistemaProducao, CodigoRaisesForACodeTooLongOrNotANumber) {
  struct Case {
    std::array<const char*, 6> codigos;
    std::int32_t error;
  };
  const Case cases[] = {
      {{"1", "2", "3", "4", "123", "6"}, platform::kErrInvalidProcedureCall},
      {{"1", "", "3", "4", "5", "6"}, platform::kErrTypeMismatch},
      {{"1", "2", "x", "4", "5", "6"}, platform::kErrTypeMismatch},
  };
  for (const auto& test : cases) {
    const SistemaProducao sistema = Sistema(test.codigos);
    try {
      sistema.Codigo();
      ADD_FAILURE() << "no error for " << test.codigos[1] << test.codigos[2] << test.codigos[4];
    } catch (const platform::ComError& error) {
      EXPECT_EQ(error.Number(), test.error);
    }
  }
}

TEST(SistemaProducao, APartSetIsSharedWithItsCaller) {
  SistemaProducao sistema;
  auto criterio = std::make_shared<Criterio>();
  sistema.SetGraoSemente(criterio);
  criterio->SetCodigo("2");
  EXPECT_EQ(sistema.GraoSemente()->Codigo(), "2");
  EXPECT_NE(sistema.TipoAgricultura(), sistema.TipoCultivo());
}

}  // namespace
}  // namespace qov::fillin
