#include "platform/com/dispatch.h"

#include <stdexcept>
#include <utility>

#include "platform/text/text.h"

namespace qov::platform {

Variant Dispatch::Call(std::string_view name, std::initializer_list<Variant> args) {
  return Invoke(name, kInvokeMethod | kInvokePropertyGet, std::span(args.begin(), args.size()));
}

Variant Dispatch::Get(std::string_view name) { return Invoke(name, kInvokePropertyGet, {}); }

void Dispatch::Put(std::string_view name, const Variant& value) {
  Invoke(name, kInvokePropertyPut, std::span(&value, 1));
}

void Dispatch::PutRef(std::string_view name, const Variant& object) {
  Invoke(name, kInvokePropertyPutRef, std::span(&object, 1));
}

std::optional<std::int32_t> Dispatch::GetIdOfName(std::string_view) { return std::nullopt; }

Variant Dispatch::InvokeById(std::int32_t, std::uint32_t, std::span<const Variant>) {
  throw ComError(kDispEMemberNotFound);
}

bool Dispatch::SupportsInterface(std::string_view iid) {
  return AsciiEqualsIgnoringCase(iid, kIidIUnknown) || AsciiEqualsIgnoringCase(iid, kIidIDispatch);
}

bool Args::IsMissing(std::size_t index) const {
  return index >= values_.size() || values_[index].IsMissing();
}

const Variant& Args::At(std::size_t index) const {
  if (IsMissing(index)) throw ComError(kDispEParamNotOptional);
  return values_[index];
}

std::string Args::Text(std::size_t index) const { return At(index).ToString(); }
std::int16_t Args::Int(std::size_t index) const { return At(index).ToI2(); }
std::int32_t Args::Long(std::size_t index) const { return At(index).ToI4(); }
double Args::Double(std::size_t index) const { return At(index).ToDouble(); }
bool Args::Bool(std::size_t index) const { return At(index).ToBool(); }
std::shared_ptr<Dispatch> Args::Object(std::size_t index) const { return At(index).ToObject(); }

std::string Args::TextOr(std::size_t index, std::string_view fallback) const {
  return IsMissing(index) ? std::string(fallback) : Text(index);
}
std::int16_t Args::IntOr(std::size_t index, std::int16_t fallback) const {
  return IsMissing(index) ? fallback : Int(index);
}
std::int32_t Args::LongOr(std::size_t index, std::int32_t fallback) const {
  return IsMissing(index) ? fallback : Long(index);
}
bool Args::BoolOr(std::size_t index, bool fallback) const {
  return IsMissing(index) ? fallback : Bool(index);
}

DispatchObject::Member& DispatchObject::Entry(std::string_view name) {
  return members_[AsciiLower(name)];
}

void DispatchObject::Method(std::string_view name, std::size_t maxArgs, MethodFn fn) {
  Member& member = Entry(name);
  member.maxArgs = maxArgs;
  member.method = std::move(fn);
}

void DispatchObject::PropertyGet(std::string_view name, GetFn fn) {
  Entry(name).get = std::move(fn);
}
void DispatchObject::PropertyPut(std::string_view name, PutFn fn) {
  Entry(name).put = std::move(fn);
}
void DispatchObject::PropertyPutRef(std::string_view name, PutFn fn) {
  Entry(name).putRef = std::move(fn);
}

void DispatchObject::Interface(const ComInterface& iface,
                               std::initializer_list<std::string_view> members) {
  iid_ = iface.iid;
  std::int32_t id = kFirstDispId;
  for (std::string_view name : members) {
    if (name.empty()) {
      ++id;
      continue;
    }
    auto found = members_.find(AsciiLower(name));
    if (found == members_.end()) {
      throw std::logic_error("interface member without a body: " + std::string(name));
    }
    found->second.dispId = id;
    namesById_[id] = found->first;
    ++id;
  }
}

std::optional<std::int32_t> DispatchObject::GetIdOfName(std::string_view name) {
  auto found = members_.find(AsciiLower(name));
  return found == members_.end() ? std::nullopt : found->second.dispId;
}

Variant DispatchObject::InvokeById(std::int32_t id, std::uint32_t flags,
                                   std::span<const Variant> args) {
  auto found = namesById_.find(id);
  if (found == namesById_.end()) throw ComError(kDispEMemberNotFound);
  return Invoke(found->second, flags, args);
}

bool DispatchObject::SupportsInterface(std::string_view iid) {
  return Dispatch::SupportsInterface(iid) || (!iid_.empty() && AsciiEqualsIgnoringCase(iid, iid_));
}

Variant DispatchObject::Invoke(std::string_view name, std::uint32_t flags,
                               std::span<const Variant> args) {
  auto found = members_.find(AsciiLower(name));
  if (found == members_.end()) throw ComError(kDispEUnknownName);
  const Member& member = found->second;

  if (flags & (kInvokePropertyPut | kInvokePropertyPutRef)) {
    const PutFn* put = nullptr;
    if (flags & kInvokePropertyPutRef) put = member.putRef ? &member.putRef : &member.put;
    if (!put || !*put) put = member.put ? &member.put : &member.putRef;
    if (!*put) throw ComError(kDispEMemberNotFound);
    if (args.size() != 1) throw ComError(kDispEBadParamCount);
    (*put)(args.front());
    return Variant();
  }
  if (member.method && (flags & (kInvokeMethod | kInvokePropertyGet))) {
    if (args.size() > member.maxArgs) throw ComError(kDispEBadParamCount);
    return member.method(Args(args));
  }
  if (member.get && (flags & (kInvokeMethod | kInvokePropertyGet))) {
    if (!args.empty()) throw ComError(kDispEBadParamCount);
    return member.get();
  }
  throw ComError(kDispEMemberNotFound);
}

}  // namespace qov::platform
