qov_benchmark(setup_files setup_files.cpp DEPS qov_commands qov_tools_qovbuild qov_tests_support)
add_dependencies(bench_setup_files qovstub qovlib)
target_compile_definitions(bench_setup_files PRIVATE QOV_BUILD_DIR="${CMAKE_BINARY_DIR}")
