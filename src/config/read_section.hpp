#pragma once

namespace tarnwell::config {

// Read sections of read-copy update, from the update library (its flavour that needs no thread
// registration). A section takes no lock and writes no memory shared with other threads.

// Begins a read section on this thread; sections nest.
void begin_read_section();
// Ends the section begun last on this thread.
void end_read_section();
// Calls `free(object)` on the library's own thread once every read section that had begun
// before this call has ended. Never blocks the caller.
void free_after_read_sections(void (*free)(void*), void* object);
// Blocks until every free asked for before this call has run.
void await_deferred_frees();

}  // namespace tarnwell::config
