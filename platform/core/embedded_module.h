#pragma once
// A shared module carried in the program (embedded_file.h) and loaded from an anonymous file:
// nothing is written to disk, and nothing another process could change between writing and
// loading.

#include <span>
#include <string>

namespace qov::platform {

struct TEmbeddedModule {
  void* Handle = nullptr;  // dlopen's handle, kept for good; null when it could not be loaded
  std::string LoadError;   // why not
};

// name only labels the anonymous file (as /proc/<pid>/maps shows it); mode: dlopen's, less
// RTLD_LOCAL, which is always added.
TEmbeddedModule LoadEmbeddedModule(std::span<const unsigned char> image, const char* name,
                                   int mode);

}  // namespace qov::platform
