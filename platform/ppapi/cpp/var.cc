/*
 * Ties the C++ Var to the browser's reference counts. Strings, objects, arrays and dictionaries
 * live in the browser and are counted through PPB_Var, while the other types sit inside PP_Var
 * itself, so the AddRef and Release helpers skip them. Constructors that make a string own the
 * reference VarFromUtf8 returns; copies add one, and the destructor gives one back. With no
 * PPB_Var interface the helpers do nothing and text reads as empty.
 */
#include "ppapi/cpp/var.h"

#include <cstring>

#include "ppapi/cpp/module_impl.h"

namespace pp {
namespace {

bool IsCounted(const PP_Var& var) {
  return var.type == PP_VARTYPE_STRING || var.type == PP_VARTYPE_OBJECT ||
         var.type == PP_VARTYPE_ARRAY || var.type == PP_VARTYPE_DICTIONARY;
}

void AddRef(const PP_Var& var) {
  if (!IsCounted(var)) return;
  if (const PPB_Var* browser = get_interface<PPB_Var>()) browser->AddRef(var);
}

void Release(const PP_Var& var) {
  if (!IsCounted(var)) return;
  if (const PPB_Var* browser = get_interface<PPB_Var>()) browser->Release(var);
}

PP_Var MakeString(const char* utf8, size_t length) {
  const PPB_Var* browser = get_interface<PPB_Var>();
  Module* module = Module::Get();
  if (!browser || !module) return PP_MakeNull();
  return browser->VarFromUtf8(module->pp_module(), utf8, static_cast<uint32_t>(length));
}

}  // namespace

Var::Var() : var_(PP_MakeUndefined()) {}
Var::Var(Null) : var_(PP_MakeNull()) {}
Var::Var(bool value) : var_(PP_MakeBool(value ? PP_TRUE : PP_FALSE)) {}
Var::Var(int32_t value) : var_(PP_MakeInt32(value)) {}
Var::Var(double value) : var_(PP_MakeDouble(value)) {}
// A null pointer becomes an empty string variable, so strlen is not called on it.
Var::Var(const char* utf8) : var_(MakeString(utf8 ? utf8 : "", utf8 ? std::strlen(utf8) : 0)) {}
Var::Var(const std::string& utf8) : var_(MakeString(utf8.data(), utf8.size())) {}

Var::Var(const PP_Var& var) : var_(var) { AddRef(var_); }

Var::Var(const Var& other) : var_(other.var_) { AddRef(var_); }

// The new reference is taken before the old one is dropped, so assigning a variable to itself
// cannot release its last reference in between.
Var& Var::operator=(const Var& other) {
  AddRef(other.var_);
  Release(var_);
  var_ = other.var_;
  return *this;
}

Var::~Var() { Release(var_); }

bool Var::AsBool() const { return is_bool() && var_.value.as_bool == PP_TRUE; }

// Numbers convert both ways: a double of 2.9 answers 2 here, and an int answers its value from
// AsDouble.
int32_t Var::AsInt() const {
  if (is_int()) return var_.value.as_int;
  if (is_double()) return static_cast<int32_t>(var_.value.as_double);
  return 0;
}

double Var::AsDouble() const {
  if (is_double()) return var_.value.as_double;
  if (is_int()) return var_.value.as_int;
  return 0.0;
}

std::string Var::AsString() const {
  if (!is_string()) return std::string();
  const PPB_Var* browser = get_interface<PPB_Var>();
  if (!browser) return std::string();
  uint32_t length = 0;
  const char* text = browser->VarToUtf8(var_, &length);
  return text ? std::string(text, length) : std::string();
}

// Leaving undefined behind makes the destructor release nothing, so the reference is given up
// exactly once, by the caller.
PP_Var Var::Detach() {
  PP_Var result = var_;
  var_ = PP_MakeUndefined();
  return result;
}

}  // namespace pp
