#include "fillin/com/ObjetosModelo.h"

#include <gtest/gtest.h>

#include "fillin/com/ObjetosClasses.h"
#include "platform/com/com_error.h"

namespace qov::fillin {
namespace {

using platform::Variant;

std::int32_t NumeroDoErro(const std::function<void()>& corpo) {
  try {
    corpo();
  } catch (const platform::ComError& erro) {
    return erro.Number();
  }
  return 0;
}

TEST(ObjetosModelo, PartsAreSharedThroughTheirObjects) {
  auto projeto = std::make_shared<EmpreendimentoObjeto>();
  EXPECT_EQ(projeto->Call("ToString").ToString(), "00000000");
  projeto->Call("setCodigo", {Variant("22030101000001")});
  EXPECT_EQ(projeto->Get("Codigo").ToString(), "22030101000001");
  // A part changed through the object its getter returned is the project's part.
  projeto->Get("Produto").ToObject()->Put("Descricao", Variant("Bovinos"));
  EXPECT_EQ(projeto->Get("Produto").ToObject()->Get("Descricao").ToString(), "Bovinos");
  EXPECT_TRUE(projeto->Get("IsValido").ToBool());

  // A production system set by reference is the one read back.
  auto sistema = std::make_shared<SistemaProducaoObjeto>();
  auto criterio = std::make_shared<CriterioObjeto>();
  criterio->Put("Codigo", Variant("7"));
  sistema->PutRef("TipoCultivo", Variant(std::shared_ptr<platform::Dispatch>(criterio)));
  criterio->Put("Codigo", Variant("8"));
  EXPECT_EQ(sistema->Get("TipoCultivo").ToObject()->Get("Codigo").ToString(), "8");
  projeto->PutRef("SistemaProducao", Variant(std::shared_ptr<platform::Dispatch>(sistema)));
  EXPECT_EQ(projeto->Get("SistemaProducao").ToObject()->Call("Codigo").ToString(), "000000000");

  // Only the component's own objects fit its parts.
  EXPECT_EQ(NumeroDoErro([&] {
              sistema->PutRef("GraoSemente", Variant(std::shared_ptr<platform::Dispatch>(projeto)));
            }),
            platform::kErrTypeMismatch);
  // The eight parts have no setters.
  EXPECT_EQ(NumeroDoErro([&] { projeto->PutRef("Produto", Variant(criterio)); }),
            platform::kErrMemberNotFound);
}

TEST(ObjetosModelo, APartSetToNothingIsAnErrorNotACrash) {
  const char* const partes[] = {"TipoAgricultura", "TipoIntegracaoConsorcio",
                                "GraoSemente",     "TipoIrrigacao",
                                "TipoCultivo",     "FaseCicloProducao"};
  for (const char* parte : partes) {
    SCOPED_TRACE(parte);
    // Every part chosen first, so that the walk reaches the missing one.
    auto sistema = std::make_shared<SistemaProducaoObjeto>();
    for (const char* outra : partes) {
      sistema->Get(outra).ToObject()->Put("Codigo", Variant("1"));
    }
    sistema->PutRef(parte, Variant::Nothing());
    EXPECT_EQ(sistema->Get(parte).ToObject(), nullptr);
    EXPECT_EQ(NumeroDoErro([&] { sistema->Get("IsValido"); }), platform::kErrObjectNotSet);
    EXPECT_EQ(NumeroDoErro([&] { sistema->Call("Codigo"); }), platform::kErrObjectNotSet);
  }
}

TEST(ObjetosModelo, IntegracaoKeepsItsPublicVariables) {
  auto integracao = std::make_shared<IntegracaoObjeto>();
  EXPECT_EQ(integracao->Get("aintFin").ToString(), "");
  integracao->Call("FixarCriterios", {Variant::I2(3)});
  EXPECT_EQ(integracao->Get("aintFin").ToString(), "3");
  EXPECT_EQ(integracao->Get("aintAti").ToString(), "");
  integracao->Call("FixarCriterios", {Variant::I2(3), Variant::I2(1)});
  EXPECT_EQ(integracao->Get("aintAti").ToString(), "1");
  EXPECT_FALSE(integracao->Get("pbooFuncionario").ToBool());
}

}  // namespace
}  // namespace qov::fillin
