qov_benchmark(startup startup.cpp DEPS qov_commands qov_tools_qovbuild qov_tools_qovform qov_tests_support)
add_dependencies(bench_startup qovstub qovlib)
add_executable(bench_minimal_qt minimal_qt.cpp)
target_link_libraries(bench_minimal_qt PRIVATE Qt6::Widgets)
add_dependencies(bench_startup bench_minimal_qt)
target_compile_definitions(bench_startup PRIVATE QOV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                 QOV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                 QOV_MINIMAL_QT="$<TARGET_FILE:bench_minimal_qt>")
