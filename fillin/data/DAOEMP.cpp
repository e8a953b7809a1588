#include "fillin/data/DAOEMP.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "fillin/data/AppConfig.h"
#include "fillin/data/Comando.h"
#include "fillin/data/Mensagens.h"
#include "fillin/data/Singletons.h"
#include "fillin/model/Funcoes.h"
#include "platform/com/com_error.h"
#include "platform/com/variant.h"

namespace qov::fillin {
namespace {

// Characters [inicio, inicio + tamanho) of the code (1-based, as Mid counts), fewer or none
// past its end.
std::string Mid(const std::string& texto, std::size_t inicio, std::size_t tamanho) {
  bool ascii = true;
  for (const char c : texto) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return inicio - 1 < texto.size() ? texto.substr(inicio - 1, tamanho) : std::string();
  const auto caracteres = SplitCharacters(texto);
  std::string parte;
  for (std::size_t i = inicio - 1; i < caracteres.size() && i < inicio - 1 + tamanho; ++i) {
    parte += caracteres[i];
  }
  return parte;
}

std::int16_t Inteiro(const std::string& fatia) { return platform::Variant(fatia).ToI2(); }

std::string Decimal(std::int16_t valor) { return std::to_string(valor); }

std::string Completar(std::int16_t valor, std::int32_t tamanho) {
  return CompletarEsquerda(std::to_string(valor), tamanho, "0");
}

// Where each level's code stands in the project code (1-based position, length).
struct Fatia {
  std::size_t inicio;
  std::size_t tamanho;
};
constexpr std::array<Fatia, 8> kFatias = {Fatia{2, 1}, Fatia{1, 1},  Fatia{3, 2},  Fatia{5, 4},
                                          Fatia{9, 3}, Fatia{13, 1}, Fatia{14, 1}, Fatia{12, 1}};

// The columns of the level names in a project-file record.
constexpr std::array<std::size_t, 8> kColunasNomes = {3, 4, 5, 6, 7, 8, 9, 12};
constexpr std::size_t kCamposMinimos = 13;

constexpr std::array<const char*, 8> kColunasBanco = {
    "NM_FIN_EPD", "NM_ATV_EPD", "NM_MOD", "NM_PRD", "NM_VRD", "NM_CES", "NM_ZON", "NM_CNS"};
constexpr std::size_t kNivelZoneamento = 6;

std::string SemAspas(std::string texto) {
  std::erase(texto, '"');
  return texto;
}

}  // namespace

// Each node's parent keys while the tree is built: every key met, each followed by "|" (a key
// never holds "|": it is made of digits and signs), with repeats, which Concluir drops. A set of
// the keys per node cost several times the keys themselves on large files.
struct MontadorArvore::Estado {
  struct Pais {
    std::string chaves;
    std::size_t ultima = 0;  // where the last key met starts in `chaves`

    void Anotar(const std::string& chave) {
      // Records come grouped: the key of the record before is the usual repeat.
      if (!chaves.empty() &&
          std::string_view(chaves).substr(ultima, chaves.size() - 1 - ultima) == chave) {
        return;
      }
      ultima = chaves.size();
      chaves += chave;
      chaves += '|';
    }

    // The keys in the order they were first met, apart by "|".
    std::string Texto() const {
      std::unordered_set<std::string_view> vistas;
      std::string texto;
      const std::string_view todas(chaves);
      for (std::size_t inicio = 0; inicio < todas.size();) {
        const std::size_t fim = todas.find('|', inicio);
        const std::string_view chave = todas.substr(inicio, fim - inicio);
        if (vistas.insert(chave).second) {
          if (vistas.size() > 1) texto += '|';
          texto += chave;
        }
        inicio = fim + 1;
      }
      return texto;
    }
  };
  std::array<NivelPtr, 8> niveis;
  std::array<std::unordered_map<ItemEmpr*, Pais>, 8> pais;
};

MontadorArvore::MontadorArvore()
    : arvore_(std::make_shared<fillin::Arvore>()), estado_(std::make_shared<Estado>()) {}

MontadorArvore::Codigos MontadorArvore::CodigosDoProjeto(const std::string& codigo) {
  Codigos codigos{};
  for (std::size_t i = 0; i < 8; ++i) {
    codigos[i] = Inteiro(Mid(codigo, kFatias[i].inicio, kFatias[i].tamanho));
  }
  return codigos;
}

void MontadorArvore::Adicionar(const Codigos& codigos, const std::array<std::string, 8>& nomes) {
  const std::string f = Decimal(codigos[0]);
  const std::string a = Decimal(codigos[1]);
  const std::string chaveCesta =
      a + f + Completar(codigos[2], 2) + Completar(codigos[3], 4) + Completar(codigos[4], 3);
  const std::string c = Decimal(codigos[5]);
  const std::array<std::string, 8> chaves = {
      std::string(),
      f,
      a + f,
      a + f + Completar(codigos[2], 2),
      a + f + Completar(codigos[2], 2) + Completar(codigos[3], 4),
      chaveCesta,
      chaveCesta + c,
      chaveCesta + c + Decimal(codigos[6])};

  for (std::size_t i = 0; i < 8; ++i) {
    NivelPtr& nivel = estado_->niveis[i];
    if (!nivel) {
      nivel = std::make_shared<Nivel>();
      arvore_->Add(nivel, std::string(kNiveis[i]));
    }
    const std::string nome = LimparNome(nomes[i]);
    // AdicionarItem: a new name makes a node; a known one gains the parent key once.
    if (!ExisteChave(*nivel, nome)) {
      auto item = std::make_shared<ItemEmpr>();
      item->SetNome(nome);
      item->SetCodigo(codigos[i]);
      item->SetGrupo(static_cast<std::int16_t>(i + 1));
      estado_->pais[i][item.get()].Anotar(chaves[i]);
      nivel->Add(item, nome);
      continue;
    }
    estado_->pais[i][nivel->Item(std::string_view(nome)).get()].Anotar(chaves[i]);
  }
}

ArvorePtr MontadorArvore::Concluir() {
  for (auto& nivel : estado_->pais) {
    for (auto& [item, pais] : nivel) {
      item->SetPai(pais.Texto());
      pais = {};
    }
  }
  estado_ = std::make_shared<Estado>();
  return arvore_;
}

std::string LimparNome(std::string nome) {
  while (!nome.empty() && nome.back() == ' ') nome.pop_back();
  return SemAspas(std::move(nome));
}

namespace {

// One record of the project file (a line after the header) into the tree.
void AdicionarRegistro(MontadorArvore& montador, const std::string& linha) {
  // An empty line has no field at all, not even column 0.
  if (linha.empty()) throw platform::ComError(platform::kErrSubscriptOutOfRange);
  const auto campos = SepararCampos(linha);
  // The codes come from column 0 before any name is read from the later columns.
  const auto codigos = MontadorArvore::CodigosDoProjeto(SemAspas(campos[0]));
  if (campos.size() < kCamposMinimos) {
    throw platform::ComError(platform::kErrSubscriptOutOfRange);
  }
  std::array<std::string, 8> nomes;
  for (std::size_t n = 0; n < 8; ++n) nomes[n] = campos[kColunasNomes[n]];
  montador.Adicionar(codigos, nomes);
}

}  // namespace

// Each line goes into the tree as it is read, so the file's lines are never all held at once.
ArvorePtr LerArvore(ArquivoTexto& arquivo) {
  MontadorArvore montador;
  // The first line is the header, whatever it holds.
  if (!arquivo.AtEndOfStream()) arquivo.ReadLine();
  while (!arquivo.AtEndOfStream()) AdicionarRegistro(montador, arquivo.ReadLine());
  return montador.Concluir();
}

ArvorePtr LerArvore(const std::vector<std::string>& linhas) {
  MontadorArvore montador;
  // The first line is the header, whatever it holds.
  for (std::size_t i = 1; i < linhas.size(); ++i) AdicionarRegistro(montador, linhas[i]);
  return montador.Concluir();
}

DAOEMP::DAOEMP() {
  auto arquivo = AbrirArquivoEmpreendimento();
  if (EstadoComponente().bancoDados) {
    arvore_ = GetDadosBD();
    return;
  }
  if (arquivo) arvore_ = LerArvore(*arquivo);
}

ArvorePtr DAOEMP::GetDadosBD() const {
  const auto linhas = AbrirConsulta(getConexaoBanco(), consultas::EmpreendimentosBD());
  if (linhas->RecordCount() < 1) {
    MostrarMensagem(kSemProcessamentoBacen + DataCurtaDoSistema(Hoje()));
    return nullptr;
  }
  MontadorArvore montador;
  for (; !linhas->Eof(); linhas->MoveNext()) {
    std::array<std::string, 8> nomes;
    for (std::size_t i = 0; i < 8; ++i) {
      nomes[i] = i == kNivelZoneamento ? TextoOuNulo(*linhas, kColunasBanco[i]).value_or("")
                                       : Texto(*linhas, kColunasBanco[i]);
    }
    montador.Adicionar(Texto(*linhas, "CD_EPD_RCR"), nomes);
  }
  return montador.Concluir();
}

NivelPtr DAOEMP::GetNivel(std::size_t nivel) const {
  if (!arvore_) throw platform::ComError(platform::kErrObjectNotSet);
  return arvore_->Item(std::string_view(kNiveis[nivel]));
}

}  // namespace qov::fillin
