# The reference is the Lua 5.4 program (Debian: lua5.4); without it there is no such row.
find_program(QOV_LUA54 lua5.4)
if(QOV_LUA54)
  qov_benchmark(script_loop script_loop.cpp DEPS qov_commands qov_tools_qovbuild qov_tests_support)
  add_dependencies(bench_script_loop qovstub qovlib)
  target_compile_definitions(bench_script_loop PRIVATE QOV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                       QOV_LUA54="${QOV_LUA54}")
endif()
