// The reference of bench_script_loop: the script loop of bench/lua_loop.h run by Lua as a whole
// program, the way "lua5.4 loop.lua PASSES" runs it. Usage: bench_lua_loop PASSES
#include "bench/lua_loop.h"

#include <cstdio>
#include <cstdlib>
#include <lua.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: bench_lua_loop PASSES\n", stderr);
    return 2;
  }
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  int status = luaL_loadstring(lua, qov::bench::kLuaLoop);
  if (status == LUA_OK) {
    lua_pushinteger(lua, std::atoll(argv[1]));
    status = lua_pcall(lua, 1, 1, 0);
  }
  if (status != LUA_OK) std::fprintf(stderr, "%s\n", lua_tostring(lua, -1));
  lua_close(lua);
  return status == LUA_OK ? 0 : 1;
}
