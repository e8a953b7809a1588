qov_benchmark(registry registry.cpp DEPS qov_platform_registry qov_tests_support SQLite::SQLite3)
