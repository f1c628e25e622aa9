/*
 * Runs a function on a new named thread with the given stack size and blocks until the function
 * returns.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <string>
#include <system_error>

namespace tessellane_desktop::platform {
namespace {

// body points at the caller's std::function, which outlives the thread because the creator joins
// it.
void* run_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::string_view name, std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  const char* call = "pthread_attr_setstacksize";
  int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  if (rc == 0) {
    call = "pthread_create";
    rc = pthread_create(&thread, &attributes, run_body, const_cast<std::function<void()>*>(&body));
  }
  pthread_attr_destroy(&attributes);
  // rc is a pthread error number, reported with the call that failed.
  if (rc != 0) return os_error(call, name, std::error_code(rc, std::generic_category()));
  // Linux takes names of at most 15 bytes.
  (void)pthread_setname_np(thread, std::string(name.substr(0, 15)).c_str());
  pthread_join(thread, nullptr);
  return success();
}

}  // namespace tessellane_desktop::platform
