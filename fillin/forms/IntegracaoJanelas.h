#pragma once
// The host's entry class with its windows: Integracao plus the project form (its cascade and the
// window), the production-system form made anew on each pass, and Show, which walks the user
// from the project to its production system and back until a choice is made or cancelled.

#include <memory>
#include <string>

#include "fillin/control/Integracao.h"
#include "fillin/forms/CascataEmpreendimento.h"

namespace qov::fillin {

class EmpreendimentoForm;

inline constexpr const char* kTituloSelecao = "Selecionar empreendimento Vers\xC3\xA3o: ";

class IntegracaoJanelas {
 public:
  IntegracaoJanelas();
  ~IntegracaoJanelas();
  IntegracaoJanelas(const IntegracaoJanelas&) = delete;
  IntegracaoJanelas& operator=(const IntegracaoJanelas&) = delete;

  Integracao& Base() { return integracao_; }
  CascataEmpreendimento& Cascata() { return cascata_; }

  // Initialises the project form as the host asks: its fields, the current project, its lists
  // and the preselection. Nothing is shown.
  void CarregarFormulario(const std::string& astrCodPrograma,
                          const std::string& astrEmpreendimento = {},
                          const std::string& astrSistemaProducao = {},
                          const std::string& astrServidor = {});
  // Shows the selection (a Qt application is made when the host has none); returns when the
  // user has chosen a project with its production system, or cancelled. Without a display (and
  // no test driving the windows) it returns at once and changes nothing.
  void Show();

  // The project form, made on first use (needs a Qt application).
  EmpreendimentoForm& FormularioEmpreendimento();

 private:
  Integracao integracao_;
  CascataEmpreendimento cascata_;
  std::unique_ptr<EmpreendimentoForm> janela_;
};

}  // namespace qov::fillin
