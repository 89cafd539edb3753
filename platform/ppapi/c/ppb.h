/* The browser's interface getter, handed to the module when it is initialised. */
#ifndef PPAPI_C_PPB_H_
#define PPAPI_C_PPB_H_

/* Answers the browser's table for an interface name, or NULL when the browser offers no such
 * interface. The table belongs to the browser and lives as long as the module. [any thread] */
typedef const void* (*PPB_GetInterface)(const char* interface_name);

#endif /* PPAPI_C_PPB_H_ */
