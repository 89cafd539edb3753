/* Fixed-width integer types for the C interface layer.
 *
 * Conventions of the whole layer, said once here:
 * - Every browser interface is a table of function pointers looked up by its name string, e.g.
 *   "PPB_Core;1.0". A published table never changes; a change is a new table under a new name. Looking
 *   up a name the browser does not offer answers NULL.
 * - Resources (PP_Resource) and variables (PP_Var of string, array or dictionary type) are reference
 *   counted. A function that returns one hands the caller one reference, which the caller releases
 *   with PPB_Core.ReleaseResource or PPB_Var.Release. A function that takes one borrows it.
 * - Handles are never reused within one browser session; 0 is never a valid handle.
 * - Functions return a result code from pp_errors.h where they can fail; PP_OK is 0, errors are
 *   negative, and PP_OK_COMPLETIONPENDING means a completion callback will run later.
 * - Unless a function says [any thread], it must be called on the main thread.
 */
#ifndef PPAPI_C_PP_STDINT_H_
#define PPAPI_C_PP_STDINT_H_

#include <stddef.h>
#include <stdint.h>

#endif /* PPAPI_C_PP_STDINT_H_ */
