#pragma once
// The window as a picture: the screenshot the environment asks for, the
// benchmarks' first-frame line, and the capture the tests take.
#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace tarn_vault::window {

// TARN_SCREENSHOT=<png>: once 800 ms have passed since start and the window
// has painted a frame, it is written there (capture_window refuses the
// wallet's own files) and closed.
void arm_screenshot(GtkWindow* window);

// TARN_TRACE_FIRST_FRAME=1 (benchmarks): one line on standard error once the
// first frame has been painted.
void trace_first_frame(GtkWindow* window);

// Writes the window as drawn now to a PNG file through store::write_named_file
// (never into the wallet's own folders, never through a link, never making a
// missing folder); the error text, or nothing.
std::optional<std::string> capture_window(GtkWindow* window, const std::string& path);

}  // namespace tarn_vault::window
