#pragma once
// What the web views cost while the program sits in the background is set up through the
// environment, before GTK, WebKit or any thread that reads the environment starts.

namespace quillory {

// Main thread, before GTK is initialised and before other threads start (setting a variable
// while another thread reads the environment is unsafe). Calling it again does nothing. A value
// the user has set for one of these variables is left alone.
void prepare_web_view_environment();

}  // namespace quillory
