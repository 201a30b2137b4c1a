/*
 * Turns menu models into QMenu objects and prepares titles and pictures for them. Filling walks
 * the items in order and copies their state onto actions; submenus are filled by the same
 * function, but only when they open.
 */
#include "shell/MenuModel.h"

#include "foundation/DisplayText.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QTextBoundaryFinder>

namespace MenuModelRendering {

void fillMenu(QMenu* menu, const MenuModel& model)
{
    for (const MenuModelItem& item : model) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        // Titles are plain text: an ampersand in a name is no shortcut marker.
        const QString title = QString(item.indentation * 4, QLatin1Char(' ')) + DisplayText::menuTitle(item.title);
        QAction* action = nullptr;
        if (item.submenu) {
            QMenu* sub = menu->addMenu(title);
            action = sub->menuAction();
            // Filled the first time it opens.
            QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, fill = item.submenu] {
                // Keeps a reopened submenu from getting its entries twice. If the model came back
                // empty, it is asked for again at the next opening.
                if (sub->actions().isEmpty())
                    fillMenu(sub, fill());
            });
        } else {
            action = menu->addAction(title);
            if (item.action)
                QObject::connect(action, &QAction::triggered, menu, [run = item.action] { run(); });
        }
        action->setEnabled(item.enabled);
        action->setData(item.object);
        action->setProperty("tag", item.tag);
        if (!item.image.isNull())
            action->setIcon(QIcon(QPixmap::fromImage(item.image)));
        // Off items stay uncheckable. A mixed item is checkable but unchecked, and a leading dash
        // in its title marks it.
        if (item.state != MenuModelItem::State::Off) {
            action->setCheckable(true);
            action->setChecked(item.state == MenuModelItem::State::On);
            if (item.state == MenuModelItem::State::Mixed)
                action->setText(QStringLiteral("– ") + action->text());
        }
    }
}

QMenu* menuFromModel(const MenuModel& model, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    fillMenu(menu, model);
    return menu;
}

// The limit counts UTF-16 code units and leaves out the ellipsis: "abcdef" with 4 gives "abcd…",
// five units long.
QString truncatedTitle(const QString& title, int maximum)
{
    if (title.size() <= maximum)
        return title;
    // The last grapheme boundary at or before `maximum` code units.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    finder.setPosition(maximum);
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    // The finder reports -1 when it finds no boundary, hence the lower bound.
    const qsizetype cut = qMax<qsizetype>(0, finder.position());
    if (cut >= title.size())
        return title;
    return title.left(cut) + QChar(0x2026);
}

QImage menuImage(const QImage& image, const QSize& size)
{
    if (image.isNull())
        return {};
    // For a size of 16 by 16, a picture of 64 by 32 becomes 32 by 16 pixels and shows as 16 by 8
    // points.
    QImage scaled = image.scaled(size * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(2);
    return scaled;
}

} // namespace MenuModelRendering
