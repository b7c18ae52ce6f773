/*
 * Waits for WebKit's asynchronous snapshot by running the main loop until the callback has filled
 * a heap record, then writes the resulting surface as a PNG.
 */
#include "e2e/app/harness/snapshot.hpp"

#include <cairo.h>

#include "shell/support/gui.hpp"

namespace tarnwell::testing::e2e {
namespace {

struct Pending {
  bool done = false;
  cairo_surface_t* surface = nullptr;
};

void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // The surface now belongs to this code, which must destroy it; it is null when the snapshot
  // failed, and save_snapshot then returns false.
  pending->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  pending->done = true;
}

}  // namespace

bool save_snapshot(WebKitWebView* view, const std::filesystem::path& file) {
  // Kept on the heap: a snapshot that outlives the wait still has somewhere to report to.
  auto* pending = new Pending;
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, on_snapshot, pending);
  if (!run_until([&] { return pending->done; })) return false;
  const bool written =
      pending->surface != nullptr &&
      cairo_surface_write_to_png(pending->surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
  if (pending->surface != nullptr) cairo_surface_destroy(pending->surface);
  // Reached only after the callback has run, so nothing will write to the record any more.
  delete pending;
  return written;
}

}  // namespace tarnwell::testing::e2e
