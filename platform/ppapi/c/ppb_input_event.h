/* Input events: the element's mouse and keyboard events, delivered to PPP_InputEvent. */
#ifndef PPAPI_C_PPB_INPUT_EVENT_H_
#define PPAPI_C_PPB_INPUT_EVENT_H_

#include "ppapi/c/pp_bool.h"
#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_resource.h"
#include "ppapi/c/pp_stdint.h"
#include "ppapi/c/pp_time.h"

#define PPB_INPUT_EVENT_INTERFACE_1_0 "PPB_InputEvent;1.0"
#define PPB_INPUT_EVENT_INTERFACE PPB_INPUT_EVENT_INTERFACE_1_0

typedef enum {
  PP_INPUTEVENT_TYPE_UNDEFINED = -1,
  PP_INPUTEVENT_TYPE_MOUSEDOWN = 0,
  PP_INPUTEVENT_TYPE_MOUSEUP = 1,
  PP_INPUTEVENT_TYPE_MOUSEMOVE = 2,
  PP_INPUTEVENT_TYPE_MOUSEENTER = 3,
  PP_INPUTEVENT_TYPE_MOUSELEAVE = 4,
  PP_INPUTEVENT_TYPE_WHEEL = 5,
  PP_INPUTEVENT_TYPE_RAWKEYDOWN = 6,
  PP_INPUTEVENT_TYPE_KEYDOWN = 7,
  PP_INPUTEVENT_TYPE_KEYUP = 8,
  PP_INPUTEVENT_TYPE_CHAR = 9
} PP_InputEvent_Type;

/* Classes of events that an instance asks for; an instance gets only the classes it asked for. */
typedef enum {
  PP_INPUTEVENT_CLASS_MOUSE = 1 << 0,
  PP_INPUTEVENT_CLASS_KEYBOARD = 1 << 1,
  PP_INPUTEVENT_CLASS_WHEEL = 1 << 2
} PP_InputEvent_Class;

typedef enum {
  PP_INPUTEVENT_MODIFIER_SHIFTKEY = 1 << 0,
  PP_INPUTEVENT_MODIFIER_CONTROLKEY = 1 << 1,
  PP_INPUTEVENT_MODIFIER_ALTKEY = 1 << 2,
  PP_INPUTEVENT_MODIFIER_METAKEY = 1 << 3,
  PP_INPUTEVENT_MODIFIER_LEFTBUTTONDOWN = 1 << 6,
  PP_INPUTEVENT_MODIFIER_MIDDLEBUTTONDOWN = 1 << 7,
  PP_INPUTEVENT_MODIFIER_RIGHTBUTTONDOWN = 1 << 8
} PP_InputEvent_Modifier;

typedef enum {
  PP_INPUTEVENT_MOUSEBUTTON_NONE = -1,
  PP_INPUTEVENT_MOUSEBUTTON_LEFT = 0,
  PP_INPUTEVENT_MOUSEBUTTON_MIDDLE = 1,
  PP_INPUTEVENT_MOUSEBUTTON_RIGHT = 2
} PP_InputEvent_MouseButton;

struct PPB_InputEvent_1_0 {
  /* Asks for the event classes in the bit set classes, in addition to those asked for before.
   * PP_OK, or PP_ERROR_BADARGUMENT for an unknown instance or class bit. */
  int32_t (*RequestInputEvents)(PP_Instance instance, uint32_t classes);
  /* As RequestInputEvents; the instance may pass events on unhandled without delay. */
  int32_t (*RequestFilteringInputEvents)(PP_Instance instance, uint32_t classes);
  /* Stops delivery of the classes in the bit set. */
  void (*ClearInputEventRequest)(PP_Instance instance, uint32_t classes);
  /* PP_TRUE when resource is an input event. */
  PP_Bool (*IsInputEvent)(PP_Resource resource);
  /* The event's type; PP_INPUTEVENT_TYPE_UNDEFINED for a resource that is no input event. */
  PP_InputEvent_Type (*GetType)(PP_Resource event);
  /* When the event happened; 0 for a resource that is no input event. */
  PP_TimeTicks (*GetTimeStamp)(PP_Resource event);
  /* The modifier bits (PP_InputEvent_Modifier) held during the event; 0 for a bad resource. */
  uint32_t (*GetModifiers)(PP_Resource event);
};

typedef struct PPB_InputEvent_1_0 PPB_InputEvent;

#endif /* PPAPI_C_PPB_INPUT_EVENT_H_ */
