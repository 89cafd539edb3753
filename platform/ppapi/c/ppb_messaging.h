/* Messages from the module to its page. */
#ifndef PPAPI_C_PPB_MESSAGING_H_
#define PPAPI_C_PPB_MESSAGING_H_

#include "ppapi/c/pp_instance.h"
#include "ppapi/c/pp_var.h"

#define PPB_MESSAGING_INTERFACE_1_0 "PPB_Messaging;1.0"
#define PPB_MESSAGING_INTERFACE PPB_MESSAGING_INTERFACE_1_0

struct PPB_Messaging_1_0 {
  /* Delivers a copy of message to the page of instance, after the messages posted before it. The
   * caller keeps its reference to message. An unknown instance is ignored. */
  void (*PostMessage)(PP_Instance instance, struct PP_Var message);
};

typedef struct PPB_Messaging_1_0 PPB_Messaging;

#endif /* PPAPI_C_PPB_MESSAGING_H_ */
