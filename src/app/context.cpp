#include "app/context.hpp"

#include <pthread.h>

#include <exception>
#include <optional>

namespace velmora::app {

namespace {

struct ContextJob {
  std::optional<AppConfig> context;
  std::string panic;
};

void* build_context(void* data) {
  auto& job = *static_cast<ContextJob*>(data);
  try {
    job.context = config::generated_context();
  } catch (const std::exception& e) {
    job.panic = e.what();
  } catch (...) {
    job.panic = "unknown";
  }
  return nullptr;
}

}  // namespace

Result<AppConfig> context_creation_thread() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0) return fail("unable to create thread with 8MiB stack");
  const bool made = pthread_attr_setstacksize(&attr, kContextStackBytes) == 0 &&
                    pthread_create(&thread, &attr, build_context, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!made) return fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context)
    return fail("the generated configuration panicked during its creation: " + job.panic);
  return std::move(*job.context);
}

}  // namespace velmora::app
