// A loader of a URL's content; here only handed to HandleDocumentLoad.
#ifndef PPAPI_CPP_URL_LOADER_H_
#define PPAPI_CPP_URL_LOADER_H_

#include "ppapi/cpp/resource.h"

namespace pp {

class URLLoader : public Resource {
 public:
  URLLoader() = default;
  explicit URLLoader(PP_Resource resource) : Resource(resource) {}
};

}  // namespace pp

#endif  // PPAPI_CPP_URL_LOADER_H_
