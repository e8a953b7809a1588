// Loading a project file of 100,000 records into the classification tree: reading the ANSI file
// line by line and building the eight levels with their parent chains. The peak resident memory
// of the process is reported as a counter.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "fillin/data/ArquivoTexto.h"
#include "fillin/data/DAOEMP.h"
#include "tests/support/temp_prefix.h"

namespace {

constexpr int kRegistros = 100000;

// Records spread like real reference data: few purposes and activities, many products and
// varieties, each product under several baskets and zonings.
std::string ArquivoProjeto() {
  std::string texto =
      "\"#CODIGO\",DATA_INICIO,DATA_FIM,FINALIDADE,ATIVIDADE,MODALIDADE,PRODUTO,VARIEDADE,CESTA,"
      "ZONEAMENTO,UNIDADE_MEDIDA,UNIDADE_MEDIDA_PREVISAO,CONSORCIO,CD_CDL_MAE,CD_TIPO_CULTURA\r\n";
  char linha[512];
  for (int i = 0; i < kRegistros; ++i) {
    const int atividade = 1 + i % 2, finalidade = 1 + (i / 2) % 3, modalidade = 1 + (i / 6) % 12;
    const int produto = 1 + (i / 72) % 900, variedade = 1 + (i / 7) % 400;
    const int consorcio = i % 3 == 0, cesta = (i / 5) % 4, zona = 1 + i % 5;
    std::snprintf(linha, sizeof linha,
                  "\"%d%d%02d%04d%03d%d%d%d\",01/07/2023,,Finalidade %d,Atividade %d,Modalidade "
                  "%d,\"Produto %d, gr\xE3o\",Variedade %d,Cesta %d,Zona %d,Quilograma,Hectare,"
                  "Cons\xF3rcio %d,,1\r\n",
                  atividade, finalidade, modalidade, produto, variedade, consorcio, cesta, zona,
                  finalidade, atividade, modalidade, produto, variedade, cesta, zona, consorcio);
    texto += linha;
  }
  return texto;
}

void BM_LoadProjectTree(benchmark::State& state) {
  qov::testing::TempDir pasta;
  const auto arquivo = pasta.Path() / "Empreendimento.csv";
  qov::testing::WriteFile(arquivo, ArquivoProjeto());
  std::size_t nos = 0;
  for (auto _ : state) {
    qov::fillin::ArquivoTexto texto(arquivo.string());
    const auto arvore = qov::fillin::LerArvore(texto);
    nos = 0;
    for (const auto& [nome, nivel] : *arvore) nos += nivel->Count();
    benchmark::DoNotOptimize(nos);
  }
  rusage uso{};
  getrusage(RUSAGE_SELF, &uso);
  state.counters["records"] = kRegistros;
  state.counters["nodes"] = static_cast<double>(nos);
  state.counters["peak_rss_MiB"] = static_cast<double>(uso.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_LoadProjectTree)->Unit(benchmark::kMillisecond);

}  // namespace
