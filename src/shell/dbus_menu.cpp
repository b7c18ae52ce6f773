/*
 * Serves a tray menu over D-Bus from a flat list of numbered items. The constructor fills the list
 * and registers the object; from then on GDBus calls on_call and on_get, and questions about items
 * are answered by building GVariants from the list through properties and layout. Clicks take the
 * other way: on_call answers the host first, then clicked looks the number up and runs the
 * program's callback. set_enabled and set_notices change the list and then emit a signal, so that
 * hosts learn of it. When the registration failed the list is still kept, but no signal goes out.
 */
#include "shell/dbus_menu.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "shell/accelerator.hpp"

namespace tarnwell::shell {
namespace {

// GDBus checks incoming calls against these signatures and refuses a mismatch before on_call runs,
// so the format strings given to g_variant_get there must change together with the argument types
// here.
constexpr const char* kInterfaceXml = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

constexpr const char* kUnknownId = "com.canonical.dbusmenu.Error.UnknownId";

// Parsed on the first call and kept for the life of the process, as the returned interface belongs
// to the node. The XML must stay well-formed, since the node is used as it comes.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  return node->interfaces[0];
}

// The format "&s" lends a pointer into the list; copying each name lets the caller release the
// list before using the result.
std::vector<std::string> strings(GVariant* list) {
  std::vector<std::string> names;
  GVariantIter iter;
  const char* name = nullptr;
  g_variant_iter_init(&iter, list);
  while (g_variant_iter_next(&iter, "&s", &name)) names.emplace_back(name);
  return names;
}

bool wanted(const std::vector<std::string>& names, std::string_view name) {
  return names.empty() || std::ranges::find(names, name) != names.end();
}

// The protocol wants a list of chords, each a list of key names. An item has one chord here, so
// the keys Control and q become [["Control", "q"]].
GVariant* shortcut_variant(const std::vector<std::string>& keys) {
  GVariantBuilder chord;
  g_variant_builder_init(&chord, G_VARIANT_TYPE("as"));
  for (const auto& key : keys) g_variant_builder_add(&chord, "s", key.c_str());
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&shortcuts, g_variant_builder_end(&chord));
  return g_variant_builder_end(&shortcuts);
}

}  // namespace

DBusMenu::DBusMenu(GDBusConnection* bus, const TrayMenu& menu,
                   std::function<void(std::string_view id)> on_click)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), on_click_(std::move(on_click)) {
  int number = 0;
  for (const auto& entry : menu.entries) {
    ++number;
    if (std::holds_alternative<Separator>(entry)) {
      // A separator uses up a number too: item, separator, item become 1, 2, 3. Its empty id and
      // label are what properties recognises it by.
      items_.push_back(Item{number, "", "", {}, true, false});
      continue;
    }
    const auto& item = std::get<MenuItem>(entry);
    Item exported{number, item.id, item.title, {}, item.enabled};
    if (item.accelerator) {
      // An accelerator that does not parse costs the item its shortcut, not its place in the menu.
      if (const auto accelerator = parse_accelerator(*item.accelerator)) {
        exported.shortcut = shortcut_keys(*accelerator);
      }
    }
    items_.push_back(std::move(exported));
  }
  // There is no setter, as the interface's properties are all read-only.
  static const GDBusInterfaceVTable vtable{on_call, on_get, nullptr, {}};
  registration_ = g_dbus_connection_register_object(bus_, kMenuObjectPath, interface_info(),
                                                    &vtable, this, nullptr, nullptr);
}

DBusMenu::~DBusMenu() {
  // GDBus holds a bare pointer to this object, so the registration must end before the members go,
  // and the bus reference is dropped last because unregistering needs it.
  if (registration_ != 0) g_dbus_connection_unregister_object(bus_, registration_);
  g_object_unref(bus_);
}

void DBusMenu::set_enabled(std::string_view id, bool enabled) {
  const auto item = std::ranges::find_if(items_, [&](const Item& i) { return i.id == id; });
  // Separators and notices have an empty id, so an empty argument would find one of them. An
  // unchanged state returns early and sends no signal.
  if (id.empty() || item == items_.end() || item->enabled == enabled) return;
  item->enabled = enabled;
  if (registration_ == 0) return;
  const int number = item->number;
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  // The signal carries the new value itself, and the layout stays the same, so the revision is not
  // raised. The second, empty array says that no property was removed.
  g_variant_builder_add_value(&updated,
                              g_variant_new("(i@a{sv})", number, properties(number, {"enabled"})));
  g_dbus_connection_emit_signal(
      bus_, nullptr, kMenuObjectPath, "com.canonical.dbusmenu", "ItemsPropertiesUpdated",
      g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                    g_variant_new_array(G_VARIANT_TYPE("(ias)"), nullptr, 0)),
      nullptr);
}

void DBusMenu::set_notices(const std::vector<std::string>& lines, std::function<void()> on_click) {
  std::erase_if(items_, [](const Item& item) { return item.notice; });
  std::vector<Item> notices;
  for (const auto& line : lines) {
    // Numbers go on counting across calls: two lines get 1000 and 1001 and their separator 1002,
    // so the next call starts at 1003 and a late click on an old line finds nothing.
    notices.push_back(Item{next_notice_number_++, "", line, {}, true, true});
  }
  if (!notices.empty()) {
    notices.push_back(Item{next_notice_number_++, "", "", {}, true, true});  // the separator
  }
  items_.insert(items_.begin(), notices.begin(), notices.end());
  on_notice_click_ = std::move(on_click);
  // Raised before the signal and even without a registration, so a host that reads the layout on
  // hearing the signal gets the same revision it was told. The parent 0 in the signal means that
  // the whole menu changed.
  ++revision_;
  if (registration_ == 0) return;
  g_dbus_connection_emit_signal(bus_, nullptr, kMenuObjectPath, "com.canonical.dbusmenu",
                                "LayoutUpdated", g_variant_new("(ui)", revision_, 0), nullptr);
}

bool DBusMenu::enabled(std::string_view id) const {
  const auto item = std::ranges::find_if(items_, [&](const Item& i) { return i.id == id; });
  return !id.empty() && item != items_.end() && item->enabled;
}

// The properties of item `number` (0 for the root) among `names` (all when empty).
GVariant* DBusMenu::properties(int number, const std::vector<std::string>& names) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  if (number == 0) {
    if (wanted(names, "children-display")) {
      g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
    return g_variant_builder_end(&builder);
  }
  // The number must be known: find returns null for others and the result is dereferenced at once.
  // on_call checks numbers sent by a host before it gets here.
  const Item& item = *find(number);
  if (item.id.empty() && item.label.empty()) {
    if (wanted(names, "type")) {
      g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
    }
    return g_variant_builder_end(&builder);
  }
  if (wanted(names, "label")) {
    g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(item.label.c_str()));
  }
  if (wanted(names, "enabled")) {
    g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
  }
  // Left out rather than sent empty when the item has no shortcut.
  if (!item.shortcut.empty() && wanted(names, "shortcut")) {
    g_variant_builder_add(&builder, "{sv}", "shortcut", shortcut_variant(item.shortcut));
  }
  return g_variant_builder_end(&builder);
}

GVariant* DBusMenu::layout(const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (const Item& item : items_) {
    // The empty array stands for the item's own children, which the layout type requires even in a
    // flat menu.
    GVariant* child = g_variant_new("(i@a{sv}@av)", item.number, properties(item.number, names),
                                    g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
    g_variant_builder_add(&children, "v", child);
  }
  return g_variant_new("(i@a{sv}@av)", 0, properties(0, names), g_variant_builder_end(&children));
}

const DBusMenu::Item* DBusMenu::find(int number) const {
  const auto item = std::ranges::find_if(items_, [&](const Item& i) { return i.number == number; });
  return item == items_.end() ? nullptr : &*item;
}

void DBusMenu::clicked(int number) const {
  const Item* found = find(number);
  // A host may click on a notice from a layout it read before set_notices replaced the lines. The
  // number is gone by then and the click is dropped.
  if (found == nullptr) return;
  const Item& item = *found;
  if (item.notice && !item.label.empty() && on_notice_click_) on_notice_click_();
  // The enabled state is checked here as well, since a click can arrive after the item was
  // disabled.
  if (!item.id.empty() && item.enabled && on_click_) on_click_(item.id);
}

void DBusMenu::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method_name, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer self) {
  auto* menu = static_cast<DBusMenu*>(self);
  const std::string_view method = method_name;
  const auto known = [&](int number) { return menu->known(number); };
  if (method == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = 0;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
    const auto wanted_names = strings(names);
    g_variant_unref(names);
    // The root 0 always counts as known. For it a depth of 0 gives the root alone, and another
    // depth, such as -1 or 1, gives the root with its items.
    if (!known(parent)) {
      g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId, "No such menu item");
      return;
    }
    // The menu is one level deep: an item's layout has no children.
    GVariant* tree =
        parent == 0 && depth != 0
            ? menu->layout(wanted_names)
            : g_variant_new("(i@a{sv}@av)", parent, menu->properties(parent, wanted_names),
                            g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", menu->revision_, tree));
  } else if (method == "GetGroupProperties") {
    GVariant* ids = nullptr;
    GVariant* names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &ids, &names);
    const auto wanted_names = strings(names);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    std::vector<int> numbers;
    GVariantIter iter;
    gint32 id = 0;
    g_variant_iter_init(&iter, ids);
    while (g_variant_iter_next(&iter, "i", &id)) numbers.push_back(id);
    // An empty list of ids asks for everything: the root first, then the items in menu order.
    if (numbers.empty()) {
      numbers.push_back(0);
      for (const Item& item : menu->items_) numbers.push_back(item.number);
    }
    for (int number : numbers) {
      // Unknown ids are left out of the answer without an error, so [1, 99] may yield an entry for
      // 1 alone. The check also keeps properties from looking up a missing item.
      if (!known(number)) continue;
      g_variant_builder_add(&result, "(i@a{sv})", number, menu->properties(number, wanted_names));
    }
    g_variant_unref(ids);
    g_variant_unref(names);
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
  } else if (method == "GetProperty") {
    gint32 id = 0;
    const char* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    GVariant* all = known(id) ? menu->properties(id, {name}) : nullptr;
    GVariant* value = all ? g_variant_lookup_value(all, name, nullptr) : nullptr;
    // The dictionary is still floating, so it is sunk first and then released. The value looked up
    // in it holds a reference of its own and outlives it.
    if (all) g_variant_unref(g_variant_ref_sink(all));
    // Both an unknown id and a property the item does not carry, such as the label of a separator,
    // end up here.
    if (value == nullptr) {
      g_dbus_method_invocation_return_dbus_error(invocation, kUnknownId, "No such property");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (method == "Event") {
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    // Answered before the click runs: the click may end the process.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Returning a value merely queues the reply; the flush waits until it is written to the bus.
    g_dbus_connection_flush_sync(menu->bus_, nullptr, nullptr);
    if (std::string_view(event) == "clicked") menu->clicked(id);
  } else if (method == "EventGroup") {
    GVariant* events = nullptr;
    g_variant_get(parameters, "(@a(isvu))", &events);
    // Clicks are collected and run after the reply for the whole group. Unknown ids go into the
    // error list instead, and other events on known items are passed over.
    std::vector<int> clicks;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    GVariantIter iter;
    gint32 id = 0;
    const char* event = nullptr;
    g_variant_iter_init(&iter, events);
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (!known(id)) {
        g_variant_builder_add(&errors, "i", id);
      } else if (std::string_view(event) == "clicked") {
        clicks.push_back(id);
      }
    }
    g_variant_unref(events);
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    g_dbus_connection_flush_sync(menu->bus_, nullptr, nullptr);
    // Each number is looked up afresh, so an item that an earlier click in the group removed is
    // skipped.
    for (int number : clicks) menu->clicked(number);
  } else if (method == "AboutToShow") {
    // Nothing is built when the menu opens; changes were signalled when they were made, so the
    // host never has to read again first.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                  g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
  } else {
    // GDBus itself refuses methods the XML does not declare, so this answers for one declared
    // there without a branch here. An invocation left unanswered would keep its caller waiting
    // until the timeout.
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "No such method");
  }
}

GVariant* DBusMenu::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* property_name, GError**, gpointer) {
  const std::string_view property = property_name;
  if (property == "Version") return g_variant_new_uint32(3);
  if (property == "TextDirection") return g_variant_new_string("ltr");
  if (property == "Status") return g_variant_new_string("normal");
  // An empty list of strings. Each value returned here must have the type the XML declares for its
  // property.
  return g_variant_new_strv(nullptr, 0);  // IconThemePath
}

}  // namespace tarnwell::shell
