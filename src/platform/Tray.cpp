#include "Tray.h"

namespace tw {

MenuItem MenuItem::button(QString title, std::function<void()> action, bool enabled)
{
    MenuItem m;
    m.kind = Kind::Button;
    m.title = std::move(title);
    m.action = std::move(action);
    m.enabled = enabled;
    return m;
}

MenuItem MenuItem::toggle(QString title, bool checked, std::function<void()> action)
{
    MenuItem m;
    m.kind = Kind::Toggle;
    m.title = std::move(title);
    m.checked = checked;
    m.action = std::move(action);
    return m;
}

MenuItem MenuItem::header(QString title)
{
    MenuItem m;
    m.kind = Kind::SectionHeader;
    m.title = std::move(title);
    m.enabled = false;
    return m;
}

MenuItem MenuItem::separator()
{
    MenuItem m;
    m.kind = Kind::Separator;
    return m;
}

MenuItem MenuItem::submenu(QString title, QList<MenuItem> children)
{
    MenuItem m;
    m.kind = Kind::Submenu;
    m.title = std::move(title);
    m.children = std::move(children);
    return m;
}

MenuItem MenuItem::option(QString title, bool checked, std::function<void()> action)
{
    MenuItem m;
    m.kind = Kind::PickerOption;
    m.title = std::move(title);
    m.checked = checked;
    m.action = std::move(action);
    return m;
}

}  // namespace tw
