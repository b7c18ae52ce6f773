/*
 * Turns ending signals into a plain call on a waiting thread, where `end` may do work that a
 * signal handler may not.
 */
#include "app/ending_signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <thread>

namespace tarnwell::app {

void end_on_signals(std::function<void()> end) {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signal);
  ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  std::thread([ending, end = std::move(end)] {
    int received = 0;
    while (::sigwait(&ending, &received) != 0) {
    }
    end();
    // `raise` targets this thread, so the default action must be restored and the signal unblocked
    // here first.
    std::signal(received, SIG_DFL);
    ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    ::raise(received);
  }).detach();
}

}  // namespace tarnwell::app
