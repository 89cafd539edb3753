/*
 * Provides a scripted module and instance that record the calls reaching them and then answer,
 * return null or throw as the script says. The script and the record are single objects for the
 * whole process, so a test sets the one before a call, reads the other after it, and calls Reset
 * between runs. Control enters at CreateModule, whose TestModule makes a TestInstance for each
 * handle. Calls are recorded before any throw, so a failing call still shows up.
 */
#include "test_module.h"

#include <stdexcept>

#include "ppapi/cpp/input_event.h"
#include "ppapi/cpp/var.h"

namespace platform_test {
namespace {

// The text becomes the exception's what(), which tests compare with the logged output.
void ThrowIfScripted(const char* call) {
  if (script().instance_calls_throw) throw std::runtime_error(call);
}

class TestModule : public pp::Module {
 public:
  ~TestModule() override { ++record().modules_deleted; }
  bool Init() override {
    record().calls.push_back("Module::Init");
    // Checked ahead of module_init, so a scripted throw wins whatever answer is set.
    if (script().module_init_throws) throw std::runtime_error("Module::Init");
    return script().module_init;
  }
  pp::Instance* CreateInstance(PP_Instance instance) override {
    record().calls.push_back("CreateInstance " + std::to_string(instance));
    // Throws before anything is allocated, so no instance is left behind.
    ThrowIfScripted("CreateInstance");
    return script().create_yields_none ? nullptr : new TestInstance(instance);
  }
};

}  // namespace

Script& script() {
  // Built on first use, which avoids any dependence on the order of static initialisation between
  // source files.
  static Script s;
  return s;
}

Record& record() {
  static Record r;
  return r;
}

// Assigns to the existing objects, so references to them stay valid.
void Reset() {
  script() = Script();
  record() = Record();
}

TestInstance::~TestInstance() { ++record().instances_deleted; }

bool TestInstance::Init(uint32_t argc, const char* argn[], const char* argv[]) {
  std::string call = "Init " + std::to_string(argc);
  for (uint32_t i = 0; i < argc; ++i) call += std::string(" ") + argn[i] + "=" + argv[i];
  record().calls.push_back(call);
  ThrowIfScripted("Init");
  return script().instance_init;
}

void TestInstance::DidChangeView(const pp::Rect& position, const pp::Rect& clip) {
  record().calls.push_back("DidChangeView " + std::to_string(position.width()) + "x" +
                           std::to_string(position.height()) + " clip " +
                           std::to_string(clip.width()) + "x" + std::to_string(clip.height()));
  ThrowIfScripted("DidChangeView");
}

bool TestInstance::HandleInputEvent(const pp::InputEvent& event) {
  record().calls.push_back("HandleInputEvent " + std::to_string(event.GetType()));
  ThrowIfScripted("HandleInputEvent");
  return true;
}

void TestInstance::HandleMessage(const pp::Var& message) {
  record().calls.push_back("HandleMessage " + message.AsString());
  ThrowIfScripted("HandleMessage");
}

}  // namespace platform_test

namespace pp {

Module* CreateModule() {
  platform_test::record().calls.push_back("CreateModule");
  return platform_test::script().factory_yields_none ? nullptr : new platform_test::TestModule();
}

}  // namespace pp
