// A module of the platform tests' own, whose every answer a test can choose, and which records what
// reaches it.
#ifndef VORMALIN_TESTS_PLATFORM_TEST_MODULE_H_
#define VORMALIN_TESTS_PLATFORM_TEST_MODULE_H_

#include <string>
#include <vector>

#include "ppapi/cpp/instance.h"
#include "ppapi/cpp/module.h"

namespace platform_test {

struct Script {
  bool factory_yields_none = false;
  bool module_init = true;
  bool create_yields_none = false;
  bool instance_init = true;
  bool module_init_throws = false;
  // CreateInstance and every call into an instance throw std::runtime_error, once recorded.
  bool instance_calls_throw = false;
};

// What the tests' module and instances saw, in order.
struct Record {
  std::vector<std::string> calls;
  int modules_deleted = 0;
  int instances_deleted = 0;
};

Script& script();
Record& record();
void Reset();

class TestInstance : public pp::Instance {
 public:
  explicit TestInstance(PP_Instance instance) : pp::Instance(instance) {}
  ~TestInstance() override;
  bool Init(uint32_t argc, const char* argn[], const char* argv[]) override;
  void DidChangeView(const pp::Rect& position, const pp::Rect& clip) override;
  bool HandleInputEvent(const pp::InputEvent& event) override;
  void HandleMessage(const pp::Var& message) override;
};

}  // namespace platform_test

#endif  // VORMALIN_TESTS_PLATFORM_TEST_MODULE_H_
