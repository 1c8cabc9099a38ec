// The entry of the window module: the table the program finds when it loads the module.
#include "host/backends.h"

extern "C" __attribute__((visibility("default"))) const backend_module* euler3d_backend_module() {
    static const backend_module table{EULER3D_VERSION, BACKEND_MODULE_SIZES,
                                      window_display_reachable, make_window_backend};
    return &table;
}
