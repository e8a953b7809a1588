qov_fuzzer(ini fuzz_ini.cpp DEPS qov_platform_ini)
