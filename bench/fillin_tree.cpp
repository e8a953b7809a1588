// Loading a project file of 100,000 records into the classification tree: reading the ANSI file
// line by line and building the eight levels with their parent chains. The peak resident memory
// of the process is reported as a counter. BM_LoadProjectTreeAgainstSqlite does the same in a
// process of its own beside the sqlite3 program importing the file and grouping it by the same
// eight names, in the same run: "speed_vs_sqlite" is sqlite3's time over ours and
// "memory_vs_sqlite" sqlite3's peak resident memory over ours (the goals are at least 1.0 and
// 0.8). Needs sqlite3 (Debian: sqlite3).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

struct Processo {
  bool ok = false;
  double segundos = 0;
  double picoMiB = 0;  // peak resident memory
};

// Runs `filho` in a process of its own (it returns the exit code) and waits for it.
template <typename Filho>
Processo Medir(Filho filho) {
  const auto inicio = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(filho());
  Processo resultado;
  int status = 0;
  rusage uso{};
  if (pid < 0 || wait4(pid, &status, 0, &uso) != pid) return resultado;
  resultado.segundos =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  resultado.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  resultado.picoMiB = static_cast<double>(uso.ru_maxrss) / 1024.0;
  return resultado;
}

void BM_LoadProjectTreeAgainstSqlite(benchmark::State& state) {
  if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
    state.SkipWithError("sqlite3 is not installed");
    return;
  }
  qov::testing::TempDir pasta;
  const std::string arquivo = (pasta.Path() / "Empreendimento.csv").string();
  qov::testing::WriteFile(arquivo, ArquivoProjeto());
  const std::string importar = ".import " + arquivo + " t";
  const char* consulta =
      "SELECT FINALIDADE, ATIVIDADE, MODALIDADE, PRODUTO, VARIEDADE, CESTA, ZONEAMENTO, "
      "CONSORCIO, COUNT(*) FROM t GROUP BY 1, 2, 3, 4, 5, 6, 7, 8;";

  double nossos = 0, deles = 0, nossoPico = 0, picoDeles = 0;
  for (auto _ : state) {
    const Processo sqlite = Medir([&] {
      const int nada = ::open("/dev/null", O_WRONLY);
      if (nada < 0 || dup2(nada, 1) < 0) return 3;
      execlp("sqlite3", "sqlite3", ":memory:", "-cmd", ".mode csv", "-cmd", importar.c_str(),
             consulta, static_cast<char*>(nullptr));
      return 4;
    });
    const Processo vazio = Medir([] { return 0; });
    state.counters["fork_baseline_MiB"] = vazio.picoMiB;
    const Processo nosso = Medir([&] {
      try {
        qov::fillin::ArquivoTexto texto(arquivo);
        return qov::fillin::LerArvore(texto) ? 0 : 1;
      } catch (...) {
        return 2;
      }
    });
    if (!sqlite.ok || !nosso.ok) {
      state.SkipWithError(sqlite.ok ? "the tree could not be loaded" : "sqlite3 failed");
      break;
    }
    state.SetIterationTime(nosso.segundos);
    nossos += nosso.segundos;
    deles += sqlite.segundos;
    nossoPico = std::max(nossoPico, nosso.picoMiB);
    picoDeles = std::max(picoDeles, sqlite.picoMiB);
  }
  state.counters["sqlite_seconds"] = deles / state.iterations();
  state.counters["load_seconds"] = nossos / state.iterations();
  state.counters["speed_vs_sqlite"] = deles / nossos;
  state.counters["peak_rss_MiB"] = nossoPico;
  state.counters["sqlite_peak_rss_MiB"] = picoDeles;
  state.counters["memory_vs_sqlite"] = picoDeles / nossoPico;
}
BENCHMARK(BM_LoadProjectTreeAgainstSqlite)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
