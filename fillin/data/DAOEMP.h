#pragma once
// The project classification tree: eight levels (Finalidade to Consorcio) of ItemEmpr nodes,
// loaded once when the object is made, from the project file in file mode or from T736EREC in
// database mode. Making the object is also where the component decides its data source.
//
// Each level is an ordered collection keyed by the node's name: a name occurs once per level, and
// its Pai lists every parent chain it was met under, joined with "|".

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fillin/data/ArquivoTexto.h"
#include "fillin/model/ItemEmpr.h"
#include "fillin/model/KeyedCollection.h"

namespace qov::fillin {

using Nivel = KeyedCollection<ItemEmpr>;
using NivelPtr = std::shared_ptr<Nivel>;
using Arvore = KeyedCollection<Nivel>;
using ArvorePtr = std::shared_ptr<Arvore>;

// The level names under which the tree holds its levels, in level order (Grupo 1 to 8).
inline constexpr std::array<const char*, 8> kNiveis = {"Finalidade", "Atividade", "Modalidade",
                                                       "Produto",    "Variedade", "Cesta",
                                                       "Zoneamento", "Consorcio"};

inline constexpr const char* kSemProcessamentoBacen =
    "Processamento com o BACEN n\xC3\xA3o foi realizado em ";

// Builds a tree from project records, one record at a time.
class MontadorArvore {
 public:
  using Codigos = std::array<std::int16_t, 8>;

  MontadorArvore();
  // The eight level codes of a project code, in level order. Raises ComError 13 when a level's
  // slice of the code is not a number.
  static Codigos CodigosDoProjeto(const std::string& codigo);
  // One record: the 14-digit project code and the eight level names in level order, as read
  // (they are cleaned here). Raises ComError 13 when a level's slice of the code is not a number.
  void Adicionar(const std::string& codigo, const std::array<std::string, 8>& nomes) {
    Adicionar(CodigosDoProjeto(codigo), nomes);
  }
  void Adicionar(const Codigos& codigos, const std::array<std::string, 8>& nomes);
  // The tree, with every node's Pai written out; the builder is done then.
  ArvorePtr Concluir();

 private:
  struct Estado;
  ArvorePtr arvore_;
  std::shared_ptr<Estado> estado_;
};

// A name as the tree keeps it: trailing blanks removed, then every double quote.
std::string LimparNome(std::string nome);

// The tree of a project file: its first line is a header; every other line a record. Raises
// ComError 13 for a code whose slices are not numbers, then 9 for a record of fewer than 13
// fields (the code is read first, so a short record with a bad code gives 13).
ArvorePtr LerArvore(ArquivoTexto& arquivo);
// The same over the file's lines, as ArquivoTexto reads them.
ArvorePtr LerArvore(const std::vector<std::string>& linhas);

class DAOEMP {
 public:
  // Decides the data source (see AbrirArquivoEmpreendimento) and loads the tree.
  DAOEMP();

  // The level collections themselves (not copies). ComError 91 without a tree; 5 when the tree
  // lacks the level (a project file with only its header).
  NivelPtr GetFinalidades() const { return GetNivel(0); }
  NivelPtr GetAtividades() const { return GetNivel(1); }
  NivelPtr GetModalidades() const { return GetNivel(2); }
  NivelPtr GetProdutos() const { return GetNivel(3); }
  NivelPtr GetVariedades() const { return GetNivel(4); }
  NivelPtr GetCestaSafras() const { return GetNivel(5); }
  NivelPtr GetZoneamentos() const { return GetNivel(6); }
  NivelPtr GetConsorcios() const { return GetNivel(7); }

  // A new tree read from the database whatever the mode, or null (after the message) when the
  // latest reference date has no row. The tree held is not replaced.
  ArvorePtr GetDadosBD() const;

  const ArvorePtr& Arvore() const { return arvore_; }

 private:
  NivelPtr GetNivel(std::size_t nivel) const;

  ArvorePtr arvore_;
};

}  // namespace qov::fillin
