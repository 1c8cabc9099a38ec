// The entry of the terminal module: the table the program finds when it loads the module.
#include "euler3d_build_id.h"
#include "host/backends.h"

extern "C" __attribute__((visibility("default"))) const backend_module* euler3d_backend_module() {
    static const backend_module table{"euler3d " EULER3D_VERSION " terminal " EULER3D_BUILD_ID,
                                      terminal_reachable, make_terminal_backend};
    return &table;
}
