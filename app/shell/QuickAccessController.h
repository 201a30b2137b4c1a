#pragma once

#include "shell/MenuModel.h"

#include <functional>

class ManagedObject;
class MyDocument;
class QMenu;

// The bookmarks button's menu: bookmarked persons, families and media of the document (the records'
// own "isBookmarked"), each opening its edit pane, and one entry per kind to edit the bookmarks.
class QuickAccessController
{
public:
    explicit QuickAccessController(MyDocument* document) : m_document(document) {}

    [[nodiscard]] MenuModel menuModel() const;
    [[nodiscard]] QMenu* menuForQuickAccessController() const;

    void openPerson(ManagedObject* person) const;
    void openFamily(ManagedObject* family) const;
    void openMedia(ManagedObject* media) const;
    // Opens the editing sheet for "Person", "Family" or "BaseMedia" (through the hook, when registered).
    void editBookmarks(const QString& entityName) const;
    using EditBookmarksSheet = std::function<void(MyDocument* document, const QString& entityName)>;
    static void setEditBookmarksSheet(EditBookmarksSheet sheet);

private:
    MyDocument* m_document;
};

// The labels button's menu: every label with a submenu of its records (filled when opened), and the
// labels sheet.
class LabelsQuickAccessController
{
public:
    explicit LabelsQuickAccessController(MyDocument* document) : m_document(document) {}

    [[nodiscard]] MenuModel menuModel() const;
    [[nodiscard]] QMenu* menuForLabelsQuickAccessController() const;
    void openObject(ManagedObject* object) const;
    void editLabels() const;

private:
    MyDocument* m_document;
};
