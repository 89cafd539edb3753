/* Variables: values that cross between page, browser and module.
 *
 * Undefined, null, booleans and numbers are held by value. Strings, arrays and dictionaries are
 * reference counted objects of the browser named by value.as_id (see pp_stdint.h for the rules). */
#ifndef PPAPI_C_PP_VAR_H_
#define PPAPI_C_PP_VAR_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_stdint.h"

typedef enum {
  PP_VARTYPE_UNDEFINED = 0,
  PP_VARTYPE_NULL = 1,
  PP_VARTYPE_BOOL = 2,
  PP_VARTYPE_INT32 = 3,
  PP_VARTYPE_DOUBLE = 4,
  PP_VARTYPE_STRING = 5,
  PP_VARTYPE_OBJECT = 6,
  PP_VARTYPE_ARRAY = 7,
  PP_VARTYPE_DICTIONARY = 8
} PP_VarType;

union PP_VarValue {
  PP_Bool as_bool;
  int32_t as_int;
  double as_double;
  int64_t as_id;
};

struct PP_Var {
  PP_VarType type;
  /* Keeps the value 8-byte aligned in both processors' layouts. */
  int32_t padding;
  union PP_VarValue value;
};

static __inline struct PP_Var PP_MakeUndefined(void) {
  struct PP_Var var = {PP_VARTYPE_UNDEFINED, 0, {PP_FALSE}};
  return var;
}

static __inline struct PP_Var PP_MakeNull(void) {
  struct PP_Var var = {PP_VARTYPE_NULL, 0, {PP_FALSE}};
  return var;
}

static __inline struct PP_Var PP_MakeBool(PP_Bool value) {
  struct PP_Var var = {PP_VARTYPE_BOOL, 0, {PP_FALSE}};
  var.value.as_bool = value;
  return var;
}

static __inline struct PP_Var PP_MakeInt32(int32_t value) {
  struct PP_Var var = {PP_VARTYPE_INT32, 0, {PP_FALSE}};
  var.value.as_int = value;
  return var;
}

static __inline struct PP_Var PP_MakeDouble(double value) {
  struct PP_Var var = {PP_VARTYPE_DOUBLE, 0, {PP_FALSE}};
  var.value.as_double = value;
  return var;
}

#endif /* PPAPI_C_PP_VAR_H_ */
