/*
 * Plays the StatusNotifier watcher on a thread that has its own main context, loop and bus
 * connection, while the test's thread directs it. The constructor starts that thread and blocks on
 * a promise until the bus has answered; the thread then serves method calls and property reads
 * until the destructor makes its loop quit. Signals and calls to items that a test asks for are
 * handed over to the watcher's context and sent from there. State used by both threads is atomic,
 * guarded by the mutex or, like bus_, set before the constructor returns.
 */
#include "shell/support/fake_watcher.hpp"

#include <memory>
#include <stdexcept>
#include <string_view>

namespace tarnwell::testing {
namespace {

constexpr const char* kInterface = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)";

}

// Runs on the watcher's thread. Every method gets an empty reply, so registering a host succeeds
// too but changes nothing here; only an item's registration is recorded.
void FakeStatusNotifierWatcher::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* watcher = static_cast<FakeStatusNotifierWatcher*>(self);
  if (std::string_view(method) == "RegisterStatusNotifierItem") {
    const char* service = nullptr;
    // "&s" lends a pointer into `parameters` instead of copying, so there is nothing to free; the
    // assignment to last_item_ makes the copy that lasts.
    g_variant_get(parameters, "(&s)", &service);
    {
      std::lock_guard lock(watcher->mutex_);
      watcher->last_item_ = service;
    }
    // Counted after the name is stored, so a test that sees the count rise already finds that
    // item's service in last_item().
    ++watcher->items_;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Returns a copy made under the lock, since the watcher's thread may replace the string at the
// next registration.
std::string FakeStatusNotifierWatcher::last_item() const {
  std::lock_guard lock(mutex_);
  return last_item_;
}

// The flag changes before the signal goes out, so a client that reads
// IsStatusNotifierHostRegistered in answer to the signal gets the new value.
void FakeStatusNotifierWatcher::set_host_registered(bool registered) {
  host_registered_ = registered;
  struct Emit {
    GDBusConnection* bus;
    const char* signal;
  };
  g_main_context_invoke(
      context_,
      [](gpointer data) {
        std::unique_ptr<Emit> emit(static_cast<Emit*>(data));
        g_dbus_connection_emit_signal(emit->bus, nullptr, "/StatusNotifierWatcher",
                                      "org.kde.StatusNotifierWatcher", emit->signal, nullptr,
                                      nullptr);
        return G_SOURCE_REMOVE;
      },
      new Emit{bus_,
               registered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered"});
}

// The Call is a heap object passed along by raw pointer: from here to the function run on the
// watcher's thread, and from there to the reply's callback. Whichever step fulfils the promise
// also deletes it. The service is read now, so an item that registers later does not redirect the
// call.
std::future<std::expected<std::string, std::string>> FakeStatusNotifierWatcher::call_item(
    std::string path, std::string interface, std::string method, std::string arguments) {
  struct Call {
    GDBusConnection* bus;
    std::string service, path, interface, method, arguments;
    std::promise<std::expected<std::string, std::string>> reply;
  };
  auto* call = new Call{bus_,
                        last_item(),
                        std::move(path),
                        std::move(interface),
                        std::move(method),
                        std::move(arguments),
                        {}};
  // The future must be taken before the hand-over: after it the watcher's thread may already have
  // answered and deleted the Call.
  auto future = call->reply.get_future();
  g_main_context_invoke(
      context_,
      [](gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* error = nullptr;
        // Without an expected type the text alone decides the types: "(1, 'clicked', <0>, uint32
        // 0)" becomes a tuple of int32, string, variant and uint32. Text that doesn't parse ends
        // the call here with the parser's message, and nothing is sent.
        GVariant* arguments =
            g_variant_parse(nullptr, call->arguments.c_str(), nullptr, nullptr, &error);
        if (arguments == nullptr) {
          call->reply.set_value(std::unexpected(std::string(error->message)));
          g_error_free(error);
          delete call;
          return G_SOURCE_REMOVE;
        }
        // No reply type is demanded, so a reply of any shape is accepted. The callback comes on
        // the watcher's thread, whose default context this is, even while the test's thread is
        // busy. An item that stays silent gives an error after 10 s.
        g_dbus_connection_call(
            call->bus, call->service.c_str(), call->path.c_str(), call->interface.c_str(),
            call->method.c_str(), arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
            [](GObject* bus, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Call> call(static_cast<Call*>(data));
              GError* error = nullptr;
              GVariant* reply =
                  g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
              if (reply == nullptr) {
                call->reply.set_value(std::unexpected(std::string(error->message)));
                g_error_free(error);
                return;
              }
              // FALSE leaves out type annotations: a reply holding a variant with the boolean true
              // reads "(<true>,)".
              char* text = g_variant_print(reply, FALSE);
              call->reply.set_value(std::string(text));
              g_free(text);
              g_variant_unref(reply);
            },
            call);
        return G_SOURCE_REMOVE;
      },
      call);
  return future;
}

// Serves property reads. The list of registered items stays empty even after an item has
// registered; tests ask registered_items() and last_item() instead.
GVariant* FakeStatusNotifierWatcher::on_get(GDBusConnection*, const gchar*, const gchar*,
                                            const gchar*, const gchar* property, GError**,
                                            gpointer self) {
  const std::string_view name = property;
  if (name == "IsStatusNotifierHostRegistered") {
    return g_variant_new_boolean(static_cast<FakeStatusNotifierWatcher*>(self)->host_registered_);
  }
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

// The thread is started in the body, not in the initialiser list, because thread_ is declared
// before context_ and loop_, which the thread uses at once.
FakeStatusNotifierWatcher::FakeStatusNotifierWatcher(bool host_registered)
    : host_registered_(host_registered),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)) {
  std::promise<bool> ready;
  auto owned = ready.get_future();
  thread_ = std::thread([this, &ready] {
    // GDBus delivers an object's method calls and an asynchronous call's result in the context
    // that was the thread's default when they were set up. This must therefore come before the
    // connection is made and the object registered. It also makes this thread the context's owner,
    // so work invoked from other threads is queued for it.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // A private connection, not the shared one from g_bus_get, so it can be closed on its own. The
    // message bus flag makes GDBus introduce itself to the bus, which gives the connection its
    // unique name.
    GDBusConnection* bus =
        address
            ? g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &error)
            : nullptr;
    g_free(address);
    if (bus == nullptr) {
      g_clear_error(&error);
      ready.set_value(false);
      g_main_context_pop_thread_default(context_);
      return;
    }
    bus_ = bus;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
    // Registered before the name is requested, so a client that reacts to the name's appearance
    // finds the object in place. Calls that arrive before the loop runs wait in the context.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                      this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    guint32 result = 0;
    if (reply) {
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
    }
    ready.set_value(result == 1);  // the primary owner
    g_main_loop_run(loop_);
    // Closing the connection makes the bus release the name, which is how an application learns
    // that the watcher is gone.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_dbus_node_info_unref(node);
    g_main_context_pop_thread_default(context_);
  });
  if (!owned.get()) {
    thread_.join();
    throw std::runtime_error("no session bus for the fake StatusNotifier watcher");
  }
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
  // Quitting from within the context matters: g_main_loop_run marks the loop as running when it
  // starts, so a direct quit that came before it would be lost. The loop and context are released
  // only after the join, as the thread uses both to its end.
  g_main_context_invoke(
      context_,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

}  // namespace tarnwell::testing
