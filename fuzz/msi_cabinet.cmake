qov_fuzzer(msi_cabinet fuzz_msi_cabinet.cpp DEPS qov_platform_msi)
