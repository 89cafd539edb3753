/* Reference counting of variables and string variables. */
#ifndef PPAPI_C_PPB_VAR_H_
#define PPAPI_C_PPB_VAR_H_

#include "ppapi/c/pp_module.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/pp_var.h"

#define PPB_VAR_INTERFACE_1_0 "PPB_Var;1.0"
#define PPB_VAR_INTERFACE PPB_VAR_INTERFACE_1_0

struct PPB_Var_1_0 {
  /* Adds a reference to a string, array or dictionary variable; other variables are ignored. */
  void (*AddRef)(struct PP_Var var);
  /* Drops a reference; the last one destroys the variable. Other variables are ignored. */
  void (*Release)(struct PP_Var var);
  /* A new string variable holding a copy of the len bytes at data, which must be UTF-8; the caller
   * owns the one reference. A null variable when the text is no UTF-8. */
  struct PP_Var (*VarFromUtf8)(PP_Module module, const char* data, uint32_t len);
  /* The bytes of a string variable and their count in *len, valid while the variable lives; not
   * terminated. NULL, and *len 0, for any other variable. */
  const char* (*VarToUtf8)(struct PP_Var var, uint32_t* len);
};

typedef struct PPB_Var_1_0 PPB_Var;

#endif /* PPAPI_C_PPB_VAR_H_ */
