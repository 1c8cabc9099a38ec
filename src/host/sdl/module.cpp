// The entry of the window module: the table the program finds when it loads the module.
#include "euler3d_build_id.h"
#include "host/backends.h"

extern "C" __attribute__((visibility("default"))) const backend_module* euler3d_backend_module() {
    static const backend_module table{"euler3d " EULER3D_VERSION " window " EULER3D_BUILD_ID,
                                      window_display_reachable, make_window_backend};
    return &table;
}
