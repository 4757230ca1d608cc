/*
 * Builds the GTK window that hosts the page and carries it through to termination. The constructor
 * wires the menu actions, and buildWindow stacks a menu bar over the web view, registers the
 * bundle scheme and restores the saved frame. Configure and window-state events keep frame_
 * current. terminate() acts at most once: it stops the device timer, ends running tools, saves the
 * frame and calls the quit callback. runOnMain queues functions on the main loop, and
 * deliverToPage pushes JSON into the page as script.
 */
#include "app/app_context.h"
#include "app/page_bridge.h"
#include "app/shell/app_window.h"
#include "app/shell/automation.h"
#include "app/shell/gtk_page_view.h"
#include "app/shell/gtk_scheme_handler.h"
#include "app/startup.h"

namespace {

constexpr const char* kWindowCss = "window, .zz-main { background-color: #F6F5FB; }";

// A saved frame that no longer touches any monitor (one was unplugged) would
// open the window out of sight.
bool onSomeMonitor(const WindowFrame& frame) {
  GdkDisplay* display = gdk_display_get_default();
  // With no display there is no monitor to check, so the saved frame is rejected and the window is
  // centred.
  if (!display) return false;
  const GdkRectangle wanted{frame.x, frame.y, frame.width, frame.height};
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    // Any overlap counts. For example, a frame at x=1900, 800 wide, against a 1920-wide work area
    // at x=0 overlaps by 20 pixels and is kept.
    if (gdk_rectangle_intersect(&wanted, &area, nullptr)) return true;
  }
  return false;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  // Closing the window quits the application.
  static_cast<AppWindow*>(self)->terminate();
  // Returning TRUE keeps GTK from destroying the window itself, which leaves teardown to
  // terminate() and the quit callback.
  return TRUE;
}

}  // namespace

AppWindow::AppWindow(WindowOptions options) : options_(std::move(options)) {
  schemeHandler_.setRoot(options_.rendererDir);
  // These lambdas capture this and reach window_ and view_, which only buildWindow sets.
  menuActions_.minimize = [this] { gtk_window_iconify(window_); };
  menuActions_.quit = [this] { terminate(); };
  menuActions_.close = [this] { terminate(); };
  menuActions_.edit = [this](const char* command) {
    webkit_web_view_execute_editing_command(view_, command);
  };
  buildWindow();
}

void AppWindow::buildWindow() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, "Zezaduv58");

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kWindowCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(window_)),
                                            GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider, so the style stays after this one is
  // dropped.
  g_object_unref(css);

  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(window_, accelerators);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menuBar = buildMenuBar(accelerators, &menuActions_);
  gtk_box_pack_start(GTK_BOX(box), menuBar, FALSE, FALSE, 0);
  g_object_unref(accelerators);

  // The sizes are the page's; the menu bar sits inside the window on top.
  gint menuHeight = 0;
  // The bar is measured after it is shown. For example, a 30-pixel bar gives a default height of
  // kWindowHeight + 30 and a minimum of kWindowMinHeight + 30, which leaves the page its full
  // size.
  gtk_widget_show_all(menuBar);
  gtk_widget_get_preferred_height(menuBar, nullptr, &menuHeight);
  gtk_window_set_default_size(window_, kWindowWidth, kWindowHeight + menuHeight);
  GdkGeometry hints{};
  hints.min_width = kWindowMinWidth;
  hints.min_height = kWindowMinHeight + menuHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

  WebKitWebContext* context = webkit_web_context_get_default();
  registerBundleScheme(context, &schemeHandler_);
  view_ = createPageView(context, window_, options_.inspector, options_.automation);
  if (options_.automation) allowAutomation(context, view_);
  const GdkRGBA background{0.9647058823529412, 0.9607843137254902, 0.984313725490196, 1.0};
  webkit_web_view_set_background_color(view_, &background);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
  // Every move and resize lands here. Returning FALSE lets GTK handle the event as well.
  g_signal_connect_swapped(window_, "configure-event", G_CALLBACK(+[](AppWindow* self) {
                             self->rememberFrame();
                             return FALSE;
                           }),
                           this);
  g_signal_connect(window_, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, AppWindow* self) {
                     // Only the maximised flag is taken from this event; rememberFrame reads it so
                     // that it skips sizes taken while maximised.
                     self->frame_.maximized =
                         (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     return FALSE;
                   }),
                   this);
  restoreFrame();
}

void AppWindow::restoreFrame() {
  std::optional<WindowFrame> saved = loadWindowFrame(options_.frameFile);
  // A missing frame, or one off every monitor, falls back to centring, and frame_ keeps its
  // defaults until rememberFrame fills it.
  if (saved && onSomeMonitor(*saved)) {
    frame_ = *saved;
    haveFrame_ = true;
    gtk_window_set_default_size(window_, saved->width, saved->height);
    gtk_window_move(window_, saved->x, saved->y);
    // The saved size is never a maximised one, so it becomes the size that un-maximising returns
    // to.
    if (saved->maximized) gtk_window_maximize(window_);
  } else {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
}

void AppWindow::rememberFrame() {
  // A maximised window keeps the frame it will return to.
  if (frame_.maximized) return;
  gtk_window_get_position(window_, &frame_.x, &frame_.y);
  gtk_window_get_size(window_, &frame_.width, &frame_.height);
  haveFrame_ = true;
}

void AppWindow::show() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  webkit_web_view_load_uri(view_, kPageAddress);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  gtk_window_present(window_);
}

void AppWindow::startDeviceTimer() {
  // deviceTimerTick runs every 3000 ms on the main loop. The source id is kept so that terminate()
  // can remove it.
  deviceTimer_ = g_timeout_add(
      3000,
      [](gpointer) -> gboolean {
        deviceTimerTick();
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

void AppWindow::runOnMain(std::function<void()> fn) {
  // The idle source outlives this call, so the function lives on the heap. The destroy notify
  // deletes it after its single run, or when the source is removed first.
  auto* heap = new std::function<void()>(std::move(fn));
  // Sources of one priority run in the order they were added.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void AppWindow::deliverToPage(const std::string& jsonText) {
  // Once termination has begun, or before the view exists, messages for the page are dropped.
  if (g_closing || !view_) return;
  const std::string script = pagePushScript(jsonText);
  ++scriptsEvaluated_;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void AppWindow::terminate() {
  // Signals, menu items and the delete event can all reach here; only the first call acts.
  if (terminated_) return;
  terminated_ = true;
  g_closing = true;
  if (deviceTimer_) g_source_remove(deviceTimer_);
  deviceTimer_ = 0;
  beginTermination();
  // The last move or resize may not have been reported yet.
  if (gtk_widget_get_realized(GTK_WIDGET(window_))) rememberFrame();
  // Without an accepted or observed frame, the frame file is left untouched.
  if (haveFrame_) saveWindowFrame(options_.frameFile, frame_);
  if (options_.quit) options_.quit();
}
