#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "iis7/ahadmin_abi.h"
#include "tests/support/temp_prefix.h"

namespace qov::iis7 {
namespace {

using qov::testing::ScopedPrefix;

class Library {
 public:
  explicit Library(const char* file) {
    handle_ = dlopen((std::string(QOV_BUILD_DIR) + "/iis7/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  template <class Fn>
  Fn Get(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }
  bool Loaded() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

TEST(AhadminExports, OnlyTheExtendedLibraryHasTheExCalls) {
  Library standard("ahadmin_wrapper.so");
  Library extended("ahadmin_wrapper_ex.so");
  ASSERT_TRUE(standard.Loaded());
  ASSERT_TRUE(extended.Loaded());
  for (const char* name :
       {"CreateIISSite", "CreateIISSiteFolder", "DeleteIISSite", "DeleteIISSiteFolder",
        "ControlIISSite", "GetIISSiteState", "GetIISSiteList", "GetIISSiteIndex", "GetIISAnonUser",
        "GetIISUniqueAccountID", "GetIISProperty", "SetIISProperty"}) {
    EXPECT_NE(standard.Get<void*>(name), nullptr) << name;
    EXPECT_NE(extended.Get<void*>(name), nullptr) << name;
  }
  EXPECT_EQ(standard.Get<void*>("GetIISPropertyEx"), nullptr);
  EXPECT_NE(extended.Get<void*>("GetIISPropertyEx"), nullptr);
  EXPECT_NE(extended.Get<void*>("SetIISPropertyEx"), nullptr);
  // Nothing of the code linked inside leaks out.
  EXPECT_EQ(standard.Get<void*>("_ZN3qov4iis710CreateSiteERKNS0_8SiteSpecE"), nullptr);
}

TEST(AhadminExports, TextIsCutToTheBufferAndFailuresWriteNothing) {
  ScopedPrefix prefix;
  Library library("ahadmin_wrapper.so");
  auto list = library.Get<GetIISSiteListFn>("GetIISSiteList");
  char small[8];
  std::memset(small, 'x', sizeof small);
  ASSERT_EQ(list(small, sizeof small), 1);
  EXPECT_STREQ(small, "Default");
  EXPECT_EQ(list(nullptr, 10), 0);

  auto property = library.Get<GetIISPropertyFn>("GetIISProperty");
  char buffer[16] = "untouched";
  EXPECT_EQ(property(1, "", "Missing", buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "untouched");

  auto index = library.Get<GetIISSiteIndexFn>("GetIISSiteIndex");
  std::int32_t id = 77;
  EXPECT_EQ(index("Default Web Site", &id), 1);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(index("Nobody", &id), 1);
  EXPECT_EQ(id, 0);

  auto state = library.Get<GetIISSiteStateFn>("GetIISSiteState");
  std::int32_t value = 5;
  EXPECT_EQ(state(1, &value), 0);  // no command-line tool on this machine
  EXPECT_EQ(value, 5);
}

}  // namespace
}  // namespace qov::iis7
