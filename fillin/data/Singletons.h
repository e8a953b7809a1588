#pragma once
// The component's state, one copy per host thread (the component is apartment-threaded: two
// host threads each have their own mode, server name, connections and controllers), and its
// accessors.

#include <memory>
#include <string>

#include "fillin/data/Conexoes.h"

namespace qov::fillin {

class ControleEmpr;
class ControleSisProd;

struct EstadoSingletons {
  std::string servidor;     // SQL Server name given by the host; empty = none
  bool bancoDados = false;  // database mode; once set it stays set
  ConexaoAdo conexaoArquivo;
  ConexaoAdo conexaoBanco;  // hand-over slot, null between calls
  // The controller singletons. Their module creates them on first use (it knows their types);
  // resetControleEmpr drops the project controller.
  std::shared_ptr<ControleEmpr> controleEmpr;
  std::shared_ptr<ControleSisProd> controleSisProd;
};

// This thread's state.
EstadoSingletons& EstadoComponente();

void setServidor(const std::string& servidor);
// The file-mode connection: opened on first use, then the same one every time.
ConexaoAdo getConexaoArquivo();
// A new database connection on every call, or null after the failure message; the caller owns it.
ConexaoAdo getConexaoBanco();
void resetControleEmpr();
// The controller singletons, created on first use (defined with the controllers).
std::shared_ptr<ControleEmpr> getControleEmpr();
std::shared_ptr<ControleSisProd> getControleSisProd();

}  // namespace qov::fillin
