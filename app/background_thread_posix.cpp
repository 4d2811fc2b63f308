#include "app/background_thread.h"

#if defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#endif

namespace varnelo {

void LowerThisThreadsPriority() {
#if defined(__APPLE__)
  pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
#elif defined(__linux__)
  // On Linux a nice value set for a thread's id belongs to that thread alone.
  // Relative to where the program runs, so that a program started under nice
  // still keeps its window thread ahead.
  constexpr int kNicerThanTheWindow = 10;
  constexpr int kNicest = 19;
  const id_t thread = static_cast<id_t>(gettid());
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (errno != 0 || current >= kNicest) return;
  setpriority(PRIO_PROCESS, thread, std::min(current + kNicerThanTheWindow, kNicest));
#endif
}

}  // namespace varnelo
