// The window opens at its configured inner size, or smaller when the monitor's work area is.
#pragma once

#include <gtk/gtk.h>

namespace pairwick::shell {

// Before the window is shown. The size is cut to the work area of the monitor it will most likely
// open on; once shown and framed, it is cut again with the frame counted, and the window is moved
// back into the work area when it sticks out of it.
void open_within_work_area(GtkWindow* window, int width, int height);

}  // namespace pairwick::shell
