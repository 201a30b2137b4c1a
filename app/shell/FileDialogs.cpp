/*
 * Lets the user choose files to open or save, treats a .gnrpkg folder as a single document and
 * remembers where the last choice was made. PackageFileDialog turns a click, a key press or a
 * typed path that leads into a package into a choice of the package itself, and acceptPackage()
 * completes that choice. The run functions set up such a dialog and return one path, or an empty
 * string when it was cancelled. Folders are kept in the user defaults, once for all kinds and once
 * per kind: noteChosenPath() writes them and the startFolder() functions read them.
 */
#include "shell/FileDialogs.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "panes/AppImages.h"
#include "panes/PlainTextWidgets.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>

namespace {

const QString PackageSuffix = QStringLiteral(".gnrpkg");
// Holds the folder shared by all kinds. The folder of one kind is stored under this key with an
// underscore and the kind added, for example fileDialogLastFolder_database.
const QString LastFolderKey = QStringLiteral("fileDialogLastFolder");

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

bool isPackagePath(const QString& path)
{
    // Both tests are needed: a regular file with this suffix is not a package, and neither is a
    // folder without it.
    return path.endsWith(PackageSuffix) && QFileInfo(path).isDir();
}

// What a chosen file is, for the folder remembered for its kind: GEDCOM files and databases are
// kept apart, so that reading a GEDCOM from elsewhere does not move where the databases are.
QString kindOfChosenPath(const QString& path, const QString& dialogKind)
{
    // Tested before the suffix, so a .ged file lying inside a package still counts as part of a
    // database.
    if (!PackageFileDialog::enclosingPackage(path).isEmpty())
        return FileDialogs::DatabaseKind;
    // Lower case makes TREE.GED count as ged. A suffix not listed below, such as txt, falls back
    // to the dialog's own kind.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("gnr") || suffix == QLatin1String("gnrsql"))
        return FileDialogs::DatabaseKind;
    if (suffix == QLatin1String("ged") || suffix == QLatin1String("gedcom") || suffix == QLatin1String("uged")
        || suffix == QLatin1String("uged16"))
        return FileDialogs::GedcomKind;
    return dialogKind;
}

// Package folders have no children and look like documents.
class PackageAsFileProxy : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    bool hasChildren(const QModelIndex& parent) const override
    {
        return !isPackage(parent) && QSortFilterProxyModel::hasChildren(parent);
    }
    bool canFetchMore(const QModelIndex& parent) const override
    {
        // Together with hasChildren() this keeps views from offering to expand a package and from
        // loading what is in it.
        return !isPackage(parent) && QSortFilterProxyModel::canFetchMore(parent);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (isPackage(index)) {
            if (role == Qt::DecorationRole && index.column() == 0)
                return AppImages::iconNamed(QStringLiteral("DocIcon.png"));
            // Column 2 of a file system model is the file type, which would otherwise call the
            // package a folder.
            if (role == Qt::DisplayRole && index.column() == 2)
                return text("_FileDialogs_PackageKind");
        }
        return QSortFilterProxyModel::data(index, role);
    }
    // Asked of the file system model itself: asking this model would come back here.
    bool isPackage(const QModelIndex& index) const
    {
        return index.isValid() && isPackagePath(mapToSource(index).data(QFileSystemModel::FilePathRole).toString());
    }
};

} // namespace

PackageFileDialog::PackageFileDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption)
{
    setObjectName(QStringLiteral("packageFileDialog"));
    // The proxy model, the tree view and the event filters below exist only in Qt's own dialog, so
    // this option has to be set before them.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setProxyModel(new PackageAsFileProxy(this));
    setDirectory(FileDialogs::startFolder());
    // Room for the size, kind and date of a file to be read whole; the name takes what is left.
    resize(sizeHint().expandedTo(QSize(880, 540)));
    if (auto* tree = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        const QFontMetrics metrics(tree->font());
        const int margin = 3 * metrics.averageCharWidth();
        // Otherwise the date column, being last, would also stretch and take space meant for the
        // name.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        header->resizeSection(1, metrics.horizontalAdvance(QStringLiteral("999.9 MiB")) + margin);
        header->resizeSection(2, 28 * metrics.averageCharWidth());
        // The sample date has two digits in day, month, hour and minute, so it is about as wide as
        // a short date gets.
        header->resizeSection(3, metrics.horizontalAdvance(QLocale().toString(QDateTime(QDate(2026, 12, 24), QTime(23, 59, 59)),
                                                                              QLocale::ShortFormat))
                                     + margin);
    }
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
        view->installEventFilter(this);
        // Key presses arrive at the view but mouse events at its viewport, so both are watched.
        view->viewport()->installEventFilter(this);
    }
    // Any other way into a package (the path field, the history buttons) comes back out of it.
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& folder) {
        // Leaving is put off to the next pass of the event loop, so the dialog finishes entering
        // the folder before it is sent elsewhere. With the dialog as context, the call is dropped
        // if the dialog is deleted first.
        const QString package = enclosingPackage(folder);
        if (!package.isEmpty())
            QTimer::singleShot(0, this, [this, package] { leavePackage(package); });
    });
}

// Returns the package folder that the path names or lies in, or an empty string. A package that
// does not exist yet is not found, so a new name in a save dialog takes the ordinary way through
// accept().
QString PackageFileDialog::enclosingPackage(const QString& path)
{
    if (path.isEmpty())
        return {};
    // Cleaning removes a trailing slash and resolves "..", so the test for the end of a path
    // component below is reliable.
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The outermost package wins: a package inside a package is part of it.
    qsizetype from = 0;
    while (true) {
        const qsizetype at = clean.indexOf(PackageSuffix, from);
        if (at < 0)
            return {};
        const qsizetype end = at + PackageSuffix.size();
        // The suffix must end a path component. In /d/a.gnrpkg/b.gnrpkg/c the first match is at 4
        // and ends at 11, where a slash follows, so /d/a.gnrpkg is returned if it is a folder. In
        // /d/a.gnrpkg.bak/c a dot follows, and the search goes on from there.
        if (end == clean.size() || clean.at(end) == QLatin1Char('/')) {
            const QString candidate = clean.left(end);
            if (QFileInfo(candidate).isDir())
                return candidate;
        }
        from = end;
    }
}

// Also moves the dialog to that kind's folder, so a different directory has to be set after this
// call.
void PackageFileDialog::setKind(const QString& kind)
{
    m_kind = kind;
    setDirectory(FileDialogs::startFolder(kind));
}

// To be used instead of selectedFiles(), which may still name something inside the package or
// nothing useful after a double click.
QStringList PackageFileDialog::chosenFiles() const
{
    if (!m_chosenPackage.isEmpty())
        return {m_chosenPackage};
    return selectedFiles();
}

void PackageFileDialog::leavePackage(const QString& package)
{
    // For /d/a.gnrpkg the dialog goes back to /d with a.gnrpkg selected.
    const QFileInfo info(package);
    setDirectory(info.absolutePath());
    selectFile(info.fileName());
}

void PackageFileDialog::acceptPackage(const QString& package)
{
    // The ordinary accept() is bypassed for packages, and with it the dialog's own question about
    // overwriting, so it is asked here.
    if (acceptMode() == QFileDialog::AcceptSave && !testOption(QFileDialog::DontConfirmOverwrite)) {
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        text("_FileDialogs_ReplaceMessage").arg(QFileInfo(package).completeBaseName()),
                        QMessageBox::NoButton, this);
        PlainTextWidgets::setMessage(box, text("_FileDialogs_ReplaceMessage").arg(QFileInfo(package).completeBaseName()),
                                     text("_FileDialogs_ReplaceInformative"));
        QPushButton* replace = box.addButton(text("_FileDialogs_ReplaceButton"), QMessageBox::DestructiveRole);
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        // Cancel, Escape and closing the box all end here, and the file dialog stays open for
        // another choice.
        if (box.clickedButton() != replace)
            return;
    }
    m_chosenPackage = package;
    FileDialogs::noteChosenPath(package, FileDialogs::DatabaseKind);
    // QFileDialog::accept() would enter the folder instead of choosing it, so the base class's
    // version is called.
    QDialog::accept();
}

void PackageFileDialog::accept()
{
    const QStringList files = selectedFiles();
    if (!files.isEmpty()) {
        // Only the first file is examined; a path typed by hand into the inside of a package
        // chooses the whole package.
        const QString package = enclosingPackage(files.constFirst());
        if (!package.isEmpty()) {
            acceptPackage(package);
            return;
        }
    }
    QFileDialog::accept();
    // QFileDialog::accept() can return without closing, for instance after entering a folder or
    // when the file does not exist. The folder is noted only once the dialog was really accepted.
    if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
        FileDialogs::noteChosenPath(selectedFiles().constFirst(), kindOfChosenPath(selectedFiles().constFirst(), m_kind));
}

QString PackageFileDialog::packageUnderCurrentIndex(QObject* view) const
{
    auto* itemView = qobject_cast<QAbstractItemView*>(view);
    if (!itemView)
        return {};
    const QString path = itemView->currentIndex().data(QFileSystemModel::FilePathRole).toString();
    return isPackagePath(path) ? path : QString();
}

bool PackageFileDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Double click and Return would walk into the folder; for a package they choose it.
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Mouse events come from a viewport, whose parent is the view. Their position is in
        // viewport coordinates, as indexAt() expects.
        auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
        if (view && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            const QModelIndex index = view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            const QString path = index.data(QFileSystemModel::FilePathRole).toString();
            if (isPackagePath(path)) {
                // Keeps the package current in the view when the user declines to replace it and
                // the dialog stays open.
                view->setCurrentIndex(index);
                acceptPackage(path);
                // The event is consumed even if replacing was declined, because passing it on
                // would open the folder.
                return true;
            }
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // For a viewport this yields an empty string, so a key press is acted on only when it
            // reaches the view itself.
            const QString package = packageUnderCurrentIndex(watched);
            if (!package.isEmpty()) {
                acceptPackage(package);
                return true;
            }
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

namespace FileDialogs {

QString startFolder()
{
    const QString stored = UserDefaults::standardUserDefaults().stringForKey(LastFolderKey);
    // A remembered folder may have been deleted or become part of a package since; the home folder
    // is used then.
    if (!stored.isEmpty() && QFileInfo(stored).isDir() && PackageFileDialog::enclosingPackage(stored).isEmpty())
        return stored;
    return QDir::homePath();
}

const QString DatabaseKind = QStringLiteral("database");
const QString GedcomKind = QStringLiteral("gedcom");

// Tries the kind's own folder first, then for databases the place of a recently opened one, and
// last the folder shared by all kinds. An empty kind goes straight to the shared folder.
QString startFolder(const QString& kind)
{
    if (!kind.isEmpty()) {
        const QString stored = UserDefaults::standardUserDefaults().stringForKey(LastFolderKey + QLatin1Char('_') + kind);
        if (!stored.isEmpty() && QFileInfo(stored).isDir() && PackageFileDialog::enclosingPackage(stored).isEmpty())
            return stored;
        if (kind == DatabaseKind) {
            const QString folder = databaseFolder();
            if (!folder.isEmpty())
                return folder;
        }
    }
    return startFolder();
}

QString databaseFolder()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString stored = defaults.stringForKey(LastFolderKey + QLatin1Char('_') + DatabaseKind);
    if (!stored.isEmpty() && QFileInfo(stored).isDir() && PackageFileDialog::enclosingPackage(stored).isEmpty())
        return stored;
    // Before any dialog chose one: where the last database opened lies.
    for (const QVariant& recent : defaults.arrayForKey(QStringLiteral("RecentDocumentPaths"))) {
        const QFileInfo database(recent.toString());
        // The first entry that still exists decides, and missing or relative ones are passed over.
        // For /d/a.gnrpkg the result is /d.
        if (database.isAbsolute() && database.exists() && QFileInfo(database.absolutePath()).isDir())
            return database.absolutePath();
    }
    return {};
}

void noteChosenPath(const QString& path, const QString& kind)
{
    if (path.isEmpty())
        return;
    // For a path inside a package the folder holding the package is remembered: /d/a.gnrpkg/x
    // leads to /d, so the next dialog does not start inside it.
    QString file = PackageFileDialog::enclosingPackage(path);
    if (file.isEmpty())
        file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo(folder).isDir())
        return;
    // The shared folder follows each choice, whatever its kind, while the folder of another kind
    // stays as it was.
    UserDefaults::standardUserDefaults().setObject(folder, LastFolderKey);
    if (!kind.isEmpty())
        UserDefaults::standardUserDefaults().setObject(folder, LastFolderKey + QLatin1Char('_') + kind);
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& filter)
{
    const QString path = QFileDialog::getOpenFileName(parent, caption, startFolder(), filter);
    // A cancelled dialog gives an empty path, which noteChosenPath() ignores.
    noteChosenPath(path);
    return path;
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& filter)
{
    const QStringList paths = QFileDialog::getOpenFileNames(parent, caption, startFolder(), filter);
    // The first path stands for the whole selection, as only one folder can be remembered.
    if (!paths.isEmpty())
        noteChosenPath(paths.constFirst());
    return paths;
}

// For dialogs that the caller builds and runs. The connection belongs to the dialog and ends with
// it, and the kind is copied into the handler.
void rememberFolders(QFileDialog* dialog, const QString& kind)
{
    dialog->setDirectory(startFolder(kind));
    // filesSelected also comes when several files are chosen (fileSelected then does not).
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [kind](const QStringList& paths) {
        if (!paths.isEmpty())
            noteChosenPath(paths.constFirst(), kind);
    });
}

QString gedcomFilter()
{
    return text("_MyDocument_GedcomFilter") + QStringLiteral(" (*.ged *.GED *.gedcom *.GEDCOM *.uged *.UGED)");
}

namespace {

QString firstChosen(PackageFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.chosenFiles();
    return files.isEmpty() ? QString() : files.constFirst();
}

} // namespace

QString runOpenPanel(QWidget* parent, const QString& caption)
{
    PackageFileDialog dialog(parent, caption);
    dialog.setKind(DatabaseKind);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // This mode accepts files only. A package is a folder and gets through because acceptPackage()
    // closes the dialog itself.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({text("_MyDocument_OpenFilter") + QStringLiteral(" (*.gnrpkg *.gnr *.gnrsql *.ged *.GED *.gedcom *.uged)"),
                           text("_MyDocument_AllFilesFilter") + QStringLiteral(" (*)")});
    return firstChosen(dialog);
}

QString runGedcomOpenPanel(QWidget* parent, const QString& caption)
{
    PackageFileDialog dialog(parent, caption);
    // This sets only the starting folder and the fallback kind. A database picked through the
    // filter for all files is still remembered as a database.
    dialog.setKind(GedcomKind);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({gedcomFilter(), text("_MyDocument_AllFilesFilter") + QStringLiteral(" (*)")});
    return firstChosen(dialog);
}

QString runPackageSavePanel(QWidget* parent, const QString& caption, const QString& proposal, const QString& explanation)
{
    PackageFileDialog dialog(parent, caption);
    dialog.setKind(DatabaseKind);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(text("_MyDocument_PackageFilter") + QStringLiteral(" (*.gnrpkg)"));
    dialog.setDefaultSuffix(QStringLiteral("gnrpkg"));
    if (!explanation.isEmpty())
        dialog.setLabelText(QFileDialog::FileName, explanation);
    const QFileInfo info(proposal);
    // A proposal without an absolute path is just a name and leaves the dialog in the database
    // folder set above.
    if (info.isAbsolute())
        dialog.setDirectory(info.absolutePath());
    // Only the package suffix is taken off: Smith.v2.gnrpkg is proposed as Smith.v2, and a plain
    // Smith.v2 keeps its ending.
    dialog.selectFile(info.suffix() == QLatin1String("gnrpkg") ? info.completeBaseName() : info.fileName());
    // The folder is remembered by the caller once the database was written there: one that refuses it
    // must not become where the open panel starts next time.
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // These are the two keys that choosing a database writes. Their values are saved before the
    // dialog runs and put back afterwards.
    const QStringList keys{LastFolderKey, LastFolderKey + QLatin1Char('_') + DatabaseKind};
    QVariantList before;
    for (const QString& key : keys)
        before.append(defaults.objectForKey(key));
    QString chosen = firstChosen(dialog);
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (defaults.objectForKey(keys.at(i)) == before.at(i))
            continue;
        // An invalid value means the key was not set before, so it is removed again instead of
        // being stored empty.
        if (before.at(i).isValid())
            defaults.setObject(before.at(i), keys.at(i));
        else
            defaults.removeObjectForKey(keys.at(i));
    }
    // The dialog adds its default suffix only to names without a dot, so Smith.v2 becomes
    // Smith.v2.gnrpkg here. An empty result still means cancelled and is left alone.
    if (!chosen.isEmpty() && !chosen.endsWith(PackageSuffix))
        chosen += PackageSuffix;
    return chosen;
}

} // namespace FileDialogs
