// Start-up without a reachable display: one line saying so instead of Qt's plugin abort.
#pragma once

namespace pelloran {

// Installed before QApplication: watches Qt's platform messages, and when every platform it
// tried failed to connect to its display, prints which display that was and exits with status 1.
void watch_display_connection();

// Once QApplication stands: Qt's messages go their usual way again.
void stop_watching_display_connection();

}  // namespace pelloran
