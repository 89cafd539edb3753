/* Images: pixel memory shared between the module and the browser.
 *
 * PP_IMAGEDATAFORMAT_BGRA_PREMUL: 32 bits a pixel, stored as the bytes blue, green, red, alpha (a
 * little-endian word 0xAARRGGBB), colour premultiplied by alpha. Rows run from the top; row y starts
 * y * stride bytes after the first byte, and stride is at least 4 * width. */
#ifndef PPAPI_C_PPB_IMAGE_DATA_H_
#define PPAPI_C_PPB_IMAGE_DATA_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_size.h"
#include "ppapi/c/pp_stdint.h"

#define PPB_IMAGEDATA_INTERFACE_1_0 "PPB_ImageData;1.0"
#define PPB_IMAGEDATA_INTERFACE PPB_IMAGEDATA_INTERFACE_1_0

typedef enum {
  PP_IMAGEDATAFORMAT_BGRA_PREMUL = 0,
  PP_IMAGEDATAFORMAT_RGBA_PREMUL = 1
} PP_ImageDataFormat;

struct PP_ImageDataDesc {
  PP_ImageDataFormat format;
  struct PP_Size size;
  /* Bytes from the start of one row to the start of the next. */
  int32_t stride;
};

struct PPB_ImageData_1_0 {
  /* The format the browser paints fastest. */
  PP_ImageDataFormat (*GetNativeImageDataFormat)(void);
  /* PP_TRUE when Create accepts format. */
  PP_Bool (*IsImageDataFormatSupported)(PP_ImageDataFormat format);
  /* A new image of size, cleared to zero when init_to_zero is PP_TRUE and of unspecified content
   * otherwise; 0 when the size is empty or too large, the format unsupported or memory short. */
  PP_Resource (*Create)(PP_Instance instance, PP_ImageDataFormat format, const struct PP_Size* size,
                        PP_Bool init_to_zero);
  /* PP_TRUE when resource is an image. */
  PP_Bool (*IsImageData)(PP_Resource resource);
  /* Fills desc; PP_FALSE (and desc zeroed) when image is not an image. */
  PP_Bool (*Describe)(PP_Resource image, struct PP_ImageDataDesc* desc);
  /* The address of the first pixel, valid until the image is destroyed; NULL when image is not an
   * image. Mapping twice answers the same address. */
  void* (*Map)(PP_Resource image);
  /* Ends a mapping; the memory stays valid while the image lives. */
  void (*Unmap)(PP_Resource image);
};

typedef struct PPB_ImageData_1_0 PPB_ImageData;

#endif /* PPAPI_C_PPB_IMAGE_DATA_H_ */
