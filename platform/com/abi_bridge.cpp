#include "platform/com/abi_bridge.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace qov::platform {
namespace {

char* CopyText(std::string_view text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (!copy) throw std::bad_alloc();
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

struct ExportedDispatch {
  QovDispatch base;  // first, so that a QovDispatch* is the object's address
  std::atomic<std::uint32_t> refs;
  std::shared_ptr<Dispatch> object;
};

ExportedDispatch* AsExported(QovDispatch* self) {
  return reinterpret_cast<ExportedDispatch*>(self);
}

// One wrapper per object and one per foreign object while they live, so that an object handed
// across twice is the same object on the other side (identity, as Basic's "Is" compares it).
// Both maps are never destroyed: wrappers may die during the process's exit.
std::mutex& IdentityMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::unordered_map<const Dispatch*, ExportedDispatch*>& Exported() {
  static auto* map = new std::unordered_map<const Dispatch*, ExportedDispatch*>;
  return *map;
}

std::uint32_t ExportedAddRef(QovDispatch* self) { return ++AsExported(self)->refs; }

std::uint32_t ExportedRelease(QovDispatch* self) {
  ExportedDispatch* exported = AsExported(self);
  std::uint32_t left = 0;
  {
    std::lock_guard lock(IdentityMutex());
    left = --exported->refs;
    if (left == 0) Exported().erase(exported->object.get());
  }
  // Outside the lock: the object's destructor may hand out or release other objects.
  if (left == 0) delete exported;
  return left;
}

// The body of both invokes: the arguments in, `call` on the object, its result out, any
// exception as an error record.
template <class Call>
QovHResult InvokeExported(QovDispatch* self, const QovVariant* args, uint32_t argCount,
                          QovVariant* result, QovErrorInfo* error, Call&& call) {
  if (result) {
    result->vt = QOV_VT_EMPTY;
    result->u.i8 = 0;
  }
  return CatchAtBoundary(error, nullptr, [&] {
    std::vector<Variant> in;
    in.reserve(argCount);
    for (uint32_t i = 0; i < argCount; ++i) {
      in.push_back(ImportVariant(const_cast<QovVariant&>(args[i]), false));
    }
    Variant out = call(*AsExported(self)->object, std::span<const Variant>(in));
    if (result) ExportVariant(out, *result);
  });
}

QovHResult ExportedInvoke(QovDispatch* self, const char* name, size_t nameSize, uint32_t flags,
                          const QovVariant* args, uint32_t argCount, QovVariant* result,
                          QovErrorInfo* error) {
  return InvokeExported(self, args, argCount, result, error,
                        [&](Dispatch& object, std::span<const Variant> in) {
                          return object.Invoke(std::string_view(name, nameSize), flags, in);
                        });
}

QovHResult ExportedGetIdOfName(QovDispatch* self, const char* name, size_t nameSize, int32_t* id) {
  if (!id) return kEInvalidArg;
  try {
    const auto found = AsExported(self)->object->GetIdOfName(std::string_view(name, nameSize));
    if (!found) return kDispEUnknownName;
    *id = *found;
    return kSOk;
  } catch (...) {
    return kEFail;
  }
}

QovHResult ExportedInvokeById(QovDispatch* self, int32_t id, uint32_t flags, const QovVariant* args,
                              uint32_t argCount, QovVariant* result, QovErrorInfo* error) {
  return InvokeExported(self, args, argCount, result, error,
                        [&](Dispatch& object, std::span<const Variant> in) {
                          return object.InvokeById(id, flags, in);
                        });
}

QovHResult ExportedQueryInterface(QovDispatch* self, const char* iid) {
  try {
    return iid && AsExported(self)->object->SupportsInterface(iid) ? kSOk : kENoInterface;
  } catch (...) {
    return kEFail;
  }
}

// Its address tells this module's own objects from foreign ones.
const QovDispatchVtbl kExportedVtbl = {
    QOV_COM_ABI_VERSION, ExportedAddRef,     ExportedRelease,       ExportedInvoke,
    ExportedGetIdOfName, ExportedInvokeById, ExportedQueryInterface};

class ImportedDispatch;

std::unordered_map<QovDispatch*, std::weak_ptr<ImportedDispatch>>& Imported() {
  static auto* map = new std::unordered_map<QovDispatch*, std::weak_ptr<ImportedDispatch>>;
  return *map;
}

class ImportedDispatch : public Dispatch {
 public:
  explicit ImportedDispatch(QovDispatch* raw) : raw_(raw) {}  // adopts one reference
  ~ImportedDispatch() override {
    {
      std::lock_guard lock(IdentityMutex());
      // A newer wrapper of the same object may already stand in the map.
      auto found = Imported().find(raw_);
      if (found != Imported().end() && found->second.expired()) Imported().erase(found);
    }
    raw_->vtbl->Release(raw_);
  }
  ImportedDispatch(const ImportedDispatch&) = delete;
  ImportedDispatch& operator=(const ImportedDispatch&) = delete;

  QovDispatch* Raw() const { return raw_; }

  Variant Invoke(std::string_view name, std::uint32_t flags,
                 std::span<const Variant> args) override {
    return Call(args, [&](const QovVariant* in, uint32_t count, QovVariant* result,
                          QovErrorInfo* error) {
      return raw_->vtbl->Invoke(raw_, name.data(), name.size(), flags, in, count, result, error);
    });
  }

  std::optional<std::int32_t> GetIdOfName(std::string_view name) override {
    if (!HasIdentity() || !raw_->vtbl->GetIdOfName) return std::nullopt;
    int32_t id = 0;
    if (raw_->vtbl->GetIdOfName(raw_, name.data(), name.size(), &id) != kSOk) return std::nullopt;
    return id;
  }

  Variant InvokeById(std::int32_t id, std::uint32_t flags, std::span<const Variant> args) override {
    if (!HasIdentity() || !raw_->vtbl->InvokeById) throw ComError(kDispEMemberNotFound);
    return Call(args,
                [&](const QovVariant* in, uint32_t count, QovVariant* result, QovErrorInfo* error) {
                  return raw_->vtbl->InvokeById(raw_, id, flags, in, count, result, error);
                });
  }

  bool SupportsInterface(std::string_view iid) override {
    if (!HasIdentity() || !raw_->vtbl->QueryInterface) return Dispatch::SupportsInterface(iid);
    return raw_->vtbl->QueryInterface(raw_, std::string(iid).c_str()) == kSOk;
  }

 private:
  bool HasIdentity() const { return raw_->vtbl->abi_version >= 2; }

  template <class Invoker>
  Variant Call(std::span<const Variant> args, Invoker&& invoke) {
    struct Arguments {
      std::vector<QovVariant> values;
      ~Arguments() {
        for (auto& value : values) QovVariantClear(&value);
      }
    } in;
    in.values.resize(args.size(), QovVariant{});
    for (std::size_t i = 0; i < args.size(); ++i) ExportVariant(args[i], in.values[i]);

    QovVariant result{};
    QovErrorInfo error{};
    HResult hr = invoke(in.values.data(), static_cast<uint32_t>(in.values.size()), &result, &error);
    if (hr < 0) {
      ComError failure = ErrorFromInfo(hr, error);
      QovErrorInfoClear(&error);
      QovVariantClear(&result);
      throw failure;
    }
    QovErrorInfoClear(&error);
    return ImportVariant(result, true);
  }

  QovDispatch* raw_;
};

}  // namespace

QovDispatch* ExportDispatch(const std::shared_ptr<Dispatch>& object) {
  if (!object) return nullptr;
  if (auto* imported = dynamic_cast<ImportedDispatch*>(object.get())) {
    QovDispatch* raw = imported->Raw();
    raw->vtbl->AddRef(raw);
    return raw;
  }
  std::lock_guard lock(IdentityMutex());
  auto& exported = Exported();
  if (auto found = exported.find(object.get()); found != exported.end()) {
    ++found->second->refs;
    return &found->second->base;
  }
  auto* wrapper = new ExportedDispatch{{&kExportedVtbl}, {1}, object};
  exported.emplace(object.get(), wrapper);
  return &wrapper->base;
}

std::shared_ptr<Dispatch> ImportDispatch(QovDispatch* raw, bool adopt) {
  if (!raw) return nullptr;
  if (raw->vtbl == &kExportedVtbl) {
    std::shared_ptr<Dispatch> object = AsExported(raw)->object;
    if (adopt) raw->vtbl->Release(raw);
    return object;
  }
  std::shared_ptr<ImportedDispatch> wrapper;
  {
    std::lock_guard lock(IdentityMutex());
    auto& imported = Imported();
    if (auto found = imported.find(raw); found != imported.end()) wrapper = found->second.lock();
    if (!wrapper) {
      if (!adopt) raw->vtbl->AddRef(raw);
      wrapper = std::make_shared<ImportedDispatch>(raw);
      imported[raw] = wrapper;
      return wrapper;
    }
  }
  // The existing wrapper holds its own reference; the one handed over is not needed.
  if (adopt) raw->vtbl->Release(raw);
  return wrapper;
}

void ExportVariant(const Variant& value, QovVariant& out) {
  out = QovVariant{};
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      break;
    case VarType::I2:
      out.u.i2 = static_cast<int16_t>(value.RawInteger());
      break;
    case VarType::I4:
      out.u.i4 = static_cast<int32_t>(value.RawInteger());
      break;
    case VarType::I8:
      out.u.i8 = value.RawInteger();
      break;
    case VarType::Currency:
      out.u.cy = value.RawInteger();
      break;
    case VarType::Error:
      out.u.scode = static_cast<int32_t>(value.RawInteger());
      break;
    case VarType::R8:
      out.u.r8 = value.RawDouble();
      break;
    case VarType::Date:
      out.u.date = value.RawDouble();
      break;
    case VarType::Bool:
      out.u.boolean = value.RawBool() ? -1 : 0;
      break;
    case VarType::BStr:
      out.u.bstr.data = CopyText(value.RawString());
      out.u.bstr.size = value.RawString().size();
      break;
    case VarType::Dispatch:
      out.u.dispatch = ExportDispatch(value.RawObject());
      break;
  }
  out.vt = static_cast<uint16_t>(value.Type());
}

Variant ImportVariant(QovVariant& value, bool adopt) {
  Variant result;
  switch (value.vt) {
    case QOV_VT_EMPTY:
      break;
    case QOV_VT_NULL:
      result = Variant::Null();
      break;
    case QOV_VT_I2:
      result = Variant::I2(value.u.i2);
      break;
    case QOV_VT_I4:
      result = Variant(std::int32_t{value.u.i4});
      break;
    case QOV_VT_I8:
      result = Variant(std::int64_t{value.u.i8});
      break;
    case QOV_VT_R8:
      result = Variant(value.u.r8);
      break;
    case QOV_VT_CY:
      result = Variant::Currency(value.u.cy);
      break;
    case QOV_VT_DATE:
      result = Variant::Date(value.u.date);
      break;
    case QOV_VT_ERROR:
      result = Variant::Error(value.u.scode);
      break;
    case QOV_VT_BOOL:
      result = Variant(value.u.boolean != 0);
      break;
    case QOV_VT_BSTR:
      result = Variant(std::string(value.u.bstr.data ? value.u.bstr.data : "", value.u.bstr.size));
      break;
    case QOV_VT_DISPATCH:
      result = Variant(ImportDispatch(value.u.dispatch, adopt));
      if (adopt) value.u.dispatch = nullptr;
      break;
    default:
      if (adopt) QovVariantClear(&value);
      throw ComError(kDispEBadVarType);
  }
  if (adopt) QovVariantClear(&value);
  return result;
}

void FillErrorInfo(const ComError& error, QovErrorInfo& out) {
  char* source = CopyText(error.Source());
  char* description = CopyText(error.Description());
  QovErrorInfoClear(&out);
  // A failure must never read as success on the other side.
  out.hresult = error.HResultCode() < 0 ? error.HResultCode() : kEFail;
  out.number = error.Number();
  out.source = source;
  out.description = description;
}

ComError ErrorFromInfo(HResult hr, const QovErrorInfo& info) {
  HResult code = info.hresult < 0 ? info.hresult : hr;
  std::int32_t number = info.number != 0 ? info.number : ErrorNumberFromHResult(code);
  return ComError(code, number, info.source ? info.source : "",
                  info.description ? info.description : "");
}

HResult StoreCurrentException(QovErrorInfo* error, const char* source) noexcept {
  try {
    std::string fallbackSource = source ? source : "";
    ComError failure(kEFail);
    try {
      throw;
    } catch (const ComError& e) {
      failure = e;
    } catch (const std::bad_alloc&) {
      failure = ComError(kEOutOfMemory);
    } catch (const std::exception& e) {
      failure = ComError(kEFail, {}, e.what());
    } catch (...) {
      failure = ComError(kEFail, {}, "unknown failure");
    }
    if (failure.Source().empty() && !fallbackSource.empty()) {
      failure =
          ComError(failure.HResultCode(), failure.Number(), fallbackSource, failure.Description());
    }
    if (error) FillErrorInfo(failure, *error);
    return failure.HResultCode() < 0 ? failure.HResultCode() : kEFail;
  } catch (...) {
    return kEOutOfMemory;
  }
}

}  // namespace qov::platform
