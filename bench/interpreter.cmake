qov_benchmark(interpreter interpreter.cpp DEPS qov_commands qov_tests_support)
# The reference loop runs in Lua when its library is there (Debian: liblua5.4-dev).
pkg_check_modules(LUA IMPORTED_TARGET lua5.4)
if(LUA_FOUND)
  target_link_libraries(bench_interpreter PRIVATE PkgConfig::LUA)
  target_compile_definitions(bench_interpreter PRIVATE QOV_BENCH_LUA=1)
endif()
