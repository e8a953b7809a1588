#include "fillin/data/Mensagens.h"

#include <gtest/gtest.h>

#include "tests/fillin/data/data_test_support.h"

namespace qov::fillin {
namespace {

TEST(Mensagens, OneActionTellsTheSameMessageOnce) {
  testing::MessageRecorder mensagens;
  {
    const MensagensUnicas umaVez;
    MostrarMensagem("sem servidor");
    {
      const MensagensUnicas aninhado;  // an inner scope does not start afresh
      MostrarMensagem("sem servidor");
    }
    MostrarMensagem("outra coisa");
    EXPECT_FALSE(Perguntar("sair?"));
    EXPECT_FALSE(Perguntar("sair?"));  // asked again
  }
  MostrarMensagem("sem servidor");
  ASSERT_EQ(mensagens.shown.size(), 5u);
  EXPECT_EQ(mensagens.shown[0].texto, "sem servidor");
  EXPECT_EQ(mensagens.shown[1].texto, "outra coisa");
  EXPECT_EQ(mensagens.shown[3].texto, "sair?");
  EXPECT_EQ(mensagens.shown[4].texto, "sem servidor");
  EXPECT_EQ(mensagens.shown[0].titulo, kTituloComponente);
}

TEST(Mensagens, AQuestionGetsTheSinksAnswerAndNoWithoutOne) {
  {
    testing::MessageRecorder mensagens;
    EXPECT_FALSE(Perguntar("sair?"));
    mensagens.respostaSim = true;
    EXPECT_TRUE(Perguntar("sair?"));
    ASSERT_EQ(mensagens.shown.size(), 2u);
    EXPECT_TRUE(mensagens.shown[0].simNao);
  }
  EXPECT_FALSE(HaExibicaoMensagens());
  EXPECT_FALSE(Perguntar("sair?"));  // nobody can answer
}

}  // namespace
}  // namespace qov::fillin
