qov_fuzzer(archive fuzz_archive.cpp DEPS qov_actions_media_qovlib)
