/* What the browser tells each instance about its embedding element. */
#ifndef PPAPI_C_PPP_INSTANCE_H_
#define PPAPI_C_PPP_INSTANCE_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"

#define PPP_INSTANCE_INTERFACE_1_0 "PPP_Instance;1.0"
#define PPP_INSTANCE_INTERFACE PPP_INSTANCE_INTERFACE_1_0

struct PPP_Instance_1_0 {
  /* A new element: its handle and its attributes, argc names and values that are borrowed for the
   * call. PP_FALSE refuses the element; the browser then destroys it. */
  PP_Bool (*DidCreate)(PP_Instance instance, uint32_t argc, const char* argn[], const char* argv[]);
  /* The element is gone; the handle names nothing afterwards. */
  void (*DidDestroy)(PP_Instance instance);
  /* The element's position (in page coordinates) or its visible part changed. */
  void (*DidChangeView)(PP_Instance instance, const struct PP_Rect* position,
                        const struct PP_Rect* clip);
  /* The element gained or lost the keyboard focus. */
  void (*DidChangeFocus)(PP_Instance instance, PP_Bool has_focus);
  /* A full-frame instance's document; PP_TRUE when the instance takes the loader (borrowed). */
  PP_Bool (*HandleDocumentLoad)(PP_Instance instance, PP_Resource url_loader);
};

typedef struct PPP_Instance_1_0 PPP_Instance;

#endif /* PPAPI_C_PPP_INSTANCE_H_ */
