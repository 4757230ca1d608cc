/*
 * Inspects and acts on windows of the X display from outside the toolkit, as another client would.
 * Each public function opens its own short-lived connection through Connection, does its work,
 * flushes when it sends a request, and closes the connection on return. No state is kept between
 * calls, and a failure to connect reads as 0, false or an empty string. Windows are found by title
 * among the root's direct children and passed around as plain window IDs.
 */
#include "tests/shell/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <set>
#include <vector>

namespace x11probe {
namespace {

struct Connection {
  // Opens the display named by DISPLAY, and display stays null when that fails; each caller checks
  // this first.
  Display* display = XOpenDisplay(nullptr);
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

// Tries _NET_WM_NAME as UTF-8 first and falls back to WM_NAME through XFetchName; a match on
// either counts. At most 1024 32-bit units are read, which is 4096 bytes, and Xlib ends the data
// with a zero byte so it compares as a C string.
bool hasTitle(Display* display, Window window, const std::string& title) {
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool match = false;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    match = title == reinterpret_cast<char*>(data);
    XFree(data);
  }
  if (match) return true;
  char* name = nullptr;
  if (XFetchName(display, window, &name) && name) {
    match = title == name;
    XFree(name);
  }
  return match;
}

// The top-level windows on screen with this title, bottom first.
std::vector<unsigned long> windowsTitled(const std::string& title) {
  std::vector<unsigned long> found;
  Connection c;
  if (!c.display) return found;
  // Only the root's direct children are scanned, with no descent into nested windows.
  Window root = DefaultRootWindow(c.display), parent, *children = nullptr;
  unsigned int count = 0;
  // XQueryTree lists children in stacking order, bottom first, and the result keeps that order.
  if (XQueryTree(c.display, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      // Windows that are not viewable are skipped, so a hidden window drops out;
      // single_window_test relies on this to see the window vanish after hideWindow.
      if (XGetWindowAttributes(c.display, children[i], &attributes) &&
          attributes.map_state == IsViewable && hasTitle(c.display, children[i], title))
        found.push_back(children[i]);
    }
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

unsigned long findWindow(const std::string& title) {
  const std::vector<unsigned long> found = windowsTitled(title);
  // Returns the bottom-most match, or 0 when there is none.
  return found.empty() ? 0 : found.front();
}

int countWindows(const std::string& title) { return static_cast<int>(windowsTitled(title).size()); }

bool hideWindow(unsigned long window) {
  Connection c;
  if (!c.display) return false;
  // XFlush sends the unmap request before the connection closes; true only means the request was
  // sent.
  XUnmapWindow(c.display, window);
  XFlush(c.display);
  return true;
}

bool windowSize(unsigned long window, int& width, int& height) {
  Connection c;
  XWindowAttributes attributes;
  if (!c.display || !XGetWindowAttributes(c.display, window, &attributes)) return false;
  width = attributes.width;
  height = attributes.height;
  return true;
}

std::string windowClass(unsigned long window) {
  Connection c;
  XClassHint hint{};
  if (!c.display || !XGetClassHint(c.display, window, &hint)) return "";
  // Joins res_name and res_class with a dot, for example "zezaduv58.zezaduv58", and returns an
  // empty string when no hint is found.
  std::string out = std::string(hint.res_name ? hint.res_name : "") + "." +
                    (hint.res_class ? hint.res_class : "");
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

// Grabs the whole window and counts distinct raw pixel values from row skipTop down. Every pixel,
// including the skipped rows, is also packed into an RGB buffer, taking each channel from the
// image's masks, and that buffer is saved as a PNG when pngPath is not empty.
int distinctColours(unsigned long window, int skipTop, const std::string& pngPath) {
  Connection c;
  XWindowAttributes attributes;
  if (!c.display || !XGetWindowAttributes(c.display, window, &attributes)) return 0;
  XImage* image =
      XGetImage(c.display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  std::set<unsigned long> colours;
  // Three bytes per pixel with no row padding, matching the rowstride of width times 3 passed to
  // the pixbuf.
  std::vector<guchar> rgb(static_cast<size_t>(image->width) * image->height * 3);
  size_t i = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      if (y >= skipTop) colours.insert(pixel);
      rgb[i++] = static_cast<guchar>((pixel & image->red_mask) >> 16);
      rgb[i++] = static_cast<guchar>((pixel & image->green_mask) >> 8);
      rgb[i++] = static_cast<guchar>(pixel & image->blue_mask);
    }
  if (!pngPath.empty()) {
    // The pixbuf borrows rgb without a destroy function and is released before rgb goes out of
    // scope.
    GdkPixbuf* picture =
        gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, image->width,
                                 image->height, image->width * 3, nullptr, nullptr);
    gdk_pixbuf_save(picture, pngPath.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
  }
  XDestroyImage(image);
  return static_cast<int>(colours.size());
}

// Sends the WM_DELETE_WINDOW protocol message straight to the window, the message a window
// manager's close button sends. True only means the event went out, not that the window closed.
bool requestClose(unsigned long window) {
  Connection c;
  if (!c.display) return false;
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(c.display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(c.display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(c.display, window, False, NoEventMask, &event) != 0;
  XFlush(c.display);
  return sent;
}

}  // namespace x11probe
