#include "app/background_thread.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace varnelo {

void LowerThisThreadsPriority() {
#if defined(_WIN32)
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(__APPLE__)
  pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
#else
  // On Linux a nice value set for a thread's id belongs to that thread alone.
  constexpr int kNiceAboveTheWindow = 10;
  const id_t thread = static_cast<id_t>(gettid());
  const int current = getpriority(PRIO_PROCESS, thread);
  if (current < kNiceAboveTheWindow) setpriority(PRIO_PROCESS, thread, kNiceAboveTheWindow);
#endif
}

}  // namespace varnelo
