// A variable, holding one reference when it is a string, array or dictionary. Copying adds a
// reference; destruction drops it.
#ifndef PPAPI_CPP_VAR_H_
#define PPAPI_CPP_VAR_H_

#include <string>

#include "ppapi/c/pp_var.h"

namespace pp {

class Var {
 public:
  struct Null {};
  // Tag for taking over a reference that the caller already owns.
  struct PassRef {};

  Var();  // undefined
  explicit Var(Null);
  explicit Var(bool value);
  explicit Var(int32_t value);
  explicit Var(double value);
  // A string variable holding a copy of the UTF-8 text; a null variable when the browser offers no
  // "PPB_Var;1.0".
  explicit Var(const char* utf8);
  explicit Var(const std::string& utf8);
  // Adds a reference of its own.
  explicit Var(const PP_Var& var);
  Var(PassRef, const PP_Var& var) : var_(var) {}
  Var(const Var& other);
  Var& operator=(const Var& other);
  virtual ~Var();

  bool is_undefined() const { return var_.type == PP_VARTYPE_UNDEFINED; }
  bool is_null() const { return var_.type == PP_VARTYPE_NULL; }
  bool is_bool() const { return var_.type == PP_VARTYPE_BOOL; }
  bool is_string() const { return var_.type == PP_VARTYPE_STRING; }
  bool is_int() const { return var_.type == PP_VARTYPE_INT32; }
  bool is_double() const { return var_.type == PP_VARTYPE_DOUBLE; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_object() const { return var_.type == PP_VARTYPE_OBJECT; }
  bool is_array() const { return var_.type == PP_VARTYPE_ARRAY; }
  bool is_dictionary() const { return var_.type == PP_VARTYPE_DICTIONARY; }

  // Each answers the type's zero value for a variable of another type.
  bool AsBool() const;
  int32_t AsInt() const;
  double AsDouble() const;
  std::string AsString() const;

  const PP_Var& pp_var() const { return var_; }
  // Hands the reference to the caller; the variable is undefined afterwards.
  PP_Var Detach();

 private:
  PP_Var var_;
};

}  // namespace pp

#endif  // PPAPI_CPP_VAR_H_
