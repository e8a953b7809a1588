#pragma once
// The component's message boxes. Data routines only say what to show; the window side (the
// component's forms) provides the function that shows it, tests install a recorder, and without
// either the message goes to the standard error stream.

#include <functional>
#include <string>

namespace qov::fillin {

inline constexpr const char* kTituloComponente = "Quillmere";

enum class IconeMensagem { Nenhum, Critico, Informacao };

struct Mensagem {
  std::string titulo;
  std::string texto;
  IconeMensagem icone = IconeMensagem::Nenhum;
  bool simNao = false;  // a question with Yes and No; otherwise OK only
  // Told once while a MensagensUnicas lives: the database that cannot be reached, which one
  // action meets in several steps. Every other message is shown each time it comes.
  bool umaVez = false;
};

// Shows a message; the answer is true for OK or Yes.
using ExibirMensagem = std::function<bool(const Mensagem&)>;

// Replaces the function that shows messages (process-wide); an empty function restores the default.
void DefinirExibicaoMensagens(ExibirMensagem exibir);
bool HaExibicaoMensagens();
// The default itself, used while no function is set: the window side sets it when it is loaded,
// so that a message shows whenever a call meets it, not only inside a form. Unset, the standard
// error stream.
void DefinirExibicaoPadraoMensagens(ExibirMensagem exibir);

// An OK-only message box with the component's title.
void MostrarMensagem(std::string texto, IconeMensagem icone = IconeMensagem::Nenhum);
void MostrarMensagem(Mensagem mensagem);
// A Yes/No question with the component's title, no icon; true for Yes. Without a sink nobody
// can answer: No.
bool Perguntar(std::string texto);

// While one lives on this thread, a message marked `umaVez` that was already shown in its time is
// not shown again (one action that meets the same failure in several steps tells it once).
class MensagensUnicas {
 public:
  MensagensUnicas();
  ~MensagensUnicas();
  MensagensUnicas(const MensagensUnicas&) = delete;
  MensagensUnicas& operator=(const MensagensUnicas&) = delete;
};

}  // namespace qov::fillin
