qov_fuzzer(form_text fuzz_form_text.cpp DEPS qov_tools_qovform)
