// The baseline of the start-up bench: what a hidden tray app needs at the least. It starts GTK
// (GDK's GL off, as the program does), creates a WebKit web view in a hidden window without
// loading anything, binds 127.0.0.1:PORT and answers every GET with 200 on a thread of its own.
// GET /show shows the window and loads a one-line page; it answers once the page has loaded.
// Usage: tarnwell_bench_startup_baseline PORT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

GtkWidget* window = nullptr;
GtkWidget* view = nullptr;

void reply(int client) {
  static constexpr std::string_view kOk =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
      "Connection: close\r\n\r\nok";
  (void)!::write(client, kOk.data(), kOk.size());
  ::close(client);
}

// Runs on the main thread; the client is answered when the page has loaded.
gboolean show(gpointer data) {
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer client) {
                     if (event == WEBKIT_LOAD_FINISHED) reply(GPOINTER_TO_INT(client));
                   }),
                   data);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<div id='root'><p>x</p></div>", "about:blank");
  return G_SOURCE_REMOVE;
}

[[noreturn]] void serve(int listener) {
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    char request[2048];
    const ssize_t got = ::read(client, request, sizeof request - 1);
    const std::string_view text(request, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (text.starts_with("GET /show ")) {
      g_idle_add(show, GINT_TO_POINTER(client));
    } else {
      reply(client);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  g_setenv("GDK_GL", "disable", FALSE);
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 550, 400);
  view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    std::perror("bind");
    return 1;
  }
  std::thread(serve, listener).detach();
  gtk_main();
}
