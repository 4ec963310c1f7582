/*
 * Shows a tray icon with a menu through libayatana-appindicator, on the GTK main thread. show
 * builds a GTK menu from the given items, writes the RGBA image as a PNG into the per-user icon
 * folder, puts that folder on the default icon theme's search path, and creates an indicator that
 * names the icon by the file's stem. Impl owns the handlers, the item ids and the widget list.
 * Each menu item's activate signal carries an ItemData pointing back into Impl, which is how a
 * click reaches on_menu with the item's id. menu_labels and activate_item look items up by their
 * visible label.
 */
#include "platform/linux/tray_appindicator.h"

#include "base/log.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace quillory {

struct AppIndicatorTray::Impl {
    std::string app_id;
    std::filesystem::path icon_folder;
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    TrayMenuHandler on_menu;
    TrayIconHandler on_icon;
    // Item ids, owned here; the GTK signal data points into this list.
    std::vector<std::unique_ptr<std::string>> ids;
    // Widgets in menu order, not referenced separately; the menu keeps them alive.
    std::vector<GtkWidget*> items;
};

namespace {

// One per menu item, freed by free_item_data when the signal handler is destroyed along with its
// widget.
struct ItemData {
    AppIndicatorTray::Impl* impl;
    const std::string* id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    // No exception may unwind into GTK.
    try {
        auto* d = static_cast<ItemData*>(data);
        if (d->impl->on_menu) d->impl->on_menu(*d->id);
    } catch (const std::exception& e) {
        process_log().warn(std::string("tray menu handler failed: ") + e.what());
    } catch (...) {
        process_log().warn("tray menu handler failed");
    }
}

void free_item_data(gpointer data, GClosure*) { delete static_cast<ItemData*>(data); }

// The buffer must be exactly width × height × 4 bytes. For example, 16x16 needs 1024 bytes, and
// 0x0 is refused.
Result<std::filesystem::path> write_icon(const std::filesystem::path& folder, const TrayIconImage& icon) {
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != size_t{icon.width} * icon.height * 4)
        return Error{"tray icon image is not " + std::to_string(icon.width) + "x" + std::to_string(icon.height) + " RGBA"};
    if (folder.empty()) return Error{"no per-user folder for the tray icon image"};
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return Error{"cannot create " + folder.string() + ": " + ec.message()};
    ::chmod(folder.c_str(), 0700);
    // Row stride is width × 4, with 8 bits per channel and an alpha channel, matching the size
    // check above.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    if (pixbuf == nullptr) return Error{"cannot build the tray icon image"};
    // A fixed file name, so each show overwrites the same image.
    const std::filesystem::path file = folder / "quillory-tray.png";
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return Error{"cannot write the tray icon to " + file.string() + ": " + why};
    }
    return file;
}

// Without a StatusNotifier host the indicator falls back to a status icon and looks for its theme
// path in the default icon theme's search path; when the folder is missing from it, that search
// reads past the end of the list (libayatana-appindicator's fallback loop stops on "found", not on
// the list's end). With the folder already there, the search stops at it.
void add_to_icon_search_path(const std::filesystem::path& folder) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (theme == nullptr) return;
    gchar** paths = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &paths, &count);
    bool present = false;
    // The comparison is by exact text, so the caller must pass the same spelling it later gives
    // the indicator.
    for (gint i = 0; i < count && !present; ++i) present = folder.native() == paths[i];
    g_strfreev(paths);
    if (!present) gtk_icon_theme_append_search_path(theme, folder.c_str());
}

}  // namespace

AppIndicatorTray::AppIndicatorTray(std::string app_id, std::filesystem::path icon_folder)
    : m(std::make_unique<Impl>()) {
    m->app_id = std::move(app_id);
    m->icon_folder = std::move(icon_folder);
}

// Drops the references that show took, so the menu and indicator are released with the tray.
AppIndicatorTray::~AppIndicatorTray() {
    if (m->indicator) g_object_unref(m->indicator);
    if (m->menu) g_object_unref(m->menu);
}

Result<void> AppIndicatorTray::show(const TrayIconImage& icon, const std::vector<TrayMenuItem>& items,
                                    TrayMenuHandler on_menu, TrayIconHandler on_icon) {
    // Only one show is allowed per tray once an indicator exists.
    if (m->indicator) return Error{"tray already shown"};
    m->on_menu = std::move(on_menu);
    m->on_icon = std::move(on_icon);

    GtkWidget* menu = gtk_menu_new();
    if (menu == nullptr) return Error{"cannot create the tray menu"};
    // Sinks the floating reference so the tray owns the menu, which the destructor then unrefs.
    g_object_ref_sink(menu);
    for (const auto& item : items) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
        if (widget == nullptr) {
            g_object_unref(menu);
            return Error{"cannot create the tray menu item " + item.id};
        }
        gtk_widget_set_sensitive(widget, item.enabled);
        m->ids.push_back(std::make_unique<std::string>(item.id));
        // The id pointer stays valid for the menu's lifetime because ids only grows and each
        // string is heap-boxed.
        g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                              new ItemData{m.get(), m->ids.back().get()}, free_item_data, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
        gtk_widget_show(widget);
        m->items.push_back(widget);
    }
    // Stored before writing the icon, so a failure below still leaves the menu owned and freed by
    // the destructor.
    m->menu = menu;

    auto icon_file = TRY(write_icon(m->icon_folder, icon));
    // One spelling of the folder for the theme and the indicator: the fallback compares texts.
    std::error_code ec;
    // An absolute path gives one fixed text for both the search path and the indicator's theme
    // path. When that cannot be computed, the path as given is used for both.
    std::filesystem::path theme_folder = std::filesystem::absolute(icon_file.parent_path(), ec);
    if (ec) theme_folder = icon_file.parent_path();
    add_to_icon_search_path(theme_folder);
    // The indicator looks the icon up by name in its theme path.
    AppIndicator* indicator = app_indicator_new(m->app_id.c_str(), icon_file.stem().c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) return Error{"cannot create the tray icon"};
    app_indicator_set_icon_theme_path(indicator, theme_folder.c_str());
    // The icon is named by its file stem, which the indicator resolves inside the theme path set
    // just above.
    app_indicator_set_icon_full(indicator, icon_file.stem().c_str(), "");
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    m->indicator = indicator;
    return {};
}

// Labels are read back from the widgets, in the order the items were given.
std::vector<std::string> AppIndicatorTray::menu_labels() const {
    std::vector<std::string> out;
    for (GtkWidget* item : m->items) out.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
    return out;
}

// Only the first item with a matching label is activated. Activation emits its activate signal, so
// on_menu runs before this returns true.
bool AppIndicatorTray::activate_item(const std::string& label) {
    for (GtkWidget* item : m->items) {
        if (label == gtk_menu_item_get_label(GTK_MENU_ITEM(item))) {
            gtk_menu_item_activate(GTK_MENU_ITEM(item));
            return true;
        }
    }
    return false;
}

}  // namespace quillory
