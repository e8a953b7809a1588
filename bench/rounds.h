#pragma once
// What the benchmarks that time whole programs in rounds share: a timed run, the median of the
// rounds, the load average beside it, a readable script's statements written as text, and the
// build whose programs the setups are made of.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/child_process.h"

namespace qov::bench {

// The build folder whose setup program and archive library the setups are made of: this build's,
// or the one QOV_BENCH_BUILD names (an older build, timed in turn with this one).
inline std::filesystem::path BuildFolder() {
  const char* other = std::getenv("QOV_BENCH_BUILD");
  return other && *other ? std::filesystem::path(other) : std::filesystem::path(QOV_BUILD_DIR);
}

// The seconds a run of the program took (see RunChild); a failed run fails the benchmark.
inline double TimedChild(const std::vector<std::string>& argv, const std::filesystem::path& prefix,
                         benchmark::State& state) {
  const auto start = std::chrono::steady_clock::now();
  const std::string failure = RunChild(argv, prefix);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  return seconds;
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Counters "<reference>_seconds", "<ours>_seconds" (medians of the rounds), "speed_vs_<reference>"
// (the reference's median over ours: above 1 means ours is faster) and the 1-minute load average.
inline void ReportRounds(benchmark::State& state, const std::string& reference,
                         const std::vector<double>& referenceTimes, const std::string& ours,
                         const std::vector<double>& oursTimes) {
  if (referenceTimes.empty() || oursTimes.empty()) return;
  state.counters[reference + "_seconds"] = Median(referenceTimes);
  state.counters[ours + "_seconds"] = Median(oursTimes);
  state.counters["speed_vs_" + reference] = Median(referenceTimes) / Median(oursTimes);
  double load[1] = {0};
  state.counters["load_average"] = getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

// One statement of a readable script; `extra` is put before the parameters.
inline std::string Statement(const std::string& command, const std::vector<std::string>& params,
                             const std::string& extra = "") {
  std::string text = "\n[statement]\ncommand = " + command + "\n" + extra;
  for (const std::string& param : params) text += "param = " + param + "\n";
  return text;
}

}  // namespace qov::bench
