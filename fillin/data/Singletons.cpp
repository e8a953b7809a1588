#include "fillin/data/Singletons.h"

#include <utility>

#include "fillin/data/Conexoes.h"

namespace qov::fillin {

EstadoSingletons& EstadoComponente() {
  thread_local EstadoSingletons estado;
  return estado;
}

void setServidor(const std::string& servidor) { EstadoComponente().servidor = servidor; }

ConexaoAdo getConexaoArquivo() {
  auto& estado = EstadoComponente();
  if (!estado.conexaoArquivo) estado.conexaoArquivo = AbrirConexaoArquivo();
  return estado.conexaoArquivo;
}

ConexaoAdo getConexaoBanco() {
  auto& estado = EstadoComponente();
  if (!estado.conexaoBanco) estado.conexaoBanco = AbrirConexaoBanco();
  return std::exchange(estado.conexaoBanco, nullptr);
}

void resetControleEmpr() { EstadoComponente().controleEmpr.reset(); }

}  // namespace qov::fillin
