/*
 * Starts, watches, restarts and stops the two emulators and reports their state. A start reserves
 * the interface in the registry, has the executor make the process, stores its handle and gives a
 * duplicate pidfd to that interface's keeper thread. The keeper sleeps until the process ends, a
 * restart falls due or it is woken. Whoever takes the handle out of the registry ends the process,
 * so a stop and a keeper never both do. State changes go through publish, which numbers the
 * report, calls the listeners and wakes the board thread that answers waiters.
 */
#include "process/process_manager.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "base/debug_form.hpp"
#include "base/file.hpp"
#include "base/logger.hpp"
#include "process/failure_reason.hpp"
#include "process/linux_process_executor.hpp"

namespace tarnwell::process {

using config::CreatableInterface;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kTarget = "tarnwell::process::process_manager";
constexpr CreatableInterface kInterfaces[] = {CreatableInterface::Webauthn,
                                              CreatableInterface::Pcsc};

// `first` and the sentence `next`, with a full stop between them unless `first` has one.
std::string then(const std::string& first, const std::string& next) {
  return first + (first.ends_with('.') ? " " : ". ") + next;
}

std::string last_lines_text(const std::vector<std::string>& lines) {
  if (lines.empty()) return " (it printed nothing)";
  std::string text = "; its last lines:";
  for (const auto& line : lines) text += "\n" + line;
  return text;
}

}  // namespace

// What one interface's keeper thread shares with the callers. Its changing fields are guarded by
// the manager's mutex_; the eventfd is written and read without it.
struct ProcessManager::Slot {
  filesystem::File wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  // The process watched and the keeper's own pidfd for it.
  std::optional<std::pair<pid_t, filesystem::File>> watched;
  // Descriptors the keeper no longer watches; closed by the keeper only, which may be polling
  // them.
  std::vector<filesystem::File> retired;
  // Set when a process that ended by itself is to be started again; empty when no restart is
  // planned.
  std::optional<Clock::time_point> restart_at;
  // When it ended by itself within the policy's window.
  std::deque<Clock::time_point> deaths;
  std::string reason;
  // The keeper is restarting it; a stop asked meanwhile sets `cancel_restart`.
  bool restarting_now = false;
  bool cancel_restart = false;
  std::thread keeper;

  // The eventfd adds up its writes, so several notifications before the keeper's next read wake it
  // once, and one sent while it is not polling is not lost.
  void notify() const {
    const std::uint64_t one = 1;
    (void)!::write(wake.fd(), &one, sizeof one);
  }
  // Needs mutex_ held. The descriptor is moved, not closed: a closed number could be reused while
  // the keeper still polls it.
  void retire_watched() {
    if (watched) retired.push_back(std::move(watched->second));
    watched.reset();
  }
};

ProcessManager::ProcessManager() : ProcessManager(std::make_unique<LinuxProcessExecutor>()) {}

ProcessManager::ProcessManager(std::unique_ptr<ProcessExecutor> executor,
                               SupervisionOptions options)
    : executor_(std::move(executor)),
      policy_(std::move(options.restarts)),
      webauthn_(std::make_unique<Slot>()),
      pcsc_(std::make_unique<Slot>()) {
  if (options.group_records) {
    records_.emplace(*options.group_records);
    // Processes recorded by an earlier run are ended before the keepers exist and before a start
    // can add new records.
    records_->end_leftovers(kEndGrace);
  }
  for (CreatableInterface interface : kInterfaces) {
    slot(interface).keeper = std::thread([this, interface] { keep(interface); });
  }
  board_ = std::thread([this] { answer_waiters(); });
}

// The threads are stopped first, so that no keeper restarts an emulator while the registered ones
// are being ended. Waiters still open then get the last report instead of being dropped.
ProcessManager::~ProcessManager() {
  {
    std::lock_guard guard(mutex_);
    closing_ = true;
  }
  waiters_changed_.notify_all();
  for (CreatableInterface interface : kInterfaces) {
    slot(interface).notify();
    slot(interface).keeper.join();
  }
  board_.join();
  for (auto& waiter : waiters_) waiter.receive(report_);
  for (CreatableInterface interface : registry_.registered()) {
    auto process = registry_.take(interface);
    if (!process) continue;
    if (records_) records_->remove(interface);
    (void)stop(interface, std::move(*process));
  }
}

ProcessManager::Slot& ProcessManager::slot(CreatableInterface interface) const {
  return interface == CreatableInterface::Webauthn ? *webauthn_ : *pcsc_;
}

std::expected<void, ProcessManagerError> ProcessManager::spawn_process(
    CreatableInterface interface) {
  user_acted(interface, false);
  auto started = start(interface, false);
  // A successful start has published already. After a failed one the report must still show what
  // user_acted cleared, such as a planned restart.
  if (!started) {
    std::unique_lock lock(mutex_);
    publish(lock);
  }
  return started;
}

std::expected<void, ProcessManagerError> ProcessManager::start(CreatableInterface interface,
                                                               bool restart) {
  // Reserved before the start, so an overlapping start of the same interface is refused rather
  // than leaving a second emulator without a handle.
  auto reservation = registry_.reserve(interface);
  if (!reservation) {
    return std::unexpected(ProcessManagerError::process_already_running(interface));
  }
  auto process = interface == CreatableInterface::Webauthn ? executor_->create_webauthn_process()
                                                           : executor_->create_pcsc_process();
  if (!process) return std::unexpected(process.error());
  const pid_t pid = process->id();
  if (restart) {
    logger::info(kTarget, "process for interface {} has been restarted with PID {}",
                 debug_form::debug(interface), pid);
  } else {
    logger::info(kTarget, "process for interface {} has been spawned with PID {}",
                 debug_form::debug(interface), pid);
  }
  if (records_) records_->add(interface, pid, process->start_ticks());
  // The keeper polls a duplicate of its own, because the handle, and its pidfd with it, may be
  // moved away and closed by a stop at any time.
  filesystem::File watch(::fcntl(process->pidfd(), F_DUPFD_CLOEXEC, 0));
  // The handle is registered before the keeper learns of the process. In the other order, an
  // emulator that ended at once could reach on_ended while take_if finds nothing, and its end
  // would be lost.
  std::move(*reservation).fill(std::move(*process));

  std::unique_lock lock(mutex_);
  Slot& s = slot(interface);
  s.retire_watched();
  s.watched.emplace(pid, std::move(watch));
  s.notify();
  publish(lock);
  return {};
}

// A request by the user starts the supervision afresh: the planned restart, the counted deaths and
// the old reason are dropped. A restart already under way runs outside the lock and cannot be
// interrupted, so a stop only marks it, and on_restart_due ends the new process afterwards.
void ProcessManager::user_acted(CreatableInterface interface, bool stopping) {
  std::lock_guard guard(mutex_);
  Slot& s = slot(interface);
  s.restart_at.reset();
  s.deaths.clear();
  s.reason.clear();
  if (stopping && s.restarting_now) s.cancel_restart = true;
}

// Called once the handle is out of the registry and before the process is ended. The report thus
// shows the emulator as not running while its tear-down may still take time.
void ProcessManager::stop_watching(CreatableInterface interface) {
  if (records_) records_->remove(interface);
  std::unique_lock lock(mutex_);
  Slot& s = slot(interface);
  s.retire_watched();
  s.notify();
  publish(lock);
}

std::expected<void, ProcessManagerError> ProcessManager::kill_process(
    CreatableInterface interface) {
  user_acted(interface, true);
  auto process = registry_.take(interface);
  // Nothing may be running and yet a restart may have been planned; the report is published
  // because user_acted has just cancelled it.
  if (!process) {
    std::unique_lock lock(mutex_);
    publish(lock);
    return std::unexpected(ProcessManagerError::process_not_running(interface));
  }
  stop_watching(interface);
  return stop(interface, std::move(*process));
}

std::expected<void, ProcessManagerError> ProcessManager::terminate_all_processes() {
  // Planned restarts of both interfaces are cancelled before the first stop, which may block for a
  // while; otherwise the second emulator could come back meanwhile.
  for (CreatableInterface interface : kInterfaces) user_acted(interface, true);
  for (CreatableInterface interface : registry_.registered()) {
    // Gone already when a concurrent kill_process stopped it: nothing left to do for it.
    auto process = registry_.take(interface);
    if (!process) continue;
    stop_watching(interface);
    if (auto stopped = stop(interface, std::move(*process)); !stopped) return stopped;
  }
  std::unique_lock lock(mutex_);
  publish(lock);
  return {};
}

bool ProcessManager::is_process_running(CreatableInterface interface) const {
  return registry_.is_registered(interface);
}

EmulatorReport ProcessManager::report() const {
  std::lock_guard guard(mutex_);
  return report_;
}

// Answers on the calling thread when the caller is behind: with since 7 and the report at
// generation 8, at once. When the numbers are equal, the board thread answers at the next change
// or after limit, whichever comes first.
void ProcessManager::watch(std::uint64_t since, std::chrono::milliseconds limit,
                           std::function<void(const EmulatorReport&)> receive) {
  std::unique_lock lock(mutex_);
  if (report_.generation != since || closing_) {
    const EmulatorReport now = report_;
    lock.unlock();
    receive(now);
    return;
  }
  waiters_.push_back({since, Clock::now() + limit, std::move(receive)});
  waiters_changed_.notify_all();
}

std::uint64_t ProcessManager::subscribe(std::function<void(const EmulatorReport&)> listener) {
  std::lock_guard guard(mutex_);
  const std::uint64_t id = next_listener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void ProcessManager::unsubscribe(std::uint64_t id) {
  // Waits for a round of listener calls under way on another thread, so the listener is not
  // running there once this returns. The order, listener_calls_ before mutex_, is the one publish
  // uses.
  std::lock_guard calls(listener_calls_);
  std::lock_guard guard(mutex_);
  listeners_.erase(id);
}

// Takes a handle that is already out of the registry.
std::expected<void, ProcessManagerError> ProcessManager::stop(CreatableInterface interface,
                                                              ChildProcess process) {
  if (interface == CreatableInterface::Webauthn) {
    return executor_->kill_webauthn_process(std::move(process));
  }
  // The card emulator has no tear-down; its exit status is of no interest.
  if (auto ended = process.end_group(); !ended) {
    return std::unexpected(ProcessManagerError::io_error(ended.error()));
  }
  return {};
}

// Needs lock held on mutex_ and returns with it released, so callers must not touch guarded state
// afterwards. The generation rises on each call, even when the state is the same as before.
void ProcessManager::publish(std::unique_lock<std::mutex>& lock) {
  ++report_.generation;
  for (CreatableInterface interface : kInterfaces) {
    const Slot& s = slot(interface);
    EmulatorState& state =
        interface == CreatableInterface::Webauthn ? report_.webauthn : report_.pcsc;
    state.running = registry_.is_registered(interface);
    state.restarting = s.restart_at.has_value() || s.restarting_now;
    state.reason = s.reason;
  }
  const EmulatorReport now = report_;
  waiters_changed_.notify_all();
  lock.unlock();
  // Held for the whole round, so that rounds do not overlap. The listeners are copied and called
  // without mutex_, which lets them ask for report.
  std::lock_guard calls(listener_calls_);
  std::vector<std::function<void(const EmulatorReport&)>> listeners;
  {
    std::lock_guard guard(mutex_);
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener(now);
}

void ProcessManager::answer_waiters() {
  std::unique_lock lock(mutex_);
  while (!closing_) {
    const auto now = Clock::now();
    std::vector<Waiter> due;
    std::erase_if(waiters_, [&](Waiter& waiter) {
      // Stays only while the report is the one the caller knew and its time is not up.
      if (waiter.since == report_.generation && waiter.until > now) return false;
      due.push_back(std::move(waiter));
      return true;
    });
    if (!due.empty()) {
      const EmulatorReport current = report_;
      lock.unlock();
      for (auto& waiter : due) waiter.receive(current);
      lock.lock();
      // The lock was open during the calls, so a change or a new waiter may have come without
      // waking this thread; everything is checked again before it sleeps.
      continue;
    }
    if (waiters_.empty()) {
      waiters_changed_.wait(lock);
    } else {
      // Sleeps until the earliest deadline: with waiters due in 5 s and 2 s, for 2 s at most. A
      // new waiter notifies, so a shorter deadline is taken into account.
      const auto next = std::ranges::min_element(waiters_, {}, &Waiter::until)->until;
      waiters_changed_.wait_until(lock, next);
    }
  }
}

// Each round copies what to wait for under the lock and polls without it. The copied descriptor
// stays open during the poll, since other threads only move it to the retired list, which is
// emptied here at the start of a round.
void ProcessManager::keep(CreatableInterface interface) {
  Slot& s = slot(interface);
  for (;;) {
    int fd = -1;
    pid_t pid = 0;
    std::optional<Clock::time_point> due;
    {
      std::lock_guard guard(mutex_);
      if (closing_) return;
      s.retired.clear();
      if (s.watched) {
        pid = s.watched->first;
        fd = s.watched->second.fd();
      }
      due = s.restart_at;
    }
    int timeout = -1;
    if (due) {
      // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would give 0 and make the loop
      // spin until the time is reached. A time already past gives 0, and no planned restart leaves
      // -1, which waits without limit.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    pollfd entries[2] = {{s.wake.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
    const int ready = ::poll(entries, fd >= 0 ? 2 : 1, timeout);
    if (ready < 0 && errno != EINTR) return;
    if (entries[0].revents != 0) {
      std::uint64_t count = 0;
      (void)!::read(s.wake.fd(), &count, sizeof count);
    }
    {
      std::lock_guard guard(mutex_);
      if (closing_) return;
    }
    if (fd >= 0 && (entries[1].revents & POLLIN) != 0) {
      on_ended(interface, pid);
    } else if (due && Clock::now() >= *due) {
      on_restart_due(interface);
    }
  }
}

void ProcessManager::on_ended(CreatableInterface interface, pid_t pid) {
  {
    std::lock_guard guard(mutex_);
    Slot& s = slot(interface);
    // An ended process keeps its pidfd readable, so leaving it watched would wake the keeper again
    // and again. The id is compared because a newer process may be watched by now.
    if (s.watched && s.watched->first == pid) s.retire_watched();
  }
  // Not registered any more: the user stopped it, and that stop ends and reaps it.
  auto process = registry_.take_if(interface, pid);
  if (!process) return;
  if (records_) records_->remove(interface);
  // Taken before end_group, so that the time spent ending the rest of the group does not count as
  // running time.
  const auto ran = Clock::now() - process->started_at();
  auto ended = process->end_group();
  const auto lines = process->last_lines();
  if (interface == CreatableInterface::Webauthn) {
    // Its device went with it; the attachment it leaves is detached before anything new.
    (void)executor_->kill_webauthn_process(std::move(*process));
  }
  const std::string status = ended ? to_string(*ended) : "an unknown status";
  logger::error(kTarget, "process for interface {} with PID {} ended by itself, returned: {}{}",
                debug_form::debug(interface), pid, status, last_lines_text(lines));
  std::string reason = ended ? death_reason(*ended, lines) : status;

  std::unique_lock lock(mutex_);
  Slot& s = slot(interface);
  const auto now = Clock::now();
  // Such a death is not counted among the deaths: an emulator that cannot stay up would only fail
  // again.
  if (ran < policy_.least_run) {
    s.reason = then(reason, "It ended right after its start and is not restarted.");
    publish(lock);
    return;
  }
  s.deaths.push_back(now);
  while (!s.deaths.empty() && now - s.deaths.front() > policy_.window) s.deaths.pop_front();
  // The policy has one delay per allowed restart. With three delays, the first death in the window
  // uses delays[0], the third delays[2], and the fourth gives up. An empty list gives up at the
  // first death, so the index below stays in range.
  if (s.deaths.size() > policy_.delays.size()) {
    logger::error(kTarget,
                  "process for interface {} ended {} times within {} s; it is not "
                  "restarted again",
                  debug_form::debug(interface), s.deaths.size(),
                  std::chrono::duration_cast<std::chrono::seconds>(policy_.window).count());
    s.reason = then(reason, fmt::format("It ended {} times within a minute and is not restarted "
                                        "again: switch it on once the cause is mended.",
                                        s.deaths.size()));
    publish(lock);
    return;
  }
  const auto delay = policy_.delays[s.deaths.size() - 1];
  logger::warn(kTarget, "restarting the process for interface {} in {} ms (restart {} of {})",
               debug_form::debug(interface), delay.count(), s.deaths.size(), policy_.delays.size());
  s.reason = std::move(reason);
  s.restart_at = now + delay;
  publish(lock);
}

void ProcessManager::on_restart_due(CreatableInterface interface) {
  {
    std::lock_guard guard(mutex_);
    Slot& s = slot(interface);
    // The keeper saw the due time before taking this lock; the user may have cancelled the restart
    // since.
    if (!s.restart_at || Clock::now() < *s.restart_at) return;
    s.restart_at.reset();
    s.restarting_now = true;
    s.cancel_restart = false;
  }
  // Runs without the lock, as a start can take long. It publishes while restarting_now is still
  // set, so the report shows the emulator both running and restarting until the publish below.
  auto started = start(interface, true);
  bool cancelled = false;
  {
    std::unique_lock lock(mutex_);
    Slot& s = slot(interface);
    s.restarting_now = false;
    cancelled = std::exchange(s.cancel_restart, false);
    if (!started) {
      logger::error(kTarget, "restarting the process for interface {} failed: {}",
                    debug_form::debug(interface), debug_form::debug(started.error()));
      // The reason of the death stays in front and the failure is added. No new restart is
      // planned, so the emulator stays off until the user starts it.
      s.reason = then(s.reason,
                      "Restarting it failed: " + failure_reason(interface, started.error(), true));
    }
    publish(lock);
  }
  // The user switched it off while it was being restarted.
  if (started && cancelled) (void)kill_process(interface);
}

}  // namespace tarnwell::process
