#include "platform/threads.h"

#include <pthread.h>

#include <cstring>

namespace tessellane_desktop::platform {
namespace {

void* run_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

}  // namespace

std::optional<std::string> run_on_thread_with_stack(std::string_view name, std::size_t stack_bytes,
                                                    const std::function<void()>& body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attributes, run_body, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  if (rc != 0) return std::string(std::strerror(rc));
  // Linux takes names of at most 15 bytes.
  (void)pthread_setname_np(thread, std::string(name.substr(0, 15)).c_str());
  pthread_join(thread, nullptr);
  return std::nullopt;
}

}  // namespace tessellane_desktop::platform
