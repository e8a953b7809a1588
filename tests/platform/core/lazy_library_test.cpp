#include "platform/core/lazy_library.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace qov::platform {
namespace {

std::string FailureOf(TLazyLibrary& library, const char* function) {
  try {
    library.Symbol(function);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST(LazyLibrary, LoadsOnFirstUseAndHandsOutWorkingFunctions) {
  TLazyLibrary library("libc.so.6");
  const auto length = library.Function<std::size_t (*)(const char*)>("strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
}

TEST(LazyLibrary, SaysWhatIsMissingEveryTimeItIsAsked) {
  TLazyLibrary missing("libqov-no-such-library.so.1");
  const std::string first = FailureOf(missing, "strlen");
  EXPECT_NE(first.find("libqov-no-such-library.so.1"), std::string::npos) << first;
  // The failed load is remembered, not retried into a different answer or a crash.
  EXPECT_EQ(FailureOf(missing, "strlen"), first);

  TLazyLibrary libc("libc.so.6");
  const std::string function = FailureOf(libc, "qov_no_such_function");
  EXPECT_NE(function.find("qov_no_such_function"), std::string::npos) << function;
  EXPECT_EQ(FailureOf(libc, "strlen"), "");
}

}  // namespace
}  // namespace qov::platform
