/*
 * Lifts the soft limit on open files to the hard one, which needs no privilege.
 */
#include "app/file_limit.hpp"

#include <sys/resource.h>

namespace tarnwell::app {

void raise_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace tarnwell::app
