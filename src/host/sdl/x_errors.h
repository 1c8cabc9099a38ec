// X protocol errors in the window: a refused request ends nothing.
#pragma once

// Makes protocol errors of the X connections non-fatal: a request naming a window that has gone
// is dropped in silence, any other refused request is reported on stderr, and the program goes
// on. Call it before SDL starts its video, which hands errors on to the handler it finds then.
void keep_going_on_x_errors();
