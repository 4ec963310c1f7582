#pragma once
// The one place for GTK/WebKitGTK headers and version differences.
//
// Needs WebKitGTK 2.40 or newer (Debian 12 ships 2.40+ through its security updates): the
// reply-capable script message handler (webkit_user_content_manager_register_script_message_
// handler_with_reply) and webkit_web_view_evaluate_javascript / call_async_javascript_function
// first appeared there. Drop this check when the oldest supported WebKitGTK is 2.40 anyway.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error "WebKitGTK 2.40 or newer is needed (reply-capable script message handlers)"
#endif
