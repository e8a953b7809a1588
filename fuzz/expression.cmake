qov_fuzzer(expression fuzz_expression.cpp DEPS qov_engine_vars)
