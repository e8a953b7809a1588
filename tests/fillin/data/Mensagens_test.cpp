#include "fillin/data/Mensagens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fillin/data/data_test_support.h"

namespace qov::fillin {
namespace {

TEST(Mensagens, OneActionTellsTheUnreachableDatabaseOnceAndEveryOtherMessageEachTime) {
  testing::MessageRecorder mensagens;
  const Mensagem semServidor{.titulo = kTituloComponente, .texto = "sem servidor", .umaVez = true};
  {
    const MensagensUnicas umaVez;
    MostrarMensagem(semServidor);
    {
      const MensagensUnicas aninhado;  // an inner scope does not start afresh
      MostrarMensagem(semServidor);
    }
    MostrarMensagem("nada encontrado");
    MostrarMensagem("nada encontrado");  // a second search that finds nothing says so again
    EXPECT_FALSE(Perguntar("sair?"));
    EXPECT_FALSE(Perguntar("sair?"));  // asked again
  }
  MostrarMensagem(semServidor);  // a new action tells it again
  std::vector<std::string> textos;
  for (const Mensagem& m : mensagens.shown) textos.push_back(m.texto);
  EXPECT_EQ(textos, (std::vector<std::string>{"sem servidor", "nada encontrado", "nada encontrado",
                                              "sair?", "sair?", "sem servidor"}));
  EXPECT_EQ(mensagens.shown[1].titulo, kTituloComponente);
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
