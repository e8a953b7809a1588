qov_fuzzer(validation fuzz_validation.cpp DEPS qov_engine_script)
