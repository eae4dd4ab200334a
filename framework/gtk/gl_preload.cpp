#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "framework/gtk/app_state.h"

namespace fw::gtk {

namespace {

// Initialises EGL on a display connection of its own, for the session's windowing system.
// The engine's first EGL display in this process then finds the driver (and the shader
// compiler it links) loaded and relocated. The display stays open: terminating it would
// unload the very driver it loaded.
void initialise_egl() {
  const char* backend = std::getenv("GDK_BACKEND");
  const bool x11_forced = backend != nullptr && std::strncmp(backend, "x11", 3) == 0;
  EGLenum platform = 0;
  if (std::getenv("WAYLAND_DISPLAY") != nullptr && !x11_forced) {
    platform = EGL_PLATFORM_WAYLAND_KHR;
  } else if (std::getenv("DISPLAY") != nullptr) {
    platform = EGL_PLATFORM_X11_KHR;
  } else {
    return;
  }
  EGLDisplay display = eglGetPlatformDisplay(platform, EGL_DEFAULT_DISPLAY, nullptr);
  if (display != EGL_NO_DISPLAY) eglInitialize(display, nullptr, nullptr);
}

}  // namespace

GlPreload::GlPreload() : thread_(&initialise_egl) {}

// Joined while the process is still whole: at exit, the driver's own exit handlers (registered
// after anything static of ours) would tear it down under the thread.
GlPreload::~GlPreload() {
  thread_.join();
}

}  // namespace fw::gtk
