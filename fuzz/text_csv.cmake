qov_fuzzer(text_csv fuzz_text_csv.cpp DEPS qov_platform_ado)
