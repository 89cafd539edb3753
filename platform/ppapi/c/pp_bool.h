/* The layer's boolean: a fixed 32-bit enum, so tables have the same layout in C and C++. */
#ifndef PPAPI_C_PP_BOOL_H_
#define PPAPI_C_PP_BOOL_H_

typedef enum { PP_FALSE = 0, PP_TRUE = 1 } PP_Bool;

#endif /* PPAPI_C_PP_BOOL_H_ */
