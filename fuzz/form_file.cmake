qov_fuzzer(form_file fuzz_form_file.cpp DEPS qov_wizard_forms)
