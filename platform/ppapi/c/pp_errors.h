/* Result codes. PP_OK and positive values are success; negative values are failures, but for
 * PP_OK_COMPLETIONPENDING, which says that the completion callback will run later. */
#ifndef PPAPI_C_PP_ERRORS_H_
#define PPAPI_C_PP_ERRORS_H_

enum {
  PP_OK = 0,
  PP_OK_COMPLETIONPENDING = -1,
  PP_ERROR_FAILED = -2,
  PP_ERROR_ABORTED = -3,
  PP_ERROR_BADARGUMENT = -4,
  PP_ERROR_BADRESOURCE = -5,
  PP_ERROR_NOINTERFACE = -6,
  PP_ERROR_INPROGRESS = -11
};

#endif /* PPAPI_C_PP_ERRORS_H_ */
