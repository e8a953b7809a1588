qov_fuzzer(reg_file fuzz_reg_file.cpp DEPS qov_platform_registry)
