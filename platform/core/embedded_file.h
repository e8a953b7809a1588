#pragma once
// A file the build makes, carried in the program's read-only data instead of shipped beside it.
// At global scope in one source file, with the path given by the build (its OBJECT_DEPENDS makes
// the file rebuild when the carried file changes):
//
//   QOV_EMBED_FILE(gac_utility, QOV_GAC_UTILITY);
//
// and where the bytes are read (in any source file, after QOV_DECLARE_EMBEDDED_FILE there):
//
//   std::span<const unsigned char> bytes = QOV_EMBEDDED_FILE(gac_utility);

#include <cstddef>
#include <span>

#define QOV_DECLARE_EMBEDDED_FILE(name)               \
  extern "C" const unsigned char qov_##name##_data[]; \
  extern "C" const unsigned long long qov_##name##_size

// clang-format off
#define QOV_EMBED_FILE(name, path)                                          \
  asm(".section .rodata\n"                                                  \
      ".balign 64\n"                                                        \
      "qov_" #name "_begin:\n"                                              \
      ".incbin \"" path "\"\n"                                              \
      "qov_" #name "_end:\n"                                                \
      ".balign 8\n"                                                         \
      ".global qov_" #name "_size\n"                                        \
      "qov_" #name "_size: .quad qov_" #name "_end - qov_" #name "_begin\n" \
      ".global qov_" #name "_data\n"                                        \
      ".set qov_" #name "_data, qov_" #name "_begin\n"                      \
      ".previous\n");                                                       \
  QOV_DECLARE_EMBEDDED_FILE(name)
// clang-format on

#define QOV_EMBEDDED_FILE(name) \
  std::span<const unsigned char>(qov_##name##_data, static_cast<std::size_t>(qov_##name##_size))
