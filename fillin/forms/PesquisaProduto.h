#pragma once
// The product search without its window: the key rule of the search box, the rows a search
// lists (valid projects only, ten cells each with the width of their value), and taking a row's
// project up as the controller's current project.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ado/recordset.h"

namespace qov::fillin {

inline constexpr const char* kDadoInvalido = "Dado Inv\xC3\xA1lido";
inline constexpr const char* kNadaEncontrado =
    "Nenhum c\xC3\xB3"
    "digo de empreendimento foi encontrado.";
inline constexpr const char* kDicaGrade =
    "Clique 2(duas) vezes ou aperte ENTER no para selecionar o Empreendimento";
inline constexpr std::array<const char*, 10> kCabecalhosGrade = {
    "C\xC3\xB3"
    "d. Empreendimento",
    "Finalidade",
    "Atividade",
    "Modalidade",
    "Produto",
    "",
    "Variedade",
    "Cesta",
    "Zoneamento",
    "Consorcio"};
// The grid column that holds the variety a second time, hidden (0-based).
inline constexpr std::size_t kColunaOculta = 5;

// True for a key of the search box that runs the search (and is then dropped): every character
// code but backspace (8), paste (22), 32 to 57, 65 to 90, 97 to 122 and 191 to 256.
bool TeclaExecutaPesquisa(std::int32_t codigo);

struct LinhaGrade {
  std::array<std::string, 10> celulas;
  std::array<std::size_t, 10> larguras{};  // in characters
};

// The grid rows of a search result, from the current row to the end: projects whose end date
// (DATA_FIM, or DT_FIM in database mode; today when null) is not before `hoje` (an OLE date).
std::vector<LinhaGrade> LinhasGrade(platform::ado::Recordset& linhas, bool banco, double hoje);

enum class ResultadoPesquisa { DadoInvalido, NadaEncontrado, Linhas };

class PesquisaProduto {
 public:
  std::string programa;          // ProgramaCredito as decimal text
  std::string finalidadeFixada;  // FinalidadeFixada
  std::string atividadeFixada;   // AtividadeFixada

  void ProgramaCredito(std::int16_t aintPrgCred) { programa = std::to_string(aintPrgCred); }

  // BTN_PES_Click without its window: the rows of a search for the text (blanks around it
  // dropped), or why there are none. The previous rows go in any case but for blank text.
  ResultadoPesquisa Pesquisar(const std::string& texto);
  const std::vector<LinhaGrade>& Linhas() const { return linhas_; }

  // Takes up the project of a data row (1 on; 0 is the header and does nothing): the controller
  // looks it up again and makes it current. True when a row was taken.
  bool Escolher(std::size_t linha) const;

 private:
  std::vector<LinhaGrade> linhas_;
};

}  // namespace qov::fillin
