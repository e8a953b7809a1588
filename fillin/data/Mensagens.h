#pragma once
// The component's message boxes. Data routines only say what to show; the window side (the
// component's forms) installs the function that shows it, tests install a recorder, and without
// either the message goes to the standard error stream.

#include <functional>
#include <string>

namespace qov::fillin {

inline constexpr const char* kTituloComponente = "Quillmere";

enum class IconeMensagem { Nenhum, Critico };

struct Mensagem {
  std::string titulo;
  std::string texto;
  IconeMensagem icone = IconeMensagem::Nenhum;
};

using ExibirMensagem = std::function<void(const Mensagem&)>;

// Replaces the function that shows messages (process-wide); an empty function restores the default.
void DefinirExibicaoMensagens(ExibirMensagem exibir);

// An OK-only message box with the component's title.
void MostrarMensagem(std::string texto, IconeMensagem icone = IconeMensagem::Nenhum);

}  // namespace qov::fillin
