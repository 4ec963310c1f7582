#pragma once
// FakeTray: records what the tray was built with and lets a test pick items and click the icon.

#include "platform/tray.h"

#include <optional>
#include <string>
#include <vector>

namespace quillory {

class FakeTray : public Tray {
public:
    Result<void> show(const TrayIconImage& icon, const std::vector<TrayMenuItem>& items, TrayMenuHandler on_menu,
                      TrayIconHandler on_icon) override {
        ++shows;
        if (fail_with) return Error{*fail_with};
        m_icon = icon;
        m_items = items;
        m_on_menu = std::move(on_menu);
        m_on_icon = std::move(on_icon);
        return {};
    }

    void pick(const std::string& id) { m_on_menu(id); }
    void click(const TrayIconEvent& event) { m_on_icon(event); }
    bool shown() const { return static_cast<bool>(m_on_menu); }
    const std::vector<TrayMenuItem>& items() const { return m_items; }
    const TrayIconImage& icon() const { return m_icon; }

    std::optional<std::string> fail_with;  // makes show() fail with this text
    int shows = 0;

private:
    TrayIconImage m_icon;
    std::vector<TrayMenuItem> m_items;
    TrayMenuHandler m_on_menu;
    TrayIconHandler m_on_icon;
};

}  // namespace quillory
