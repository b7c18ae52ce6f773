#include "config/read_section.hpp"

#include <urcu-bp.h>

namespace tarnwell::config {
namespace {

// The library's callback record, its head first so that the head's address is the record's.
struct Deferred {
  rcu_head head;
  void (*free)(void*);
  void* object;
};

void run_deferred(rcu_head* head) {
  auto* deferred = reinterpret_cast<Deferred*>(head);
  deferred->free(deferred->object);
  delete deferred;
}

}  // namespace

void begin_read_section() { urcu_bp_read_lock(); }

void end_read_section() { urcu_bp_read_unlock(); }

void free_after_read_sections(void (*free)(void*), void* object) {
  auto* deferred = new Deferred{{}, free, object};
  urcu_bp_call_rcu(&deferred->head, &run_deferred);
}

void await_deferred_frees() { urcu_bp_barrier(); }

}  // namespace tarnwell::config
