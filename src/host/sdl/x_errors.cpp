// X protocol errors in the window: a refused request ends nothing.
//
// Xlib's default handler ends the program (status 1) at the first protocol error. Yet a request
// that names a window which has gone is part of the window's normal life: the source window of a
// drag that was closed meanwhile, or the program's own window, being destroyed while SDL's
// second connection still sends it a wake-up (the server may take the two connections' requests
// in either order). A refused request has simply no effect, so the window carries on. A display
// that is really lost is not a protocol error: Xlib reports that to its I/O error handler.
#include "host/sdl/x_errors.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace {

int on_x_error(Display* display, XErrorEvent* event) {
    if (event->error_code == BadWindow || event->error_code == BadDrawable) return 0;
    char text[128] = "";
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "euler3d: the display refused a request (%s; request %d.%d)\n", text,
                 event->request_code, event->minor_code);
    std::fflush(stderr);
    return 0;
}

}  // namespace

void keep_going_on_x_errors() {
    XSetErrorHandler(on_x_error);
}
