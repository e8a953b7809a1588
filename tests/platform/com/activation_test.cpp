#include "platform/com/activation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/com/com_registry.h"
#include "platform/files/path_mapper.h"
#include "platform/prefix/prefix.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/run_program.h"
#include "tests/support/temp_prefix.h"

namespace qov::platform {
namespace {

using qov::testing::RunProgram;

constexpr const char* kCounterClsid = "{6f1c2a3e-0b4d-4e5f-8a9b-1c2d3e4f5a6b}";

class HostObject : public DispatchObject {};

// Each case gets a fresh prefix with the test library registered by regsvr32.
class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto result = RunProgram({QOV_REGSVR32, "/s", QOV_COM_TEST_LIBRARY});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }

  static std::string Default(const std::string& key, const std::string& name = "") {
    RegValue value;
    if (ComRegistry().QueryValue(RegRoot::ClassesRoot, key, name, value) != kErrorSuccess) {
      return "<none>";
    }
    return value.AsString();
  }

  static void SetDefault(const std::string& key, const std::string& text) {
    ASSERT_EQ(
        ComRegistry().CreateKeyAndSetValue(RegRoot::ClassesRoot, key, "", RegValue::String(text)),
        kErrorSuccess);
  }

  static ComError CaughtCreating(std::string_view progId) {
    try {
      CreateObject(progId);
    } catch (const ComError& e) {
      return e;
    }
    ADD_FAILURE() << "created " << progId;
    return ComError(0);
  }

  qov::testing::ScopedPrefix prefix_;
};

TEST_F(ActivationTest, Regsvr32_WritesTheClassKeys) {
  EXPECT_EQ(Default("QovTest.Counter\\CLSID"), kCounterClsid);
  EXPECT_EQ(Default("QovTest.Counter"), "QovTest Counter");
  std::string classKey = std::string("CLSID\\") + kCounterClsid;
  EXPECT_EQ(Default(classKey + "\\ProgID"), "QovTest.Counter");
  EXPECT_EQ(Default(classKey + "\\InprocServer32"),
            ToWindowsPath(std::filesystem::canonical(QOV_COM_TEST_LIBRARY)));
  EXPECT_EQ(Default(classKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
  EXPECT_EQ(
      Default("CLSID\\{6F1C2A3E-0B4D-4E5F-8A9B-1C2D3E4F5A6C}\\InprocServer32", "ThreadingModel"),
      "Both");
}

TEST_F(ActivationTest, Regsvr32_RegistersTheDualInterfaceAndItsTypeLibrary) {
  const std::string interfaceKey = "Interface\\{6f1c2a3e-0b4d-4e5f-8a9b-1c2d3e4f5a70}";
  EXPECT_EQ(Default(interfaceKey), "_Counter");
  EXPECT_EQ(Default(interfaceKey + "\\TypeLib"), "{6f1c2a3e-0b4d-4e5f-8a9b-1c2d3e4f5a71}");
  EXPECT_EQ(Default(interfaceKey + "\\TypeLib", "Version"), "1.0");
  EXPECT_EQ(Default(std::string("CLSID\\") + kCounterClsid + "\\TypeLib"),
            "{6f1c2a3e-0b4d-4e5f-8a9b-1c2d3e4f5a71}");
  // A class without an interface gets none.
  EXPECT_EQ(Default("CLSID\\{6F1C2A3E-0B4D-4E5F-8A9B-1C2D3E4F5A6C}\\TypeLib"), "<none>");

  auto result = RunProgram({QOV_REGSVR32, "/s", "/u", QOV_COM_TEST_LIBRARY});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Default(interfaceKey), "<none>");
}

TEST_F(ActivationTest, CreateObject_AnswersDispatchIdsAndItsInterfaceAcrossTheLibrary) {
  auto counter = CreateObject("QovTest.Counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->GetIdOfName("VALUE"), kFirstDispId);
  EXPECT_EQ(counter->GetIdOfName("add"), kFirstDispId + 2);
  EXPECT_EQ(counter->GetIdOfName("Echo"), std::nullopt);  // not in the interface
  EXPECT_EQ(counter->GetIdOfName("NoSuchMember"), std::nullopt);

  const Variant two(std::int32_t{2});
  EXPECT_EQ(counter->InvokeById(kFirstDispId + 2, kInvokeMethod, std::span(&two, 1)).ToI4(), 2);
  const Variant forty(std::int32_t{40});
  counter->InvokeById(kFirstDispId, kInvokePropertyPut, std::span(&forty, 1));
  EXPECT_EQ(counter->Get("Value").ToI4(), 40);
  try {
    counter->InvokeById(kFirstDispId + 9, kInvokeMethod, {});
    ADD_FAILURE() << "an unknown id was answered";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), kErrMemberNotFound);
  }

  EXPECT_TRUE(counter->SupportsInterface("{6F1C2A3E-0B4D-4E5F-8A9B-1C2D3E4F5A70}"));
  EXPECT_TRUE(counter->SupportsInterface(kIidIDispatch));
  EXPECT_FALSE(counter->SupportsInterface("{6f1c2a3e-0b4d-4e5f-8a9b-1c2d3e4f5a71}"));
}

TEST_F(ActivationTest, CreateObject_CallsCrossTheLibraryBoundary) {
  auto counter = CreateObject("qovtest.COUNTER");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->Call("add", {Variant("5")}).ToI4(), 5);
  counter->Put("VALUE", Variant(std::int32_t{40}));
  EXPECT_EQ(counter->Call("Add", {Variant(2)}).ToI4(), 42);
  EXPECT_EQ(counter->Get("Label").ToString(), "counter");
  EXPECT_EQ(counter->Call("Join", {Variant("a"), Variant::Missing()}).ToString(), "a|<missing>");
  EXPECT_EQ(counter->Call("Echo", {Variant::Date(36526.5)}).ToDate(), 36526.5);
  // Two objects of one class keep their own state.
  EXPECT_EQ(CreateObject("QovTest.Counter")->Get("Value").ToI4(), 0);
}

TEST_F(ActivationTest, ErrorsRaisedInTheLibrary_ReachTheCaller) {
  auto counter = CreateObject("QovTest.Counter");
  struct Case {
    const char* label;
    std::function<void()> call;
    std::int32_t number;
    const char* source;
    const char* description;
  } cases[] = {
      {"raised",
       [&] {
         counter->Call("Fail", {Variant(53), Variant("no file")});
       },
       53, "QovTest.Counter", "no file"},
      {"raised without text", [&] { counter->Call("Fail", {Variant(5)}); }, 5, "QovTest.Counter",
       "Invalid procedure call or argument"},
      {"raised as HRESULT", [&] { counter->Call("Fail", {Variant(std::int32_t{-2147467259})}); },
       -2147467259, "QovTest.Counter", "Automation error"},
      {"C++ exception", [&] { counter->Call("Crash"); }, -2147467259, "", "broken invariant"},
      {"conversion", [&] { counter->Call("Add", {Variant("x")}); }, 13, "", "Type mismatch"},
      {"unknown member", [&] { counter->Call("Nope"); }, 438, "",
       "Object doesn't support this property or method"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.label << ": no error";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), c.number) << c.label;
      EXPECT_EQ(e.Source(), c.source) << c.label;
      EXPECT_EQ(e.Description(), c.description) << c.label;
    }
  }
}

TEST_F(ActivationTest, Objects_KeepTheirIdentityAcrossTheBoundary) {
  auto parent = CreateObject("QovTest.Counter");
  auto child = CreateObject("QovTest.Counter");
  parent->PutRef("Child", Variant(child));
  EXPECT_TRUE(parent->Call("ChildIsCounter").ToBool());
  EXPECT_EQ(parent->Get("Child").ToObject(), child);
  EXPECT_EQ(parent->Call("Me").ToObject(), parent);

  auto host = std::make_shared<HostObject>();
  parent->PutRef("Child", Variant(std::static_pointer_cast<Dispatch>(host)));
  EXPECT_FALSE(parent->Call("ChildIsCounter").ToBool());
  EXPECT_EQ(parent->Get("Child").ObjectAs<HostObject>(), host);

  parent->PutRef("Child", Variant::Nothing());
  EXPECT_TRUE(parent->Get("Child").IsNothing());
}

TEST_F(ActivationTest, Library_CreatesObjectsByProgIdItself) {
  auto counter = CreateObject("QovTest.Counter");
  auto inner = counter->Call("Create", {Variant("QovTest.Counter")}).ToObject();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Call("Add", {Variant(3)}).ToI4(), 3);
  try {
    counter->Call("Create", {Variant("QovTest.Absent")});
    FAIL() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), kErrCantCreateObject);
    EXPECT_EQ(e.Description(), "ActiveX component can't create object");
  }
}

TEST_F(ActivationTest, FailingConstructor_RaisesItsOwnError) {
  ComError e = CaughtCreating("QovTest.Broken");
  EXPECT_EQ(e.Number(), 5);
  EXPECT_EQ(e.Source(), "QovTest.Broken");
  EXPECT_EQ(e.Description(), "cannot start");
}

TEST_F(ActivationTest, ClassesThatCannotBeFound_Raise429) {
  SetDefault("Qov.NoLibrary\\CLSID", "{00000000-0000-0000-0000-000000000001}");
  SetDefault("CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32",
             "/nonexistent/libnothing.so");
  SetDefault("Qov.NotCom\\CLSID", "{00000000-0000-0000-0000-000000000002}");
  SetDefault("CLSID\\{00000000-0000-0000-0000-000000000002}\\InprocServer32",
             QOV_COM_PLAIN_LIBRARY);
  SetDefault("Qov.WrongClass\\CLSID", "{00000000-0000-0000-0000-000000000003}");
  SetDefault("CLSID\\{00000000-0000-0000-0000-000000000003}\\InprocServer32", QOV_COM_TEST_LIBRARY);
  SetDefault("Qov.BadClsid\\CLSID", "CLSID\\..\\elsewhere");
  SetDefault("Qov.NoServer\\CLSID", "{00000000-0000-0000-0000-000000000004}");

  for (const char* progId : {"Qov.Unregistered", "", "QovTest.Counter\\CLSID", "Qov.NoLibrary",
                             "Qov.NotCom", "Qov.WrongClass", "Qov.BadClsid", "Qov.NoServer"}) {
    ComError e = CaughtCreating(progId);
    EXPECT_EQ(e.Number(), kErrCantCreateObject) << progId;
    EXPECT_EQ(e.Description(), "ActiveX component can't create object") << progId;
  }
}

// Libraries that must not be loaded: one named relative to the current folder (which holds a
// working copy of the library), and a complete name of a cut-short copy.
TEST_F(ActivationTest, RelativeOrTruncatedLibraries_Raise429WithoutLoading) {
  qov::testing::TempDir dir;
  const std::filesystem::path whole = dir.Path() / "libqovrel.so";
  std::filesystem::copy_file(QOV_COM_TEST_LIBRARY, whole);
  std::filesystem::create_directory(dir.Path() / "x");
  std::filesystem::copy_file(QOV_COM_TEST_LIBRARY, dir.Path() / "x" / "libqovrel.so");
  const std::string bytes = qov::testing::ReadFile(QOV_COM_TEST_LIBRARY);
  const std::filesystem::path cut = dir.Path() / "libcut.so";
  qov::testing::WriteFile(cut, bytes.substr(0, bytes.size() / 2));
  const std::filesystem::path stub = dir.Path() / "libstub.so";
  qov::testing::WriteFile(stub, bytes.substr(0, 64));

  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path() / "x");
  const std::string serverKey = std::string("CLSID\\") + kCounterClsid + "\\InprocServer32";
  for (const std::string& path : {std::string("libqovrel.so"), std::string("..\\x\\libqovrel.so"),
                                  std::string("../libqovrel.so"), std::string("\\x\\libqovrel.so"),
                                  std::string("Z:libqovrel.so"), cut.string(), stub.string()}) {
    SetDefault(serverKey, path);
    ComError e = CaughtCreating("QovTest.Counter");
    EXPECT_EQ(e.Number(), kErrCantCreateObject) << path;
  }
  std::filesystem::current_path(before);
  // The same library named whole loads.
  SetDefault(serverKey, whole.string());
  EXPECT_EQ(CreateObject("QovTest.Counter")->Call("Add", {Variant(3)}).ToI4(), 3);
}

TEST(IsAbsoluteLibraryPath, TakesOnlyPathsThatNameTheirRoot) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {
      {"/usr/lib/libx.so", true},
      {"C:\\Windows\\libx.so", true},
      {"c:/dir/libx.so", true},
      {"\\\\server\\share\\libx.so", true},
      {"libx.so", false},
      {"..\\x\\libx.so", false},
      {"./libx.so", false},
      {"\\x\\libx.so", false},  // the current drive's root
      {"C:libx.so", false},     // the current folder of drive C:
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAbsoluteLibraryPath(c.path), c.absolute) << c.path;
}

TEST_F(ActivationTest, WindowsPathOfTheLibrary_IsMapped) {
  std::string windowsPath = ToWindowsPath(QOV_COM_TEST_LIBRARY);
  ASSERT_EQ(windowsPath.rfind("Z:\\", 0), 0u) << windowsPath;
  SetDefault(std::string("CLSID\\") + kCounterClsid + "\\InprocServer32", windowsPath);
  EXPECT_EQ(CreateObject("QovTest.Counter")->Call("Add", {Variant(1)}).ToI4(), 1);
}

// A library installed into the machine is registered by its Windows path: a copy of the prefix
// whose original is gone loads its own copy of the library.
TEST_F(ActivationTest, ALibraryOfTheMachineLoadsFromACopiedPrefixOnceTheOriginalIsGone) {
  std::optional<qov::testing::ScopedPrefix> original(std::in_place);
  const std::filesystem::path installed = original->Root() / "drive_c/App/libcounter.so";
  std::filesystem::create_directories(installed.parent_path());
  std::filesystem::copy_file(QOV_COM_TEST_LIBRARY, installed);
  auto result = RunProgram({QOV_REGSVR32, "/s", installed.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Default(std::string("CLSID\\") + kCounterClsid + "\\InprocServer32"),
            "C:\\App\\libcounter.so");
  qov::testing::TempDir copy;
  ASSERT_EQ(
      std::system(
          ("cp -a '" + original->Root().string() + "/.' '" + copy.Path().string() + "'").c_str()),
      0);
  original.reset();
  setenv("QOV_PREFIX", copy.Path().c_str(), 1);
  Prefix::Reset();
  EXPECT_EQ(CreateObject("QovTest.Counter")->Call("Add", {Variant(2)}).ToI4(), 2);
}

TEST_F(ActivationTest, Regsvr32Unregister_RemovesTheClasses) {
  auto result = RunProgram({QOV_REGSVR32, "-U", QOV_COM_TEST_LIBRARY});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out,
            std::string("DllUnregisterServer in ") + QOV_COM_TEST_LIBRARY + " succeeded.\n");
  EXPECT_EQ(Default("QovTest.Counter\\CLSID"), "<none>");
  EXPECT_EQ(ComRegistry().OpenKey(RegRoot::ClassesRoot, std::string("CLSID\\") + kCounterClsid),
            kErrorFileNotFound);
  EXPECT_EQ(CaughtCreating("QovTest.Counter").Number(), kErrCantCreateObject);
  // Unregistering what is gone is no error.
  EXPECT_EQ(RunProgram({QOV_REGSVR32, "/u", "/s", QOV_COM_TEST_LIBRARY}).exitCode, 0);
}

TEST_F(ActivationTest, Regsvr32_ReportsWhatWentWrong) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;  // expected in standard error
  } cases[] = {
      {{}, 1, "no library given"},
      {{"/x", QOV_COM_TEST_LIBRARY}, 1, "unknown switch /x"},
      {{QOV_COM_TEST_LIBRARY, QOV_COM_TEST_LIBRARY}, 1, "a second library"},
      {{"/nonexistent/libnothing.so"}, 3, "failed to load"},
      {{QOV_COM_PLAIN_LIBRARY}, 4, "entry-point DllRegisterServer was not found"},
      {{"/u", QOV_COM_PLAIN_LIBRARY}, 4, "entry-point DllUnregisterServer was not found"},
      {{"/s", QOV_COM_PLAIN_LIBRARY}, 4, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {QOV_REGSVR32};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = RunProgram(argv);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    if (*c.message) {
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    } else {
      EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(ActivationTest, Regsvr32_FailsWhenTheRegistryRefusesTheWrite) {
  setenv("QOV_FAULTS", "HKCR\\QovTest.Broken=access_denied", 1);
  auto result = RunProgram({QOV_REGSVR32, QOV_COM_TEST_LIBRARY});
  unsetenv("QOV_FAULTS");
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_NE(result.err.find("DllRegisterServer failed with error code 0x80070005"),
            std::string::npos)
      << result.err;
}

TEST_F(ActivationTest, Regsvr32_AcceptsAWindowsPath) {
  ASSERT_EQ(RunProgram({QOV_REGSVR32, "/u", "/s", QOV_COM_TEST_LIBRARY}).exitCode, 0);
  auto result = RunProgram({QOV_REGSVR32, ToWindowsPath(QOV_COM_TEST_LIBRARY)});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(Default("QovTest.Counter\\CLSID"), kCounterClsid);
}

}  // namespace
}  // namespace qov::platform
