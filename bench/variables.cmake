qov_benchmark(variables variables.cpp DEPS qov_engine_vars)
