#include "fillin/data/Mensagens.h"

#include <cstdio>
#include <mutex>

namespace qov::fillin {
namespace {

std::mutex& Guard() {
  static std::mutex guard;
  return guard;
}

ExibirMensagem& Exibicao() {
  static ExibirMensagem exibir;
  return exibir;
}

}  // namespace

void DefinirExibicaoMensagens(ExibirMensagem exibir) {
  std::lock_guard lock(Guard());
  Exibicao() = std::move(exibir);
}

void MostrarMensagem(std::string texto, IconeMensagem icone) {
  ExibirMensagem exibir;
  {
    std::lock_guard lock(Guard());
    exibir = Exibicao();
  }
  Mensagem mensagem{kTituloComponente, std::move(texto), icone};
  if (exibir) {
    exibir(mensagem);
  } else {
    std::fprintf(stderr, "%s: %s\n", mensagem.titulo.c_str(), mensagem.texto.c_str());
  }
}

}  // namespace qov::fillin
