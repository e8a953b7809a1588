qov_benchmark(setup_builder setup_builder.cpp DEPS qov_tools_qovbuild qov_tests_support)
add_dependencies(bench_setup_builder qovlib)
target_compile_definitions(bench_setup_builder PRIVATE QOV_BUILD_DIR="${CMAKE_BINARY_DIR}")
