#include "fillin/forms/PesquisaProduto.h"

#include "fillin/control/ControleEmpr.h"
#include "fillin/data/Comando.h"
#include "fillin/data/DAOPM.h"
#include "fillin/data/Singletons.h"
#include "fillin/model/Funcoes.h"
#include "platform/com/com_error.h"

namespace qov::fillin {
namespace {

std::size_t Caracteres(const std::string& texto) { return SplitCharacters(texto).size(); }

std::string SemBrancosNasPontas(const std::string& texto) {
  const auto inicio = texto.find_first_not_of(' ');
  if (inicio == std::string::npos) return {};
  return texto.substr(inicio, texto.find_last_not_of(' ') - inicio + 1);
}

// How a cell is read: its column in each mode, and whether trailing blanks go.
struct Coluna {
  const char* arquivo;
  const char* banco;
  bool aparar;
};
constexpr std::array<Coluna, 10> kColunas = {{
    {"#Codigo", "CD_EPD_RCR", false},
    {"Finalidade", "NM_FIN_EPD", true},
    {"Atividade", "NM_ATV_EPD", true},
    {"Modalidade", "NM_MOD", true},
    {"Produto", "NM_PRD", true},
    {"Variedade", "NM_VRD", true},
    {"Variedade", "NM_VRD", true},
    {"Cesta", "NM_CES", false},
    {"Zoneamento", "NM_ZON", false},
    {"Consorcio", "NM_CNS", false},
}};
constexpr std::size_t kColunaZoneamento = 8;

}  // namespace

bool TeclaExecutaPesquisa(std::int32_t codigo) {
  const bool tomada = codigo == 8 || codigo == 22 || (codigo >= 32 && codigo <= 57) ||
                      (codigo >= 65 && codigo <= 90) || (codigo >= 97 && codigo <= 122) ||
                      (codigo >= 191 && codigo <= 256);
  return !tomada;
}

std::vector<LinhaGrade> LinhasGrade(platform::ado::Recordset& linhas, bool banco, double hoje) {
  std::vector<LinhaGrade> grade;
  for (; !linhas.Eof(); linhas.MoveNext()) {
    double fim = hoje;
    if (const auto texto = TextoOuNulo(linhas, banco ? "DT_FIM" : "DATA_FIM")) {
      const auto data = LerData(*texto);
      if (!data) throw platform::ComError(platform::kErrTypeMismatch);
      fim = *data;
    }
    if (fim < hoje) continue;
    LinhaGrade linha;
    for (std::size_t c = 0; c < kColunas.size(); ++c) {
      const Coluna& coluna = kColunas[c];
      const char* nome = banco ? coluna.banco : coluna.arquivo;
      std::string valor;
      if (c == kColunaZoneamento) {
        valor = TextoOuNulo(linhas, nome).value_or(" ");
      } else {
        valor = Texto(linhas, nome);
      }
      // In file mode a trimmed cell is as wide as the value as read; in database mode (and for
      // every untrimmed cell) as wide as what is written.
      const std::size_t larguraLida = Caracteres(valor);
      // The database also trims the cells the file leaves as read (but the code).
      if (coluna.aparar || (banco && c != 0)) {
        if (c != kColunaZoneamento || valor != " ") valor = SemBrancosFinais(valor);
      }
      linha.celulas[c] = valor;
      linha.larguras[c] = !banco && coluna.aparar ? larguraLida : Caracteres(valor);
    }
    grade.push_back(std::move(linha));
  }
  return grade;
}

ResultadoPesquisa PesquisaProduto::Pesquisar(const std::string& texto) {
  const double hoje = Hoje();
  const std::string procurado = SemBrancosNasPontas(texto);
  if (procurado.empty()) return ResultadoPesquisa::DadoInvalido;
  DAOPM daopm;
  const auto linhas =
      daopm.GetProdutoVariedade(procurado, "produto", atividadeFixada, finalidadeFixada, programa);
  linhas_.clear();
  if (linhas->Eof()) return ResultadoPesquisa::NadaEncontrado;
  linhas->MoveFirst();
  linhas_ = LinhasGrade(*linhas, EstadoComponente().bancoDados, hoje);
  return ResultadoPesquisa::Linhas;
}

bool PesquisaProduto::Escolher(std::size_t linha) const {
  if (linha < 1 || linha > linhas_.size()) return false;
  getControleEmpr()->InformarEmpreendimento(linhas_[linha - 1].celulas[0]);
  return true;
}

}  // namespace qov::fillin
