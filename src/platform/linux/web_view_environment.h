#pragma once
// What the web views cost while the program sits in the background is set up through the
// environment, before GTK, WebKit or any thread that reads the environment starts.

#include <string>
#include <vector>

// GIO's, declared here so that callers need not see GIO's headers.
typedef struct _GAppLaunchContext GAppLaunchContext;

namespace quillory {

// Main thread, before GTK is initialised and before other threads start (setting a variable
// while another thread reads the environment is unsafe). Calling it again does nothing. A value
// the user has set for one of these variables is left alone.
void prepare_web_view_environment();

// The variables prepare_web_view_environment() set itself (not those the user had set). They tune
// this program's web views only: programs it starts (the browser for a link, the program itself
// after an update) must start without them, as the user's session would start them.
const std::vector<std::string>& web_view_variables_set_here();

// Takes the variables set here out of the environment `context` gives the programs it launches.
void leave_out_web_view_environment(GAppLaunchContext* context);

}  // namespace quillory
