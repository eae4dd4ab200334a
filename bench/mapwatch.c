// Watches the X display named by DISPLAY and prints one line for every application window
// that becomes mapped, as soon as the server reports it:
//
//   <wall clock in ms, 3 decimals> <window id> <_NET_WM_PID or 0>
//
// Event-driven, so the figure is not quantised by a polling interval: the delay is that of
// the MapNotify event reaching this client. "ready" is printed once the watch is in place.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <time.h>

static int ignore_errors(Display* display, XErrorEvent* event) {
  // A window may be gone before we look at it.
  (void)display;
  (void)event;
  return 0;
}

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static unsigned long window_pid(Display* display, Window window, Atom pid_atom) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = NULL;
  unsigned long pid = 0;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data != NULL) {
    if (type == XA_CARDINAL && format == 32 && items == 1) pid = *(unsigned long*)data;
  }
  if (data != NULL) XFree(data);
  return pid;
}

static void report(Display* display, Window window, Atom pid_atom, double at) {
  printf("%.3f 0x%lx %lu\n", at, window, window_pid(display, window, pid_atom));
  fflush(stdout);
}

int main(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "mapwatch: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(&ignore_errors);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const Window root = DefaultRootWindow(display);
  // New top-level windows are announced on the root; their own map events, which stay ours
  // after a window manager reparents them into a frame, come from watching each one.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    const double at = now_ms();
    if (event.type == CreateNotify) {
      const XCreateWindowEvent* created = &event.xcreatewindow;
      if (created->parent != root || created->override_redirect) continue;
      XSelectInput(display, created->window, StructureNotifyMask);
      // Mapped before the selection took effect: report it now, late rather than never.
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, created->window, &attributes) &&
          attributes.map_state != IsUnmapped) {
        report(display, created->window, pid_atom, now_ms());
      }
    } else if (event.type == MapNotify) {
      const XMapEvent* mapped = &event.xmap;
      // Only the window's own notification: the root's is the frame of another one.
      if (mapped->event != mapped->window || mapped->override_redirect) continue;
      report(display, mapped->window, pid_atom, at);
    }
  }
}
