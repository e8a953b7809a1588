qov_benchmark(startup startup.cpp DEPS qov_commands qov_tools_qovbuild qov_tools_qovform qov_tests_support)
add_dependencies(bench_startup qovstub qovlib)
target_compile_definitions(bench_startup PRIVATE QOV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                 QOV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
