# The reference runs in Lua (Debian: liblua5.4-dev); without it there is no such row.
if(TARGET PkgConfig::LUA)  # found by interpreter.cmake
  add_executable(bench_lua_loop lua_loop.cpp)
  target_include_directories(bench_lua_loop PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_lua_loop PRIVATE PkgConfig::LUA)
  qov_benchmark(script_loop script_loop.cpp DEPS qov_commands qov_tools_qovbuild qov_tests_support)
  add_dependencies(bench_script_loop qovstub qovlib bench_lua_loop)
  target_compile_definitions(bench_script_loop PRIVATE QOV_BUILD_DIR="${CMAKE_BINARY_DIR}"
                                                       QOV_LUA_LOOP="$<TARGET_FILE:bench_lua_loop>")
endif()
