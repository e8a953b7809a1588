#pragma once
// Crossing the C contract of com_abi.h in both directions. An object handed out is wrapped in a
// QovDispatch whose calls catch every exception and return it as an error record; an object
// received is wrapped in a Dispatch whose calls raise the record as ComError. An object that
// comes back to the module that handed it out is unwrapped to the original, so identity and
// dynamic_cast keep working inside a library.

#include <memory>

#include "platform/com/com_abi.h"
#include "platform/com/com_error.h"
#include "platform/com/dispatch.h"
#include "platform/com/variant.h"

namespace qov::platform {

// A QovDispatch carrying one reference for the receiver; null for a null object.
QovDispatch* ExportDispatch(const std::shared_ptr<Dispatch>& object);
// The object behind a received QovDispatch. With `adopt` the caller's reference passes to the
// result; otherwise a new reference is taken.
std::shared_ptr<Dispatch> ImportDispatch(QovDispatch* raw, bool adopt);

// Variant -> C form (texts copied, objects exported); the caller clears it.
void ExportVariant(const Variant& value, QovVariant& out);
// C form -> Variant. With `adopt` the C value is consumed (left Empty); otherwise copied.
Variant ImportVariant(QovVariant& value, bool adopt);

// Error record <-> ComError. FillErrorInfo replaces what the record held.
void FillErrorInfo(const ComError& error, QovErrorInfo& out);
ComError ErrorFromInfo(HResult hr, const QovErrorInfo& info);

// Runs `body`; any exception becomes an error record and an HRESULT. `source` names the failing
// side when the exception carries no source of its own.
template <class Body>
HResult CatchAtBoundary(QovErrorInfo* error, const char* source, Body&& body) noexcept;

// Helpers of CatchAtBoundary (not for direct use).
HResult StoreCurrentException(QovErrorInfo* error, const char* source) noexcept;

template <class Body>
HResult CatchAtBoundary(QovErrorInfo* error, const char* source, Body&& body) noexcept {
  try {
    body();
    return kSOk;
  } catch (...) {
    return StoreCurrentException(error, source);
  }
}

}  // namespace qov::platform
