#ifndef QOV_PLATFORM_COM_COM_ABI_H
#define QOV_PLATFORM_COM_COM_ABI_H
/*
 * The binary contract between a host and an in-process COM library (a shared library loaded with
 * dlopen). Plain C only: no C++ type and no C++ exception crosses it. Every call returns a status
 * (an HRESULT, 0 = success) and, on failure, fills an error record that the caller's side turns
 * back into an exception.
 *
 * Ownership:
 * - Texts in QovVariant and QovErrorInfo are UTF-8, allocated with malloc and released with free
 *   (one C library serves the whole process).
 * - Arguments are lent to the callee for the duration of the call; it copies what it keeps.
 * - A result and an error record belong to the caller once the call returns: it frees their texts
 *   and releases the object a result holds (QovVariantClear, QovErrorInfoClear).
 * - A QovDispatch* handed out carries one reference for the receiver.
 */

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 2 added the identity entries of QovDispatchVtbl (dispatch ids, interface query). */
#define QOV_COM_ABI_VERSION 2u

typedef int32_t QovHResult;

/* Variant types, numbered as automation numbers them. */
enum {
  QOV_VT_EMPTY = 0,
  QOV_VT_NULL = 1,
  QOV_VT_I2 = 2,
  QOV_VT_I4 = 3,
  QOV_VT_R8 = 5,
  QOV_VT_CY = 6,   /* currency: a 64-bit integer scaled by 10000 */
  QOV_VT_DATE = 7, /* days since 30 December 1899, time as the fraction */
  QOV_VT_BSTR = 8,
  QOV_VT_DISPATCH = 9, /* NULL is Nothing */
  QOV_VT_ERROR = 10,   /* an SCODE; DISP_E_PARAMNOTFOUND marks a missing argument */
  QOV_VT_BOOL = 11,    /* -1 true, 0 false */
  QOV_VT_I8 = 20
};

/* Invoke kinds, combinable as automation combines them. For a put the new value is the last
 * argument. */
enum {
  QOV_INVOKE_METHOD = 1,
  QOV_INVOKE_PROPERTYGET = 2,
  QOV_INVOKE_PROPERTYPUT = 4,
  QOV_INVOKE_PROPERTYPUTREF = 8
};

typedef struct QovDispatch QovDispatch;

typedef struct QovVariant {
  uint16_t vt;
  union {
    int16_t i2;
    int32_t i4;
    int64_t i8;
    double r8;
    int64_t cy;
    double date;
    int16_t boolean;
    int32_t scode;
    struct {
      char* data; /* not NUL-terminated; may hold NULs */
      size_t size;
    } bstr;
    QovDispatch* dispatch;
  } u;
} QovVariant;

typedef struct QovErrorInfo {
  int32_t hresult;   /* the HRESULT of the failure */
  int32_t number;    /* the number a Basic client sees (Err.Number) */
  char* source;      /* NUL-terminated, or NULL */
  char* description; /* NUL-terminated, or NULL */
} QovErrorInfo;

typedef struct QovDispatchVtbl {
  uint32_t abi_version;
  uint32_t (*AddRef)(QovDispatch* self);
  uint32_t (*Release)(QovDispatch* self);
  /* Calls the member `name` (case ignored) with `arg_count` arguments in their written order.
   * `result` is set to an empty variant first and may be NULL when the caller wants none. */
  QovHResult (*Invoke)(QovDispatch* self, const char* name, size_t name_size, uint32_t flags,
                       const QovVariant* args, uint32_t arg_count, QovVariant* result,
                       QovErrorInfo* error);
  /* Version 2 on; a caller tests abi_version and the pointer before using them. */
  /* The dispatch id of member `name` (case ignored) in `id`; DISP_E_UNKNOWNNAME for none. */
  QovHResult (*GetIdOfName)(QovDispatch* self, const char* name, size_t name_size, int32_t* id);
  /* As Invoke, the member named by its dispatch id; DISP_E_MEMBERNOTFOUND for an unknown id. */
  QovHResult (*InvokeById)(QovDispatch* self, int32_t id, uint32_t flags, const QovVariant* args,
                           uint32_t arg_count, QovVariant* result, QovErrorInfo* error);
  /* 0 when the object implements the interface of that IID (braced text, case ignored),
   * E_NOINTERFACE otherwise. */
  QovHResult (*QueryInterface)(QovDispatch* self, const char* iid);
} QovDispatchVtbl;

struct QovDispatch {
  const QovDispatchVtbl* vtbl;
};

typedef struct QovClassFactory QovClassFactory;

typedef struct QovClassFactoryVtbl {
  uint32_t abi_version;
  uint32_t (*AddRef)(QovClassFactory* self);
  uint32_t (*Release)(QovClassFactory* self);
  QovHResult (*CreateInstance)(QovClassFactory* self, QovDispatch** object, QovErrorInfo* error);
} QovClassFactoryVtbl;

struct QovClassFactory {
  const QovClassFactoryVtbl* vtbl;
};

/* The three exports of a COM library. `clsid` is the braced GUID text, case ignored. */
typedef QovHResult (*QovDllGetClassObjectFn)(const char* clsid, uint32_t abi_version,
                                             QovClassFactory** factory, QovErrorInfo* error);
typedef QovHResult (*QovDllRegisterServerFn)(QovErrorInfo* error);
typedef QovHResult (*QovDllUnregisterServerFn)(QovErrorInfo* error);

#define QOV_COM_EXPORT_GET_CLASS_OBJECT "DllGetClassObject"
#define QOV_COM_EXPORT_REGISTER "DllRegisterServer"
#define QOV_COM_EXPORT_UNREGISTER "DllUnregisterServer"

static inline void QovErrorInfoClear(QovErrorInfo* error) {
  free(error->source);
  free(error->description);
  error->source = NULL;
  error->description = NULL;
  error->hresult = 0;
  error->number = 0;
}

static inline void QovVariantClear(QovVariant* value) {
  if (value->vt == QOV_VT_BSTR) {
    free(value->u.bstr.data);
  } else if (value->vt == QOV_VT_DISPATCH && value->u.dispatch != NULL) {
    value->u.dispatch->vtbl->Release(value->u.dispatch);
  }
  value->vt = QOV_VT_EMPTY;
  value->u.i8 = 0;
}

#ifdef __cplusplus
}
#endif

#endif /* QOV_PLATFORM_COM_COM_ABI_H */
