#include "platform/com/dispatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace qov::platform {
namespace {

class Sample : public DispatchObject {
 public:
  Sample() {
    PropertyGet("Name", [this] { return Variant(name_); });
    PropertyPut("Name", [this](const Variant& v) { name_ = v.ToString(); });
    PropertyGet("ReadOnly", [] { return Variant("fixed"); });
    PropertyGet("Link", [this] { return Variant(link_); });
    PropertyPutRef("Link", [this](const Variant& v) { link_ = v.ToObject(); });
    Method("Join", 3, [](const Args& a) {
      return Variant(a.Text(0) + "|" + a.TextOr(1, "<b>") + "|" + std::to_string(a.IntOr(2, -1)));
    });
    Method("Twice", 1, [](const Args& a) { return Variant(a.Long(0) * 2); });
  }

 private:
  std::string name_;
  std::shared_ptr<Dispatch> link_;
};

int ErrorOf(Dispatch& object, std::string_view name, std::uint32_t flags,
            std::vector<Variant> args) {
  try {
    object.Invoke(name, flags, args);
    return 0;
  } catch (const ComError& e) {
    return e.Number();
  }
}

constexpr ComInterface kSampleInterface{"{0b7e1f6a-5c2d-4e8f-9a1b-2c3d4e5f6a7b}", "_Sample"};

class Declared : public Sample {
 public:
  explicit Declared(std::initializer_list<std::string_view> members) {
    Interface(kSampleInterface, members);
  }
};

TEST(DispatchTest, Interface_NumbersMembersInOrderKeepingEmptySlots) {
  Declared sample({"Name", "", "Twice"});
  EXPECT_EQ(sample.GetIdOfName("name"), kFirstDispId);
  EXPECT_EQ(sample.GetIdOfName("TWICE"), kFirstDispId + 2);
  EXPECT_EQ(sample.GetIdOfName("Join"), std::nullopt);  // a member outside the interface
  const Variant value("21");
  EXPECT_EQ(sample.InvokeById(kFirstDispId + 2, kInvokeMethod, std::span(&value, 1)).ToI4(), 42);
  EXPECT_TRUE(sample.SupportsInterface("{0B7E1F6A-5C2D-4E8F-9A1B-2C3D4E5F6A7B}"));
  EXPECT_TRUE(sample.SupportsInterface(kIidIUnknown));
  EXPECT_FALSE(Sample().SupportsInterface(kSampleInterface.iid));
  // A name the object has no member for is a slip of its author.
  EXPECT_THROW(Declared({"Name", "Nmae"}), std::logic_error);
}

TEST(DispatchTest, Invoke_FindsMembersIgnoringCase) {
  Sample sample;
  sample.Put("NAME", Variant("abc"));
  EXPECT_EQ(sample.Get("name").ToString(), "abc");
  EXPECT_EQ(sample.Call("tWiCe", {Variant("21")}).ToI4(), 42);
}

TEST(DispatchTest, Invoke_ReportsTheErrorsOfABadCall) {
  Sample sample;
  const std::uint32_t call = kInvokeMethod | kInvokePropertyGet;
  struct Case {
    const char* label;
    const char* member;
    std::uint32_t flags;
    std::vector<Variant> args;
    int error;
  } cases[] = {
      {"unknown member", "Nope", call, {}, kErrMemberNotFound},
      {"put on a read-only property",
       "ReadOnly",
       kInvokePropertyPut,
       {Variant("x")},
       kErrMemberNotFound},
      {"put on a method", "Twice", kInvokePropertyPut, {Variant(1)}, kErrMemberNotFound},
      {"too many arguments", "Twice", call, {Variant(1), Variant(2)}, kErrWrongArgumentCount},
      {"arguments to a plain property",
       "Name",
       kInvokePropertyGet,
       {Variant(1)},
       kErrWrongArgumentCount},
      {"required argument absent", "Twice", call, {}, kErrArgumentNotOptional},
      {"required argument left out", "Twice", call, {Variant::Missing()}, kErrArgumentNotOptional},
      {"argument of the wrong type", "Twice", call, {Variant("two")}, kErrTypeMismatch},
      {"argument out of range",
       "Join",
       call,
       {Variant("a"), Variant::Missing(), Variant(40000)},
       kErrOverflow},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(sample, c.member, c.flags, c.args), c.error) << c.label;
  }
}

TEST(DispatchTest, OptionalArguments_TakeTheirFallbackWhenLeftOut) {
  Sample sample;
  EXPECT_EQ(sample.Call("Join", {Variant("a")}).ToString(), "a|<b>|-1");
  EXPECT_EQ(sample.Call("Join", {Variant("a"), Variant::Missing(), Variant(7)}).ToString(),
            "a|<b>|7");
  EXPECT_EQ(sample.Call("Join", {Variant("a"), Variant("b")}).ToString(), "a|b|-1");
}

TEST(DispatchTest, PutAndPutRef_FallBackToTheOneTheMemberHas) {
  Sample sample;
  auto other = std::make_shared<Sample>();
  // "o.Link = x" on a member that only has Set, and "Set o.Name = x" on one that only has Let.
  sample.Put("Link", Variant(other));
  EXPECT_EQ(sample.Get("Link").ToObject(), other);
  sample.PutRef("Link", Variant::Nothing());
  EXPECT_TRUE(sample.Get("Link").IsNothing());
  sample.PutRef("Name", Variant("by ref"));
  EXPECT_EQ(sample.Get("Name").ToString(), "by ref");
  EXPECT_EQ(ErrorOf(sample, "Link", kInvokePropertyPutRef, {Variant("not an object")}),
            kErrTypeMismatch);
}

}  // namespace
}  // namespace qov::platform
