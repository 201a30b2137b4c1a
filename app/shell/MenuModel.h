#pragma once

#include <QImage>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class QMenu;
class QWidget;

// A menu as data, built anew for each use and then turned into a QMenu, so that what a menu offers can
// be checked without showing it.
struct MenuModelItem
{
    enum class State { Off, On, Mixed };

    QString title;
    int tag = 0;
    QImage image;
    State state = State::Off;
    int indentation = 0;
    bool enabled = true;
    bool separator = false;
    QVariant object;             // the represented record
    std::function<void()> action;
    // Filled when the submenu opens (null: no submenu).
    std::function<std::vector<MenuModelItem>()> submenu;

    [[nodiscard]] static MenuModelItem separatorItem()
    {
        MenuModelItem item;
        item.separator = true;
        item.enabled = false;
        return item;
    }
};
using MenuModel = std::vector<MenuModelItem>;

namespace MenuModelRendering {

// A new menu (owned by the caller) showing `model`; indentation shows as leading space.
[[nodiscard]] QMenu* menuFromModel(const MenuModel& model, QWidget* parent = nullptr);
// Fills `menu` with `model`.
void fillMenu(QMenu* menu, const MenuModel& model);
// A title cut to `maximum` characters followed by "…", never inside a surrogate pair or before a
// combining mark.
[[nodiscard]] QString truncatedTitle(const QString& title, int maximum);
// A picture scaled to fit `size` (device pixel ratio 2, for sharp menus).
[[nodiscard]] QImage menuImage(const QImage& image, const QSize& size);

} // namespace MenuModelRendering
