#pragma once
// The component's state, one copy per host thread (the component is apartment-threaded: two
// host threads each have their own mode, server name, connections and controllers), and its
// accessors.

#include <memory>
#include <string>

#include "platform/ado/connection.h"

namespace qov::fillin {

class ControleEmpr;
class ControleSisProd;

struct EstadoSingletons {
  std::string servidor;     // SQL Server name given by the host; empty = none
  bool bancoDados = false;  // database mode; once set it stays set
  std::shared_ptr<platform::ado::Connection> conexaoArquivo;
  std::shared_ptr<platform::ado::Connection> conexaoBanco;  // hand-over slot, null between calls
  // The controller singletons. Their module creates them on first use (it knows their types);
  // resetControleEmpr drops the project controller.
  std::shared_ptr<ControleEmpr> controleEmpr;
  std::shared_ptr<ControleSisProd> controleSisProd;
};

// This thread's state.
EstadoSingletons& EstadoComponente();

void setServidor(const std::string& servidor);
// The file-mode connection: opened on first use, then the same one every time.
std::shared_ptr<platform::ado::Connection> getConexaoArquivo();
// A new database connection on every call, or null after the failure message; the caller owns it.
std::shared_ptr<platform::ado::Connection> getConexaoBanco();
void resetControleEmpr();

}  // namespace qov::fillin
