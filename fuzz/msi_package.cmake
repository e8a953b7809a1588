qov_fuzzer(msi_package fuzz_msi_package.cpp DEPS qov_platform_msi)
