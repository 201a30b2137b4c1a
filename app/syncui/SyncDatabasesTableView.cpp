/*
 * Adds a context menu and package drops to a table. Both the paths to show and the handling of
 * dropped paths come from outside as callbacks, and without them the menu action does nothing and
 * drops are refused. One filter, packagePathsOfDrag, serves drag enter, drag move and drop, so all
 * three agree on what counts as a package. Showing a path tries a replacement function first, then
 * the file manager over D-Bus where that is built in, and last the plain folder.
 */
#include "syncui/SyncDatabasesTableView.h"

#include "syncui/SyncUIStrings.h"

#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#ifdef GENORRA_HAS_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace {

// One function for the whole process, empty until set, so a replacement affects every table.
std::function<void(const QString&)>& revealer()
{
    static std::function<void(const QString&)> r;
    return r;
}

void reveal(const QString& path)
{
    if (revealer()) {
        revealer()(path);
        return;
    }
#ifdef GENORRA_HAS_DBUS
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Waits up to 3000 ms for each path. An error, a timeout or a missing service gives another
    // message type and leads on to the fallback below.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return;
#endif
    // No file manager answered: open the folder that holds the package.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

SyncDatabasesTableView::SyncDatabasesTableView(QWidget* parent) : AquaSelectionTableView(parent)
{
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    // Rows cannot be dragged out of the table.
    setDragDropMode(QAbstractItemView::DropOnly);
}

void SyncDatabasesTableView::setRevealerForTesting(std::function<void(const QString&)> r)
{
    revealer() = std::move(r);
}

// Judges by name alone and does not look at the disk. Other files in the same drag are passed
// over, so a mixed drag still yields its packages.
QStringList SyncDatabasesTableView::packagePathsOfDrag(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        QString path = url.toLocalFile();
        // A package may be named as a folder: "/a/b.gnrpkg/" becomes "/a/b.gnrpkg" and passes the
        // suffix test. The size check leaves the root "/" whole.
        while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (path.endsWith(QLatin1String(".gnrpkg")))
            paths.append(path);
    }
    return paths;
}

void SyncDatabasesTableView::showSelectedDatabaseInFinder()
{
    if (!m_selectedPaths)
        return;
    for (const QString& path : m_selectedPaths())
        reveal(path);
}

void SyncDatabasesTableView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(viewport()->mapFrom(this, event->pos()));
    // A click on an unselected row selects that row alone; a click inside the selection keeps it,
    // so the menu acts on all the selected databases.
    if (index.isValid() && selectionModel() && !selectionModel()->isRowSelected(index.row(), QModelIndex()))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QMenu menu(this);
    QAction* show = menu.addAction(SyncUIStrings::syncText("_SYNC_SHOW_DATABASE_IN_FINDER"));
    connect(show, &QAction::triggered, this, &SyncDatabasesTableView::showSelectedDatabaseInFinder);
    show->setEnabled(selectionModel() && selectionModel()->hasSelection());
    // Returns once the menu is closed, so the menu can live on the stack while its action runs.
    menu.exec(event->globalPos());
}

void SyncDatabasesTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (packagePathsOfDrag(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // A link action tells the source that its files stay where they are; after a move it might
    // delete them.
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void SyncDatabasesTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (packagePathsOfDrag(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // The drop goes to the whole table, not to a row.
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void SyncDatabasesTableView::dropEvent(QDropEvent* event)
{
    const QStringList paths = packagePathsOfDrag(event->mimeData());
    // The handler is asked only when there are paths. If it adds none, the drop is refused just as
    // if no handler were set.
    if (paths.isEmpty() || !m_dropHandler || !m_dropHandler(paths)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
}
