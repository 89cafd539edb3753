/* Times in seconds: wall-clock time and a monotonic tick count. */
#ifndef PPAPI_C_PP_TIME_H_
#define PPAPI_C_PP_TIME_H_

typedef double PP_Time;
typedef double PP_TimeTicks;

#endif /* PPAPI_C_PP_TIME_H_ */
