#pragma once

#include "shell/BaseSheet.h"

#include <QPointer>
#include <QString>

class AquaSelectionTableView;
class ManagedObjectContext;
class PreferenceSavingArrayController;
class QLineEdit;

// The sheet in which the user picks which records of one kind ("Person", "Family" or "BaseMedia") are
// bookmarked: the others on the left, searchable, the bookmarked ones on the right; a double click or
// the arrow buttons move a record across. The bookmark is the record's own "isBookmarked".
class QuickAccessControllerEditBookmarksDialog : public BaseSheet
{
    Q_OBJECT
public:
    QuickAccessControllerEditBookmarksDialog(ManagedObjectContext* context, const QString& entityName);
    ~QuickAccessControllerEditBookmarksDialog() override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("QuickAccessControllerEditBookmarks.nib"); }
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] bool isResizable() const override { return true; }
    [[nodiscard]] QSizeF minSheetSize() const override { return {500, 400}; }
    void nibDidLoad() override;

    void add();
    void remove();
    void searchStringChanged();

    [[nodiscard]] PreferenceSavingArrayController* availableController() const { return m_availableController; }
    [[nodiscard]] PreferenceSavingArrayController* bookmarkedController() const { return m_bookmarkedController; }
    [[nodiscard]] AquaSelectionTableView* availableTableView() const { return m_availableTableView.data(); }
    [[nodiscard]] AquaSelectionTableView* bookmarkedTableView() const { return m_bookmarkedTableView.data(); }
    [[nodiscard]] QLineEdit* availablePersonsSearchField() const { return m_availablePersonsSearchField.data(); }

    static void registerNib();

private:
    void setBookmarked(PreferenceSavingArrayController* controller, bool bookmarked);

    PreferenceSavingArrayController* m_availableController = nullptr;  // child
    PreferenceSavingArrayController* m_bookmarkedController = nullptr; // child
    QPointer<AquaSelectionTableView> m_availableTableView;
    QPointer<AquaSelectionTableView> m_bookmarkedTableView;
    QPointer<QLineEdit> m_availablePersonsSearchField;
    QPointer<ManagedObjectContext> m_context;
    QString m_entityName;
};
