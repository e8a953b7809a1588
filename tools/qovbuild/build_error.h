#pragma once
// The error of a setup that cannot be built: what failed and on which file.

#include <stdexcept>

namespace qov::tools {

class ESetupBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qov::tools
