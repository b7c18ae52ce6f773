/*
 * Exports a StatusNotifierItem with its menu on the session bus, registers it with the watcher and
 * reports whether a host shows it. `create` sets up the objects, the bus name, the subscriptions
 * and a timer; what follows runs as callbacks on the main loop. A watcher that appears gets the
 * registration call, a good reply leads to the question whether a host is registered, and its
 * answer, a failed call, a vanished watcher or the timer ends in `report`. `watcher_calls_` ties
 * pending calls to the current watcher: it is null while none is known, and cancelling it silences
 * their replies.
 */
#include "shell/tray_icon.hpp"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/session_bus.hpp"
#include "shell/app_scheme.hpp"

namespace tarnwell::shell {
namespace {

// Hosts look for an item at this path when it registers by bus name alone, as
// `on_watcher_appeared` does.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls and property reads against this description, so `on_call` and
// `on_get` see just the names listed here. A value returned by `on_get` must have the type given
// here.
constexpr const char* kItemXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
</node>)xml";

// Parsed on the first call and kept for the life of the process, since the returned interface
// belongs to the node. The item's interface must stay the first one in the XML.
GDBusInterfaceInfo* item_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
  return node->interfaces[0];
}

std::unexpected<TrayIconError> no_host(std::string detail) {
  return std::unexpected(
      TrayIconError{TrayIconError::Kind::NoStatusNotifierHost, std::move(detail)});
}

// Takes over `error`: the message is copied before the error is freed, so the caller must not read
// its pointer again. A null error gives "unknown error".
std::string taken(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// The reply to a call to the watcher (the caller's to unref), or its error's message; nothing
// when the call was cancelled because the watcher or the icon went away.
std::optional<std::expected<GVariant*, std::string>> watcher_reply(GObject* bus,
                                                                   GAsyncResult* result) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  // Cancellation is kept apart from failure because it is no answer about the tray: the callers
  // return on it without a report, and before they touch the icon, which may be destroyed by then.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return std::nullopt;
  }
  if (reply == nullptr) return std::unexpected(taken(error));
  return reply;
}

// The result is a floating reference, which the enclosing value or GDBus consumes; `icon_pixmaps`
// sinks it first because the icon keeps it.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The bundled icon at the sizes trays draw, as ARGB32 in network byte order.
GVariant* icon_pixmaps() {
  GBytes* bytes = bundle_lookup("icons/icon.png");
  // A missing or unreadable image gives an empty list instead of an error, so the item still works
  // with its theme icon name. The caller owns one reference on each way out.
  if (bytes == nullptr) return g_variant_ref_sink(no_pixmaps());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  if (icon == nullptr) return g_variant_ref_sink(no_pixmaps());
  // Guarantees four bytes a pixel, which the copy loop relies on; the FALSE means that no colour
  // is turned transparent.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0);
  g_object_unref(icon);
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  for (int size : {16, 22, 24, 32, 48, 64}) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(rgba, size, size, GDK_INTERP_HYPER);
    // Rows may be padded, so the source is stepped by the stride while the output is packed at
    // `size * 4` bytes a row.
    const int stride = gdk_pixbuf_get_rowstride(scaled);
    const guchar* pixels = gdk_pixbuf_get_pixels(scaled);
    std::string argb(static_cast<size_t>(size * size * 4), '\0');
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const guchar* rgba_pixel = pixels + y * stride + x * 4;
        char* out = argb.data() + (y * size + x) * 4;
        // GdkPixbuf stores R, G, B, A and the protocol wants A, R, G, B. For size 16, the pixel at
        // x 1, y 2 goes to offset (2 * 16 + 1) * 4 = 132, with its alpha first.
        out[0] = static_cast<char>(rgba_pixel[3]);
        out[1] = static_cast<char>(rgba_pixel[0]);
        out[2] = static_cast<char>(rgba_pixel[1]);
        out[3] = static_cast<char>(rgba_pixel[2]);
      }
    }
    g_object_unref(scaled);
    // Copies the bytes, so `argb` may go at the end of the round; the builder then consumes the
    // floating array.
    GVariant* data =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(guchar));
    g_variant_builder_add(&pixmaps, "(ii@ay)", size, size, data);
  }
  g_object_unref(rgba);
  return g_variant_ref_sink(g_variant_builder_end(&pixmaps));
}

// Each icon of the process gets a bus name of its own, as the item protocol names them.
std::string item_bus_name() {
  // Counts up even when the name is refused afterwards. In process 4321 the first icon asks for
  // "org.kde.StatusNotifierItem-4321-1" and the second for the same name ending in "-2".
  static int count = 0;
  return fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), ++count);
}

// Blocks for the bus's reply, for 5000 ms at most. `why` is written only when the result is false.
bool request_name(GDBusConnection* bus, const std::string& name, std::string& why) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (reply == nullptr) {
    why = taken(error);
    return false;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  // 1 is the bus's reply for "now the primary owner". Queuing is ruled out by the flag, so a name
  // held elsewhere is a plain refusal and not a later success.
  if (result != 1) why = fmt::format("{} is owned by another process", name);
  return result == 1;
}

}  // namespace

// Takes over the caller's reference to `bus`, which the destructor drops.
TrayIcon::TrayIcon(GDBusConnection* bus, TrayIconHandlers handlers, TrayIconOptions options)
    : bus_(bus), handlers_(std::move(handlers)), options_(std::move(options)) {}

std::expected<std::unique_ptr<TrayIcon>, TrayIconError> TrayIcon::create(
    const TrayMenu& menu, TrayIconHandlers handlers, const TrayIconOptions& options) {
  if (!session_bus::known()) {
    return std::unexpected(TrayIconError{TrayIconError::Kind::NoSessionBus, "no session bus"});
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    return std::unexpected(TrayIconError{TrayIconError::Kind::NoSessionBus, taken(error)});
  }
  // From here on the icon owns whatever has been set up, so each early return below undoes just
  // the finished steps through the destructor, which skips handles that are still zero or null.
  std::unique_ptr<TrayIcon> icon(new TrayIcon(bus, std::move(handlers), options));
  TrayIcon* self = icon.get();
  const auto refused = [](std::string detail) {
    return std::unexpected(TrayIconError{TrayIconError::Kind::BusRefused, std::move(detail)});
  };

  // Capturing the raw pointer is enough: the icon owns the menu, and its address stays the same
  // when the `unique_ptr` is handed to the caller.
  self->menu_ = std::make_unique<DBusMenu>(bus, menu, [self](std::string_view id) {
    if (self->handlers_.on_menu_click) self->handlers_.on_menu_click(id);
  });
  if (!self->menu_->exported()) return refused(fmt::format("{} is taken", kMenuObjectPath));
  // The theme path and the pixmaps are filled in before the item is registered, as `on_get` hands
  // them out and takes a reference to `pixmaps_` without a null check.
  self->theme_path_ = icon_theme_directory(options.icon_name);
  self->pixmaps_ = icon_pixmaps();
  // There is no setter because the properties are all read-only.
  static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
  self->item_registration_ = g_dbus_connection_register_object(bus, kItemPath, item_info(), &vtable,
                                                               self, nullptr, &error);
  if (self->item_registration_ == 0) return refused(taken(error));
  std::string why;
  const std::string name = item_bus_name();
  if (!request_name(bus, name, why)) return refused(why);
  // Set only once the name is owned, since a non-empty name makes the destructor release it. It
  // must also precede the watch below, whose callback sends it to the watcher.
  self->bus_name_ = name;

  // No signal name is given, so other signals of the watcher arrive too; `on_host_changed` picks
  // out the two about hosts.
  self->host_signals_ = g_dbus_connection_signal_subscribe(
      bus, kWatcherName, kWatcherInterface, nullptr, kWatcherPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_host_changed, self, nullptr);
  // GDBus reports the present state first: with no watcher running, `on_watcher_vanished` is
  // called and gives the first answer without waiting for the timer.
  self->watch_ =
      g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, on_watcher_vanished, self, nullptr);
  self->answer_timeout_ =
      g_timeout_add(static_cast<guint>(options.answer_timeout.count()), on_answer_timeout, self);
  return icon;
}

// The callbacks hold a raw pointer to the icon, so calls, timer, watch and subscription are ended
// before the members they use. The bus reference goes last, as the steps before it still need the
// connection.
TrayIcon::~TrayIcon() {
  if (watcher_calls_ != nullptr) {
    g_cancellable_cancel(watcher_calls_);
    g_object_unref(watcher_calls_);
  }
  if (answer_timeout_ != 0) g_source_remove(answer_timeout_);
  if (watch_ != 0) g_bus_unwatch_name(watch_);
  if (host_signals_ != 0) g_dbus_connection_signal_unsubscribe(bus_, host_signals_);
  if (!bus_name_.empty()) {
    // Sent without waiting for a reply and without a callback, so nothing comes back to the
    // destroyed icon.
    g_dbus_connection_call(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "ReleaseName",
                           g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           -1, nullptr, nullptr, nullptr);
  }
  if (item_registration_ != 0) g_dbus_connection_unregister_object(bus_, item_registration_);
  menu_.reset();
  if (pixmaps_ != nullptr) g_variant_unref(pixmaps_);
  g_object_unref(bus_);
}

// Passes on the first answer and after that only a change between shown and not shown. Two
// failures in a row with different details give one call; a failure by timeout followed by a
// host's yes gives two.
void TrayIcon::report(std::expected<void, TrayIconError> shown) {
  if (answered_ && shown.has_value() == shown_) return;
  answered_ = true;
  shown_ = shown.has_value();
  if (handlers_.on_shown) handlers_.on_shown(shown);
}

gboolean TrayIcon::on_answer_timeout(gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  // The source ends with this call, so its id is cleared before the destructor could remove it a
  // second time.
  self->answer_timeout_ = 0;
  // The timer is not stopped by an earlier answer, hence the check. The pending calls go on after
  // a timeout, so a slow watcher can still turn the answer into yes.
  if (!self->answered_) {
    self->report(no_host(fmt::format("the StatusNotifier watcher did not answer within {} ms",
                                     self->options_.answer_timeout.count())));
  }
  return G_SOURCE_REMOVE;
}

void TrayIcon::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  // A watcher may be replaced by another; replies from the earlier one must not count for the new
  // one, so its calls are cancelled and a fresh cancellable is made.
  if (self->watcher_calls_ != nullptr) {
    g_cancellable_cancel(self->watcher_calls_);
    g_object_unref(self->watcher_calls_);
  }
  self->watcher_calls_ = g_cancellable_new();
  // Repeated for each watcher that appears, as a restarted one knows nothing of the icon.
  // NO_AUTO_START keeps the call from launching a watcher that has just gone.
  g_dbus_connection_call(
      self->bus_, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
      g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1,
      self->watcher_calls_, on_registered, self);
}

void TrayIcon::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  if (self->watcher_calls_ != nullptr) {
    g_cancellable_cancel(self->watcher_calls_);
    // Null tells `ask_host` that there is nobody to ask.
    g_clear_object(&self->watcher_calls_);
  }
  self->report(no_host("no StatusNotifier watcher on the session bus"));
}

void TrayIcon::on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
  const auto reply = watcher_reply(bus, result);
  // `data` is used only after this check: the destructor cancels the call, and its callback can
  // still run once the icon is gone.
  if (!reply) return;
  auto* self = static_cast<TrayIcon*>(data);
  if (!reply->has_value()) {
    self->report(no_host("the StatusNotifier watcher refused the icon: " + reply->error()));
    return;
  }
  // Acceptance by the watcher does not mean that the icon is visible, as a watcher can run without
  // a host; so nothing is reported yet.
  g_variant_unref(**reply);
  self->ask_host();
}

void TrayIcon::ask_host() {
  // A host signal can be delivered while no watcher is known; the next watcher to appear starts
  // the question anew through `on_registered`.
  if (watcher_calls_ == nullptr) return;
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherInterface, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, watcher_calls_,
                         on_host_answer, this);
}

void TrayIcon::on_host_answer(GObject* bus, GAsyncResult* result, gpointer data) {
  const auto reply = watcher_reply(bus, result);
  if (!reply) return;
  auto* self = static_cast<TrayIcon*>(data);
  if (!reply->has_value()) {
    self->report(
        no_host("the StatusNotifier watcher did not say whether a host runs: " + reply->error()));
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(**reply, "(v)", &value);
  // The property comes wrapped in a variant of any type, so a value that is not a boolean counts
  // as no host.
  const bool registered =
      g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(**reply);
  if (registered) {
    self->report({});
  } else {
    self->report(no_host("no StatusNotifier host is registered"));
  }
}

// A host that starts or ends behind a running watcher.
void TrayIcon::on_host_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* signal, GVariant*, gpointer data) {
  const std::string_view name = signal;
  if (name == "StatusNotifierHostRegistered" || name == "StatusNotifierHostUnregistered") {
    // The property is read again instead of trusting the signal's name: when one of two hosts
    // ends, the other may still show the icon.
    static_cast<TrayIcon*>(data)->ask_host();
  }
}

void TrayIcon::on_call(GDBusConnection* bus, const gchar*, const gchar*, const gchar*,
                       const gchar* method_name, GVariant*, GDBusMethodInvocation* invocation,
                       gpointer data) {
  auto* self = static_cast<TrayIcon*>(data);
  const std::string_view method = method_name;
  // Stays empty for Scroll, which is answered like the others but reaches no handler.
  std::optional<IconClick> click;
  if (method == "Activate") click = IconClick::Activate;
  if (method == "SecondaryActivate") click = IconClick::SecondaryActivate;
  if (method == "ContextMenu") click = IconClick::ContextMenu;
  // Scroll does nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (!click) return;
  // Answered before the click runs: the click may end the process.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  if (self->handlers_.on_icon_click) self->handlers_.on_icon_click(*click);
}

GVariant* TrayIcon::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* property_name, GError**, gpointer data) {
  const auto* self = static_cast<TrayIcon*>(data);
  const std::string_view property = property_name;
  if (property == "Category") return g_variant_new_string("ApplicationStatus");
  if (property == "Id") return g_variant_new_string(self->options_.id.c_str());
  if (property == "Title") return g_variant_new_string(self->options_.title.c_str());
  if (property == "Status") return g_variant_new_string("Active");
  if (property == "WindowId") return g_variant_new_int32(0);
  if (property == "IconThemePath") return g_variant_new_string(self->theme_path_.c_str());
  if (property == "IconName") return g_variant_new_string(self->options_.icon_name.c_str());
  // The caller gives up one reference to the returned value, so the kept list gets an extra one
  // and survives repeated reads.
  if (property == "IconPixmap") return g_variant_ref(self->pixmaps_);
  if (property == "ToolTip") {
    return g_variant_new("(s@a(iiay)ss)", self->options_.icon_name.c_str(), no_pixmaps(),
                         self->options_.title.c_str(), "");
  }
  // The icon is clicked for the window; the menu is its own object.
  if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (property == "Menu") return g_variant_new_object_path(kMenuObjectPath);
  // Covers the overlay and attention pixmaps. It has to come after "IconPixmap", which ends the
  // same way and would otherwise be sent empty.
  if (property.ends_with("Pixmap")) return no_pixmaps();
  // What is left are the overlay, attention and movie names, all strings, and empty because the
  // item has none.
  return g_variant_new_string("");
}

// For a program in /usr/bin and the icon "tarnwell", /usr/bin/share/icons is tried first, then
// /usr/bin/../share/icons, which is returned as /usr/share/icons if
// hicolor/256x256/apps/tarnwell.png exists in it. Where the program's own path cannot be read, the
// result is empty.
std::string icon_theme_directory(std::string_view icon_name) {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const auto folder = program.parent_path();
  const std::string file = std::string(icon_name) + ".png";
  for (const auto& candidate : {folder / "share" / "icons", folder / ".." / "share" / "icons"}) {
    if (std::filesystem::exists(candidate / "hicolor" / "256x256" / "apps" / file, error)) {
      return std::filesystem::weakly_canonical(candidate, error).string();
    }
  }
  return {};
}

}  // namespace tarnwell::shell
