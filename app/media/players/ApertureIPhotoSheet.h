#pragma once

#include "shell/BaseSheet.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QListView>
#include <QListWidget>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QSortFilterProxyModel;
class QStandardItemModel;

// One picture of the Pictures folder.
class ApertureIPhotoSheetPhoto
{
public:
    explicit ApertureIPhotoSheetPhoto(const QString& imagePath);
    [[nodiscard]] const QString& photoID() const { return m_photoID; }
    [[nodiscard]] const QString& imagePath() const { return m_imagePath; }
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] const QDateTime& date() const { return m_date; }
    // Loaded on first use, scaled to fit 128 x 128; null when the file cannot be read.
    [[nodiscard]] QImage thumbnail();

private:
    QString m_photoID;
    QString m_imagePath;
    QString m_title;
    QDateTime m_date;
    std::optional<QImage> m_cachedThumbnail;
};

// A folder of the Pictures folder with the pictures directly in it, by file name.
class ApertureIPhotoSheetAlbum
{
public:
    QString title;
    QString path;
    QList<std::shared_ptr<ApertureIPhotoSheetPhoto>> photos;
};

// Picks pictures from the user's Pictures folder (the folder and its sub-folders are the albums;
// links are not followed) and hands them back as {"imagePath", "title"} in browser order.
class ApertureIPhotoSheet : public BaseSheet
{
    Q_OBJECT
public:
    using Delegate = std::function<void(const QList<QVariantMap>& photos)>;

    explicit ApertureIPhotoSheet(int mode);
    ~ApertureIPhotoSheet() override;

    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }
    bool openAsSheetModalForWindow(QWidget* window) override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("ApertureIPhotoSheet.nib"); }
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] bool isResizable() const override { return true; }
    [[nodiscard]] QSizeF minSheetSize() const override { return {700, 400}; }
    [[nodiscard]] QSizeF maxSheetSize() const override { return {1500, 1000}; }

    [[nodiscard]] bool hasError() const { return m_error; }
    [[nodiscard]] const QList<ApertureIPhotoSheetAlbum>& albums() const { return m_albumsArray; }
    void selectAlbum(int index);
    void searchFieldChanged();
    void importPhotos();
    // The pictures of the selected album as arranged (filtered), by path.
    [[nodiscard]] QStringList arrangedImagePaths() const;

    [[nodiscard]] QListWidget* albumsTableView() const { return m_albumsTableView.data(); }
    [[nodiscard]] QListView* imageBrowserView() const { return m_imageBrowserView.data(); }
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }
    [[nodiscard]] QPushButton* importButton() const { return m_importButton.data(); }

    // The Pictures folder (unset: the user's XDG Pictures folder).
    static void setPicturesFolderForTesting(std::optional<QString> folder);
    [[nodiscard]] static QString picturesFolder();
    // "title CONTAINS[cd]": case and accents ignored.
    [[nodiscard]] static bool titleContains(const QString& title, const QString& search);
    static void registerNib();

private:
    void readLibrary();
    void updateImportButton();

    int m_mode;
    QString m_pathToLibrary;
    QList<ApertureIPhotoSheetAlbum> m_albumsArray;
    bool m_error = false;
    Delegate m_delegate;
    QStandardItemModel* m_photosModel = nullptr; // child
    QSortFilterProxyModel* m_photosArrayController = nullptr; // child
    QPointer<QListWidget> m_albumsTableView;
    QPointer<QListView> m_imageBrowserView;
    QPointer<QLineEdit> m_searchField;
    QPointer<QPushButton> m_importButton;
    int m_selectedAlbum = -1;
};
