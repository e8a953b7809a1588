#include "platform/com/abi_bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace qov::platform {
namespace {

// An object of another module, written against the C contract only.
struct Foreign {
  QovDispatch base;
  int refs = 1;
  uint16_t badType = 0;  // when set, Echo answers with this unknown variant type
};

Foreign* AsForeign(QovDispatch* self) { return reinterpret_cast<Foreign*>(self); }

char* Duplicate(const char* text) {
  char* copy = static_cast<char*>(std::malloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

QovHResult ForeignInvoke(QovDispatch* self, const char* name, size_t nameSize, uint32_t,
                         const QovVariant* args, uint32_t argCount, QovVariant* result,
                         QovErrorInfo* error) {
  std::string member(name, nameSize);
  if (member == "Fail") {
    error->hresult = MakeHResult(0x800A0005u);
    error->number = 5;
    error->source = Duplicate("Foreign");
    error->description = Duplicate("bad things");
    return error->hresult;
  }
  if (member == "FailBare") return kDispETypeMismatch;  // no record filled in
  if (member == "Echo" && argCount == 1) {
    if (AsForeign(self)->badType) {
      result->vt = AsForeign(self)->badType;
      return kSOk;
    }
    *result = args[0];
    if (args[0].vt == QOV_VT_BSTR) {
      result->u.bstr.data = static_cast<char*>(std::malloc(args[0].u.bstr.size + 1));
      std::memcpy(result->u.bstr.data, args[0].u.bstr.data, args[0].u.bstr.size);
    } else if (args[0].vt == QOV_VT_DISPATCH && args[0].u.dispatch) {
      args[0].u.dispatch->vtbl->AddRef(args[0].u.dispatch);
    }
    return kSOk;
  }
  return kDispEUnknownName;
}

// A library of the first version of the contract: no identity entries.
const QovDispatchVtbl kForeignVtbl = {
    1u,
    [](QovDispatch* self) -> uint32_t { return ++AsForeign(self)->refs; },
    [](QovDispatch* self) -> uint32_t { return --AsForeign(self)->refs; },
    ForeignInvoke,
    nullptr,
    nullptr,
    nullptr};

class Thrower : public DispatchObject {
 public:
  Thrower() {
    Method("Com", 0, [](const Args&) -> Variant { throw ComError(5, "Src", "Desc"); });
    Method("Std", 0, [](const Args&) -> Variant { throw std::runtime_error("broken invariant"); });
    Method("Zero", 0, [](const Args&) -> Variant { throw ComError(0, "Src", "no number"); });
    Method("Twice", 1, [](const Args& a) { return Variant(a.Long(0) * 2); });
  }
};

bool SameValue(const Variant& a, const Variant& b) {
  if (a.Type() != b.Type()) return false;
  switch (a.Type()) {
    case VarType::BStr:
      return a.RawString() == b.RawString();
    case VarType::R8:
    case VarType::Date:
      return a.RawDouble() == b.RawDouble();
    case VarType::Bool:
      return a.RawBool() == b.RawBool();
    case VarType::Dispatch:
      return a.RawObject() == b.RawObject();
    default:
      return a.RawInteger() == b.RawInteger();
  }
}

TEST(AbiBridgeTest, ForeignObject_ErrorRecordBecomesComError) {
  Foreign foreign{{&kForeignVtbl}};
  {
    auto object = ImportDispatch(&foreign.base, false);
    EXPECT_EQ(foreign.refs, 2);
    try {
      object->Call("Fail");
      FAIL() << "no error";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), 5);
      EXPECT_EQ(e.HResultCode(), MakeHResult(0x800A0005u));
      EXPECT_EQ(e.Source(), "Foreign");
      EXPECT_EQ(e.Description(), "bad things");
    }
    try {
      object->Call("FailBare");
      FAIL() << "no error";
    } catch (const ComError& e) {
      EXPECT_EQ(e.Number(), kErrTypeMismatch);
      EXPECT_EQ(e.Description(), "Type mismatch");
    }
  }
  EXPECT_EQ(foreign.refs, 1);
}

TEST(AbiBridgeTest, ForeignObjectOfTheFirstVersion_HasNoIdsButIsADispatch) {
  Foreign foreign{{&kForeignVtbl}};
  auto object = ImportDispatch(&foreign.base, false);
  EXPECT_EQ(object->GetIdOfName("Echo"), std::nullopt);
  EXPECT_TRUE(object->SupportsInterface(kIidIDispatch));
  EXPECT_FALSE(object->SupportsInterface("{6f1c2a3e-0b4d-4e5f-8a9b-1c2d3e4f5a70}"));
  try {
    object->InvokeById(kFirstDispId, kInvokeMethod, {});
    FAIL() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), kErrMemberNotFound);
  }
}

TEST(AbiBridgeTest, ForeignObject_ValuesCrossUnchanged) {
  Foreign foreign{{&kForeignVtbl}};
  auto object = ImportDispatch(&foreign.base, false);
  auto own = std::make_shared<Thrower>();
  const Variant values[] = {
      Variant(),
      Variant::Null(),
      Variant(true),
      Variant(false),
      Variant::I2(-2),
      Variant(std::int32_t{-70000}),
      Variant(std::int64_t{1} << 50),
      Variant(2.25),
      Variant::Currency(-12345),
      Variant::Date(MakeOleDate(2024, 2, 29, 23, 59, 59)),
      Variant(""),
      Variant(std::string("a\0b\xc3\xa9", 5)),
      Variant::Missing(),
      Variant::Nothing(),
      Variant(std::static_pointer_cast<Dispatch>(own)),
  };
  for (const auto& value : values) {
    Variant back = object->Call("Echo", {value});
    EXPECT_TRUE(SameValue(back, value)) << static_cast<int>(value.Type());
  }
  // The object came back to the module that made it: the original, not a wrapper.
  EXPECT_EQ(
      object->Call("Echo", {Variant(std::static_pointer_cast<Dispatch>(own))}).ObjectAs<Thrower>(),
      own);
}

TEST(AbiBridgeTest, ForeignObject_UnknownVariantTypeIsRejected) {
  Foreign foreign{{&kForeignVtbl}};
  foreign.badType = 77;
  auto object = ImportDispatch(&foreign.base, false);
  try {
    object->Call("Echo", {Variant(1)});
    FAIL() << "no error";
  } catch (const ComError& e) {
    EXPECT_EQ(e.Number(), 458);
  }
}

TEST(AbiBridgeTest, ExportedObject_AnswersThroughTheCContract) {
  auto thrower = std::make_shared<Thrower>();
  std::weak_ptr<Thrower> watch = thrower;
  QovDispatch* raw = ExportDispatch(thrower);
  thrower.reset();

  QovVariant arg{};
  arg.vt = QOV_VT_BSTR;
  arg.u.bstr.data = const_cast<char*>("21");
  arg.u.bstr.size = 2;
  QovVariant result{};
  QovErrorInfo error{};
  EXPECT_EQ(raw->vtbl->Invoke(raw, "TWICE", 5, QOV_INVOKE_METHOD, &arg, 1, &result, &error), kSOk);
  EXPECT_EQ(result.vt, QOV_VT_I4);
  EXPECT_EQ(result.u.i4, 42);

  struct Case {
    const char* member;
    HResult hr;
    std::int32_t number;
    const char* source;
    const char* description;
  } cases[] = {
      {"Com", MakeHResult(0x800A0005u), 5, "Src", "Desc"},
      {"Std", kEFail, kEFail, "", "broken invariant"},
      {"Zero", kEFail, 0, "Src", "no number"},  // a failure never reads as success
      {"Missing", kDispEUnknownName, kErrMemberNotFound, "",
       "Object doesn't support this property or method"},
  };
  for (const auto& c : cases) {
    QovHResult hr = raw->vtbl->Invoke(raw, c.member, std::strlen(c.member), QOV_INVOKE_METHOD,
                                      nullptr, 0, &result, &error);
    EXPECT_EQ(hr, c.hr) << c.member;
    EXPECT_EQ(error.hresult, c.hr) << c.member;
    EXPECT_EQ(error.number, c.number) << c.member;
    EXPECT_STREQ(error.source, c.source) << c.member;
    EXPECT_STREQ(error.description, c.description) << c.member;
    EXPECT_EQ(result.vt, QOV_VT_EMPTY) << c.member;
    QovErrorInfoClear(&error);
  }

  EXPECT_FALSE(watch.expired());
  raw->vtbl->Release(raw);
  EXPECT_TRUE(watch.expired());
}

TEST(AbiBridgeTest, OwnObject_ComesBackAsItself) {
  auto thrower = std::make_shared<Thrower>();
  QovDispatch* raw = ExportDispatch(thrower);
  EXPECT_EQ(ImportDispatch(raw, true), thrower);
  EXPECT_EQ(ExportDispatch(nullptr), nullptr);
  EXPECT_EQ(ImportDispatch(nullptr, true), nullptr);
}

}  // namespace
}  // namespace qov::platform
