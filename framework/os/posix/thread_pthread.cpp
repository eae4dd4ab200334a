/*
 * Runs a callable on a new POSIX thread and blocks the caller until it has finished, so the gain
 * is the chosen stack size, not concurrency.
 */
#include <pthread.h>

#include "framework/os/system_error.h"
#include "framework/os/thread.h"

namespace fw {
namespace {

struct Attributes {
  pthread_attr_t value;
  Attributes() { pthread_attr_init(&value); }
  ~Attributes() { pthread_attr_destroy(&value); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
};

void* trampoline(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

Expected<void> run_on_thread(std::size_t stack_size, const std::string& name,
                             std::function<void()> body) {
  Attributes attributes;
  // pthread calls return their error number instead of setting errno, so rc goes to system_error.
  if (int rc = pthread_attr_setstacksize(&attributes.value, stack_size); rc != 0) {
    return system_error(rc);
  }
  pthread_t thread{};
  // The thread gets a pointer to this call's own parameter, which stays valid because the join
  // comes before the return.
  if (int rc = pthread_create(&thread, &attributes.value, &trampoline, &body); rc != 0) {
    return system_error(rc);
  }
  // Linux takes 15 bytes of a name.
  pthread_setname_np(thread, name.substr(0, 15).c_str());
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace fw
