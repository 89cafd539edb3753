/* 2D graphics contexts: what an element shows. Paints queue into the context and reach the screen
 * when the context is flushed. */
#ifndef PPAPI_C_PPB_GRAPHICS_2D_H_
#define PPAPI_C_PPB_GRAPHICS_2D_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_completion_callback.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_point.h"
#include "ppapi/c/pp_rect.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_size.h"
#include "ppapi/c/pp_stdint.h"

#define PPB_GRAPHICS_2D_INTERFACE_1_0 "PPB_Graphics2D;1.0"
#define PPB_GRAPHICS_2D_INTERFACE PPB_GRAPHICS_2D_INTERFACE_1_0

struct PPB_Graphics2D_1_0 {
  /* A new context of size for instance, its pixels transparent black; 0 when the size is empty or
   * the browser cannot make one. */
  PP_Resource (*Create)(PP_Instance instance, const struct PP_Size* size, PP_Bool is_always_opaque);
  /* PP_TRUE when resource is a 2D context. */
  PP_Bool (*IsGraphics2D)(PP_Resource resource);
  /* Fills size and is_always_opaque; PP_FALSE (both zeroed) when graphics is not a context. */
  PP_Bool (*Describe)(PP_Resource graphics, struct PP_Size* size, PP_Bool* is_always_opaque);
  /* Queues a copy of image (or of its src_rect part, when src_rect is not NULL) to be placed with its
   * top-left corner at top_left by the next Flush; parts outside the context are clipped. The image's
   * pixels are read at that Flush. Bad resources are ignored. */
  void (*PaintImageData)(PP_Resource graphics, PP_Resource image, const struct PP_Point* top_left,
                         const struct PP_Rect* src_rect);
  /* Applies the queued paints and shows the context on the element it is bound to. Answers
   * PP_OK_COMPLETIONPENDING and runs callback once when the picture is on screen (PP_OK), or with
   * PP_ERROR_ABORTED when the context was destroyed first; PP_ERROR_BADRESOURCE, without running the
   * callback, for a bad context. callback must have a function, as the main thread cannot block. A
   * second Flush of a context before the first one's callback has run breaks the contract. */
  int32_t (*Flush)(PP_Resource graphics, struct PP_CompletionCallback callback);
};

typedef struct PPB_Graphics2D_1_0 PPB_Graphics2D;

#endif /* PPAPI_C_PPB_GRAPHICS_2D_H_ */
