/*
 * Lets the user pick pictures from the folders below the system's pictures folder and hands the
 * chosen paths and titles to a delegate. The constructor scans the folders into albums first and
 * then wires the widgets that the registered nib builds. Selecting an album fills an item model,
 * and a filter proxy between that model and the icon view narrows it by the search text. Import
 * reads the selection back through the proxy, so path and title travel as item data. A scan that
 * finds nothing sets an error flag, which makes opening the sheet show a message instead.
 */
#include "media/players/ApertureIPhotoSheet.h"

#include "editing/EditingSupport.h"

#include "panes/NibCache.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A function-local static shared by the setter and picturesFolder(); an empty optional means that
// the system's folder applies.
std::optional<QString>& folderOverride()
{
    static std::optional<QString> folder;
    return folder;
}

QString text(const char* key)
{
    return EditingSupport::appString(QString::fromLatin1(key));
}

// Makes a comparison key without accents or case: "É" decomposes into "E" and a combining accent,
// the accent is dropped and the rest folds to "e". Letters without a decomposition, such as "ø",
// keep their form.
QString folded(const QString& s)
{
    QString result;
    const QString decomposed = s.normalized(QString::NormalizationForm_D);
    result.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            result.append(c);
    return result.toCaseFolded();
}

// Goes by the last suffix, not by the content: "a.JPG" is looked up as "jpg" among the formats Qt
// can read. A file with a misleading suffix therefore passes and merely ends up without a
// thumbnail.
bool isPicture(const QFileInfo& file)
{
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    return file.isFile() && formats.contains(file.suffix().toLower().toLatin1());
}

class PhotoFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    QString search;
    void setSearch(const QString& text)
    {
        search = text;
        // Rows already accepted or rejected are judged again; without this the view would keep the
        // result of the previous search.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        if (search.isEmpty())
            return true;
        return ApertureIPhotoSheet::titleContains(sourceModel()->index(row, 0, parent).data(Qt::DisplayRole).toString(), search);
    }
};

} // namespace

// The path doubles as the ID. The title keeps the suffix, so a search for "jpg" also finds titles
// ending in ".jpg".
ApertureIPhotoSheetPhoto::ApertureIPhotoSheetPhoto(const QString& imagePath)
    : m_photoID(imagePath), m_imagePath(imagePath), m_title(QFileInfo(imagePath).fileName()),
      m_date(QFileInfo(imagePath).lastModified())
{
}

QImage ApertureIPhotoSheetPhoto::thumbnail()
{
    // A failed read is stored as a null image, which still counts as cached, so an unreadable file
    // is tried once and not at each album change.
    if (!m_cachedThumbnail) {
        QImageReader reader(m_imagePath);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // Scaling while reading avoids keeping the full-size picture: 4000 x 3000 becomes 128 x
        // 96. The size is the one before rotation, but as the box is square the turned picture
        // fits too. Smaller pictures are enlarged to the box.
        if (size.isValid())
            reader.setScaledSize(size.scaled(128, 128, Qt::KeepAspectRatio));
        m_cachedThumbnail = reader.read();
    }
    return *m_cachedThumbnail;
}

// Has to be called before a sheet is constructed, since the constructor does the scan. Passing
// nullopt restores the system's folder.
void ApertureIPhotoSheet::setPicturesFolderForTesting(std::optional<QString> folder)
{
    folderOverride() = std::move(folder);
}

QString ApertureIPhotoSheet::picturesFolder()
{
    if (folderOverride())
        return *folderOverride();
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

// Both sides are folded, so "epee" finds "Épée" and the reverse. An empty search matches every
// title.
bool ApertureIPhotoSheet::titleContains(const QString& title, const QString& search)
{
    return folded(title).contains(folded(search));
}

void ApertureIPhotoSheet::registerNib()
{
    // The object names are the keys by which the constructor fetches its outlets, so a name has to
    // change in both places. Content and bottom bar are returned as two separate top-level widgets
    // without a parent.
    NibCache::registerNib(QStringLiteral("ApertureIPhotoSheet"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        content->resize(760, 460);
        auto* row = new QHBoxLayout(content);
        auto* albums = new QListWidget;
        albums->setObjectName(QStringLiteral("albumsTableView"));
        albums->setMaximumWidth(220);
        row->addWidget(albums);
        auto* column = new QVBoxLayout;
        row->addLayout(column, 1);
        auto* search = new QLineEdit;
        search->setObjectName(QStringLiteral("searchField"));
        search->setClearButtonEnabled(true);
        search->setPlaceholderText(text("_SelectionWidget_SearchPlaceholder"));
        column->addWidget(search);
        auto* browser = new QListView;
        browser->setObjectName(QStringLiteral("imageBrowserView"));
        browser->setViewMode(QListView::IconMode);
        browser->setIconSize(QSize(128, 128));
        browser->setGridSize(QSize(150, 160));
        browser->setResizeMode(QListView::Adjust);
        browser->setMovement(QListView::Static);
        browser->setSelectionMode(QAbstractItemView::ExtendedSelection);
        browser->setUniformItemSizes(true);
        column->addWidget(browser, 1);
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        bar->resize(760, 40);
        auto* buttons = new QHBoxLayout(bar);
        buttons->setContentsMargins(8, 4, 8, 4);
        buttons->addStretch(1);
        auto* cancel = new QPushButton(text("_EditPictureSheet_Cancel"));
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto* import = new QPushButton(text("_ApertureIPhotoSheet_Import"));
        import->setObjectName(QStringLiteral("importButton"));
        import->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(import);
        return QList<QObject*>{content, bar};
    });
}

ApertureIPhotoSheet::ApertureIPhotoSheet(int mode) : m_mode(mode)
{
    readLibrary();
    initSheet();
    m_albumsTableView = outlet<QListWidget>(QStringLiteral("albumsTableView"));
    m_imageBrowserView = outlet<QListView>(QStringLiteral("imageBrowserView"));
    m_searchField = outlet<QLineEdit>(QStringLiteral("searchField"));
    m_importButton = outlet<QPushButton>(QStringLiteral("importButton"));
    m_photosModel = new QStandardItemModel(this);
    auto* filter = new PhotoFilter(this);
    filter->setSourceModel(m_photosModel);
    m_photosArrayController = filter;
    if (m_imageBrowserView) {
        // The view gets its selection model for this proxy here, so the connection to
        // selectionChanged has to come afterwards.
        m_imageBrowserView->setModel(m_photosArrayController);
        connect(m_imageBrowserView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateImportButton(); });
        connect(m_imageBrowserView, &QListView::doubleClicked, this, [this] { importPhotos(); });
    }
    if (m_searchField)
        connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchFieldChanged(); });
    if (m_albumsTableView) {
        for (const ApertureIPhotoSheetAlbum& album : std::as_const(m_albumsArray))
            m_albumsTableView->addItem(album.title);
        connect(m_albumsTableView, &QListWidget::currentRowChanged, this, [this](int row) { selectAlbum(row); });
    }
    if (m_importButton)
        connect(m_importButton, &QPushButton::clicked, this, [this] { importPhotos(); });
    if (auto* cancel = outlet<QPushButton>(QStringLiteral("cancelButton")))
        connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    updateImportButton();
    // Connected above, the row change runs selectAlbum(0) and so fills the browser with the first
    // album.
    if (m_albumsTableView && !m_albumsArray.isEmpty())
        m_albumsTableView->setCurrentRow(0);
}

ApertureIPhotoSheet::~ApertureIPhotoSheet() = default;

QString ApertureIPhotoSheet::titleForHeader() const
{
    return text("_ApertureIPhotoSheet_TitlePicturesFolder");
}

void ApertureIPhotoSheet::readLibrary()
{
    m_pathToLibrary = picturesFolder();
    m_albumsArray.clear();
    const QFileInfo root(m_pathToLibrary);
    if (m_pathToLibrary.isEmpty() || !root.isDir()) {
        m_error = true;
        return;
    }
    QStringList folders{root.absoluteFilePath()};
    // Symbolic links are left out, for folders here and for files below, so linked pictures don't
    // appear.
    QDirIterator it(root.absoluteFilePath(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders.append(it.next());
    // The root stays first and only the subfolders are sorted by path. The list always holds the
    // root, so begin() + 1 is valid.
    std::sort(folders.begin() + 1, folders.end());
    for (const QString& folder : folders) {
        ApertureIPhotoSheetAlbum album;
        album.path = folder;
        // The root album bears the folder's own name, the others their path below it, such as
        // "Trips/Rome".
        album.title = folder == root.absoluteFilePath() ? root.fileName() : QDir(root.absoluteFilePath()).relativeFilePath(folder);
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& file : files)
            if (isPicture(file))
                album.photos.append(std::make_shared<ApertureIPhotoSheetPhoto>(file.absoluteFilePath()));
        // Folders without pictures of their own get no album, even if their subfolders have some.
        if (!album.photos.isEmpty())
            m_albumsArray.append(album);
    }
    m_error = m_albumsArray.isEmpty();
}

// Answers false without opening when the scan found no folder or no pictures.
bool ApertureIPhotoSheet::openAsSheetModalForWindow(QWidget* window)
{
    if (m_error) {
        EditingSupport::inform(window, text("_ApertureIPhotoSheet_NoPicturesFolderFoundHeadline"),
                               text("_ApertureIPhotoSheet_NoPicturesFolderFoundText"));
        return false;
    }
    return BaseSheet::openAsSheetModalForWindow(window);
}

// Replaces the browser's contents with the album at this row; a row outside the list, such as -1
// for no current row, leaves it empty. Thumbnails are read here on first selection and come from
// the photo's cache later.
void ApertureIPhotoSheet::selectAlbum(int index)
{
    m_selectedAlbum = index;
    if (m_searchField) {
        // Clearing the field would otherwise run searchFieldChanged() while the old album is still
        // loaded; the filter is reset directly below instead.
        const QSignalBlocker block(m_searchField);
        m_searchField->clear();
    }
    static_cast<PhotoFilter*>(m_photosArrayController)->setSearch(QString());
    m_photosModel->clear();
    if (index >= 0 && index < m_albumsArray.size()) {
        for (const auto& photo : m_albumsArray.at(index).photos) {
            auto* item = new QStandardItem(photo->title());
            // The path under UserRole is what arrangedImagePaths() and importPhotos() read back.
            item->setData(photo->imagePath(), Qt::UserRole);
            item->setToolTip(photo->imagePath());
            // Standard items are editable by default, and a double click is meant to import, not
            // to rename.
            item->setEditable(false);
            const QImage thumb = photo->thumbnail();
            if (!thumb.isNull())
                item->setIcon(QIcon(QPixmap::fromImage(thumb)));
            m_photosModel->appendRow(item);
        }
    }
    // Clearing the model resets the selection without a selectionChanged signal, so the button has
    // to be refreshed by hand.
    updateImportButton();
}

void ApertureIPhotoSheet::searchFieldChanged()
{
    static_cast<PhotoFilter*>(m_photosArrayController)->setSearch(m_searchField ? m_searchField->text() : QString());
    updateImportButton();
}

// Walks the proxy, not the source model, so paths hidden by the search are missing and the order
// is that of the browser.
QStringList ApertureIPhotoSheet::arrangedImagePaths() const
{
    QStringList paths;
    for (int row = 0; row < m_photosArrayController->rowCount(); ++row)
        paths << m_photosArrayController->index(row, 0).data(Qt::UserRole).toString();
    return paths;
}

void ApertureIPhotoSheet::updateImportButton()
{
    if (m_importButton)
        m_importButton->setEnabled(m_imageBrowserView && m_imageBrowserView->selectionModel() &&
                                   m_imageBrowserView->selectionModel()->hasSelection());
}

// Runs for the button and for a double click, and takes the whole selection in both cases. With
// nothing selected the sheet stays open.
void ApertureIPhotoSheet::importPhotos()
{
    if (!m_imageBrowserView || !m_imageBrowserView->selectionModel())
        return;
    QModelIndexList selected = m_imageBrowserView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    // The selection model gives no order by position, so rows are sorted to deliver the photos as
    // displayed: clicking rows 5, 2, 3 yields 2, 3, 5.
    std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QList<QVariantMap> photos;
    for (const QModelIndex& index : selected)
        photos.append({{QStringLiteral("imagePath"), index.data(Qt::UserRole).toString()},
                       {QStringLiteral("title"), index.data(Qt::DisplayRole).toString()}});
    // The delegate receives the photos before the sheet closes.
    if (m_delegate)
        m_delegate(photos);
    close();
}

#include "moc_ApertureIPhotoSheet.cpp"
