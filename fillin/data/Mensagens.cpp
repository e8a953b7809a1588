#include "fillin/data/Mensagens.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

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

ExibirMensagem& ExibicaoPadrao() {
  static ExibirMensagem exibir;
  return exibir;
}

// The once-only messages shown since the outermost MensagensUnicas of this thread began; none
// when no MensagensUnicas lives.
thread_local std::optional<std::set<std::pair<std::string, std::string>>> tJaMostradas;
thread_local int tEscopos = 0;

bool Exibir(const Mensagem& mensagem) {
  // A question is asked every time: its answer is what the caller goes by.
  if (tJaMostradas && mensagem.umaVez && !mensagem.simNao &&
      !tJaMostradas->emplace(mensagem.titulo, mensagem.texto).second) {
    return true;
  }
  ExibirMensagem exibir;
  {
    std::lock_guard lock(Guard());
    exibir = Exibicao() ? Exibicao() : ExibicaoPadrao();
  }
  if (exibir) return exibir(mensagem);
  std::fprintf(stderr, "%s: %s\n", mensagem.titulo.c_str(), mensagem.texto.c_str());
  return !mensagem.simNao;
}

}  // namespace

void DefinirExibicaoMensagens(ExibirMensagem exibir) {
  std::lock_guard lock(Guard());
  Exibicao() = std::move(exibir);
}

void DefinirExibicaoPadraoMensagens(ExibirMensagem exibir) {
  std::lock_guard lock(Guard());
  ExibicaoPadrao() = std::move(exibir);
}

bool HaExibicaoMensagens() {
  std::lock_guard lock(Guard());
  return static_cast<bool>(Exibicao());
}

void MostrarMensagem(std::string texto, IconeMensagem icone) {
  Exibir(Mensagem{kTituloComponente, std::move(texto), icone});
}

void MostrarMensagem(Mensagem mensagem) { Exibir(mensagem); }

bool Perguntar(std::string texto) {
  return Exibir(Mensagem{kTituloComponente, std::move(texto), IconeMensagem::Nenhum, true});
}

MensagensUnicas::MensagensUnicas() {
  if (tEscopos++ == 0) tJaMostradas.emplace();
}

MensagensUnicas::~MensagensUnicas() {
  if (--tEscopos == 0) tJaMostradas.reset();
}

}  // namespace qov::fillin
