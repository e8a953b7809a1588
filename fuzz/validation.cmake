qov_fuzzer(validation fuzz_validation.cpp DEPS qov_commands)
