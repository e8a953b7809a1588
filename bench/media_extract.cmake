qov_benchmark(media_extract media_extract.cpp DEPS qov_actions_media qov_tests_support
  PkgConfig::LIBARCHIVE)
if(TARGET qovlib)
  add_dependencies(bench_media_extract qovlib)
endif()
target_compile_definitions(bench_media_extract PRIVATE QOV_BUILD_DIR="${CMAKE_BINARY_DIR}")
