#pragma once

namespace tarnwell::app {

// Raises this process's soft limit on open files to its hard limit: the usual desktop soft limit
// (1024) is soon reached by many connections, and then the store, certificate copies and gRPC
// starve with them. Leaves the limit as it is when the system refuses.
void raise_file_limit();

}  // namespace tarnwell::app
