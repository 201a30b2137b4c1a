/*
 * Declares a floating list that pairs a search field and a table with one array controller. The
 * controller holds the rows and the selection, and the widgets are only its front. nibDidLoad()
 * has to run before the list shows anything.
 */
#pragma once

#include "panes/BaseFloatingWidget.h"
#include "panes/PreferenceSavingArrayController.h"

#include <QLineEdit>
#include <QPointer>
#include <QTableView>

class BaseMedia;
class ManagedObjectContext;

// The floating list of every medium of the database, searchable by title; a double click (or Return)
// commits the selected medium.
class MediaSelectionWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    // The context is held weakly, so the caller keeps it alive.
    explicit MediaSelectionWidget(ManagedObjectContext* context, QObject* parent = nullptr);
    ~MediaSelectionWidget() override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("MediaSelectionWidget.nib"); }
    [[nodiscard]] QString title() const override;
    void nibDidLoad() override;

    void searchFieldChanged();
    [[nodiscard]] BaseMedia* selectedMedia() const;

    [[nodiscard]] PreferenceSavingArrayController* mediaArrayController() const { return m_mediaArrayController; }
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }
    [[nodiscard]] QTableView* tableView() const { return m_tableView.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PreferenceSavingArrayController* m_mediaArrayController; // child
    // Both widgets belong to the content view; the weak pointers turn null when it is destroyed.
    QPointer<QLineEdit> m_searchField;
    QPointer<QTableView> m_tableView;
    QPointer<ManagedObjectContext> m_context;
    // Set by the first nibDidLoad(), so that later calls skip the setup.
    bool m_loaded = false;
};
