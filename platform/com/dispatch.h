#pragma once
// Late-bound automation objects: invoke a member by name (case ignored) as a method, a property
// get, a property put or a put by reference. Errors travel as ComError.
//
// DispatchObject lets a class list its members in a table, filled in its constructor:
//
//   AppSettings() {
//     Method("Inicializar", 2, [this](const Args& a) { return Variant(Inicializar(a.Text(0),
//     a.Text(1))); }); PropertyGet("Senha", [this] { return Variant(senha_); });
//     PropertyPut("Senha", [this](const Variant& v) { senha_ = v.ToString(); });
//   }

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/com/com_error.h"
#include "platform/com/variant.h"

namespace qov::platform {

// The interfaces every automation object answers to.
inline constexpr std::string_view kIidIUnknown = "{00000000-0000-0000-C000-000000000046}";
inline constexpr std::string_view kIidIDispatch = "{00020400-0000-0000-C000-000000000046}";
// The dispatch id of a dual interface's first member; the others follow in interface order.
inline constexpr std::int32_t kFirstDispId = 0x60030000;

// A dual interface as the registry knows it: its IID, its name, and the type library it belongs
// to (empty for none).
struct ComInterface {
  std::string_view iid;
  std::string_view name;
  std::string_view typeLib = {};
  std::string_view typeLibVersion = {};
};

enum InvokeFlags : std::uint32_t {
  kInvokeMethod = 1,
  kInvokePropertyGet = 2,
  kInvokePropertyPut = 4,
  kInvokePropertyPutRef = 8,
};

class Dispatch : public std::enable_shared_from_this<Dispatch> {
 public:
  virtual ~Dispatch() = default;

  // Calls member `name` (case ignored); for a put the new value is the last argument. Raises
  // ComError: 438 for a member the object lacks (or lacks for that kind of call), 450 for too
  // many arguments, 449 for a required one left out, and whatever the member raises.
  virtual Variant Invoke(std::string_view name, std::uint32_t flags,
                         std::span<const Variant> args) = 0;

  // The dispatch id of member `name` (case ignored); nothing when the object has no id for it.
  virtual std::optional<std::int32_t> GetIdOfName(std::string_view name);
  // As Invoke, the member given by its dispatch id; ComError 438 for an id the object lacks.
  virtual Variant InvokeById(std::int32_t id, std::uint32_t flags, std::span<const Variant> args);
  // True for IUnknown, IDispatch and the object's own interface (braced IID, case ignored).
  virtual bool SupportsInterface(std::string_view iid);

  // As a Basic client writes them: x = o.Name(args) (method or property get), o.Name = value,
  // Set o.Name = object.
  Variant Call(std::string_view name, std::initializer_list<Variant> args = {});
  Variant Get(std::string_view name);
  void Put(std::string_view name, const Variant& value);
  void PutRef(std::string_view name, const Variant& object);
};

// The arguments of one call, in written order, with the conversions members need. A required
// argument that is absent or left out raises 449; a failing conversion raises its own error.
class Args {
 public:
  explicit Args(std::span<const Variant> values) : values_(values) {}

  std::size_t Count() const { return values_.size(); }
  bool IsMissing(std::size_t index) const;  // beyond the end, or left out by the caller

  const Variant& At(std::size_t index) const;  // required
  std::string Text(std::size_t index) const;
  std::int16_t Int(std::size_t index) const;
  std::int32_t Long(std::size_t index) const;
  double Double(std::size_t index) const;
  bool Bool(std::size_t index) const;
  std::shared_ptr<Dispatch> Object(std::size_t index) const;  // Nothing gives null

  // Optional arguments: the fallback when the argument is missing.
  std::string TextOr(std::size_t index, std::string_view fallback) const;
  std::int16_t IntOr(std::size_t index, std::int16_t fallback) const;
  std::int32_t LongOr(std::size_t index, std::int32_t fallback) const;
  bool BoolOr(std::size_t index, bool fallback) const;

 private:
  std::span<const Variant> values_;
};

class DispatchObject : public Dispatch {
 public:
  Variant Invoke(std::string_view name, std::uint32_t flags,
                 std::span<const Variant> args) override;
  std::optional<std::int32_t> GetIdOfName(std::string_view name) override;
  Variant InvokeById(std::int32_t id, std::uint32_t flags, std::span<const Variant> args) override;
  bool SupportsInterface(std::string_view iid) override;

 protected:
  using MethodFn = std::function<Variant(const Args&)>;
  using GetFn = std::function<Variant()>;
  using PutFn = std::function<void(const Variant&)>;

  DispatchObject() = default;

  // A method taking at most `maxArgs` arguments. Also answers a property get, as a parameterised
  // property does.
  void Method(std::string_view name, std::size_t maxArgs, MethodFn fn);
  // Properties without index arguments. A put answers "o.P = x"; a put-by-reference answers
  // "Set o.P = x"; when only one of them is given it answers both.
  void PropertyGet(std::string_view name, GetFn fn);
  void PropertyPut(std::string_view name, PutFn fn);
  void PropertyPutRef(std::string_view name, PutFn fn);

  // The object's dual interface: its members, named in interface order, get the dispatch ids
  // kFirstDispId, kFirstDispId + 1, ... (a property's get and put share one). Call it once the
  // members are listed; a name without a member is a programming error (std::logic_error). An
  // empty name keeps the slot of a member this build does not have, so the later ids stay.
  void Interface(const ComInterface& iface, std::initializer_list<std::string_view> members);

  // The object itself as a shared pointer of its own type (for members that return Me).
  template <class T>
  std::shared_ptr<T> Self() {
    return std::static_pointer_cast<T>(shared_from_this());
  }

 private:
  struct Member {
    std::size_t maxArgs = 0;
    MethodFn method;
    GetFn get;
    PutFn put;
    PutFn putRef;
    std::optional<std::int32_t> dispId;
  };
  Member& Entry(std::string_view name);

  std::unordered_map<std::string, Member> members_;  // by ASCII-lower-case name
  std::unordered_map<std::int32_t, std::string> namesById_;
  std::string_view iid_;
};

}  // namespace qov::platform
