# Helpers that keep one target a folder: the target's name is derived from the folder.

# qov_target_name(<var> [<dir>]): "platform/registry" -> "qov_platform_registry".
function(qov_target_name out)
  if(ARGC GREATER 1)
    set(dir ${ARGV1})
  else()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  string(REGEX REPLACE "^tests/" "" rel "${rel}")
  string(REPLACE "/" "_" name "${rel}")
  set(${out} qov_${name} PARENT_SCOPE)
endfunction()

# Adds every direct sub-folder that has a CMakeLists.txt.
function(qov_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qov_library([DEPS targets...] [EXCLUDE files...]): a static library of the folder's *.cpp files
# but the excluded ones (which a library of their own in the folder holds).
function(qov_library)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  qov_target_name(target)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# qov_test([COMMANDS] [DEPS targets...]): one test program of the folder's *.cpp files, linked to
# the library of the mirrored source folder when there is one; each test case becomes a CTest
# test. COMMANDS: the program runs or checks scripts in-process, with the built-in commands.
function(qov_test)
  cmake_parse_arguments(ARG "COMMANDS" "" "DEPS" ${ARGN})
  qov_target_name(lib)
  set(target test_${lib})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(ARG_COMMANDS)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/support/use_builtin_commands.cpp)
    list(APPEND ARG_DEPS qov_commands)
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  set(deps ${ARG_DEPS})
  if(TARGET ${lib})
    list(APPEND deps ${lib})
  endif()
  target_link_libraries(${target} PRIVATE ${deps} qov_tests_support GTest::gtest GTest::gtest_main)
  target_compile_definitions(${target} PRIVATE
    QOV_BUILD_DIR="${CMAKE_BINARY_DIR}" QOV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# qov_fuzzer(<name> <source> DEPS ...): a libFuzzer target, built only in fuzz builds.
function(qov_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(fuzz_${name} ${source})
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address)
  add_dependencies(fuzz_all fuzz_${name})
endfunction()

# qov_benchmark(<name> <source> DEPS ...): a Google Benchmark program.
function(qov_benchmark name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(bench_${name} ${source})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
