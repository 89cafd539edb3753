/* The three entry points that every module exports and the browser calls. */
#ifndef PPAPI_C_PPP_H_
#define PPAPI_C_PPP_H_

#include "ppapi/c/pp_module.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/ppb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called once, first. Answers PP_OK when the module is ready, PP_ERROR_FAILED otherwise; after a
 * failure the browser calls nothing else but PPP_GetInterface, which then answers NULL. */
int32_t PPP_InitializeModule(PP_Module module, PPB_GetInterface get_browser_interface);

/* Called once, last, when the browser unloads the module. */
void PPP_ShutdownModule(void);

/* Answers the module's table for an interface name, or NULL when the module offers none. The table
 * belongs to the module and lives until PPP_ShutdownModule. */
const void* PPP_GetInterface(const char* interface_name);

#ifdef __cplusplus
}
#endif

#endif /* PPAPI_C_PPP_H_ */
