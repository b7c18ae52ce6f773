#pragma once

#include <sys/types.h>

#include <expected>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "base/file.hpp"
#include "process/output_log.hpp"

// The one thread that starts every child process of the controller and reads their captured
// output. Children are forked from it, not from the caller, because the parent-death signal
// (PR_SET_PDEATHSIG) fires when the forking thread ends: this thread lives as long as the
// process, so a child's leader is killed exactly when the controller dies (SIGKILL, a crash).
namespace tarnwell::process {

// A program to start, resolved and spelled out.
struct LaunchSpec {
  // The file to execute (already looked up through PATH).
  std::string path;
  // argv[0] first.
  std::vector<std::string> arguments;
  // "NAME=value" entries.
  std::vector<std::string> environment;
  // Standard input from /dev/null instead of the controller's.
  bool empty_input = false;
  // Standard output and error into a pipe handed back as `output`, instead of the controller's.
  bool capture_output = false;
};

// A started child: the leader of a new process group of its own (group id = `pid`), with
// default signal dispositions, an empty signal mask, SIGKILL as its parent-death signal, and no
// descriptors open beyond the three standard ones.
struct Launched {
  pid_t pid = -1;
  // A pidfd for the child, readable once it has ended.
  filesystem::File pidfd;
  // The read end of the output pipe (non-blocking), when captured.
  filesystem::File output;
};

// Starts `spec` on the launcher thread and waits for the outcome. Fails with the system error
// when the file cannot be executed (the child is then reaped) or the process cannot be made.
std::expected<Launched, std::error_code> launch(const LaunchSpec& spec);

// Has the launcher thread read `output` until every writer has closed it, feeding `log`, then
// finish it. Takes `output` over.
void pump_output(filesystem::File output, std::shared_ptr<OutputLog> log);

// The first executable regular file named `program` in the colon-separated `path` (an empty
// entry is the working directory), or `program` itself when it holds a slash. ENOENT when there
// is none, EACCES when the only ones found may not be executed.
std::expected<std::string, std::error_code> resolve_program(const std::string& program,
                                                            std::string_view path);

}  // namespace tarnwell::process
