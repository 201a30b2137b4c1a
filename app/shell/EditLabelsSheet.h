#pragma once

#include "shell/BaseSheet.h"

#include <QPointer>

class ManagedObjectContext;
class QTableView;
class SheetArrayController;

// Adds, removes and edits the labels of one database. Every add and remove, and the closing, posts
// "LabelsChanged", so that menus and lists follow even when only titles or colours were edited.
class EditLabelsSheet : public BaseSheet
{
    Q_OBJECT
public:
    explicit EditLabelsSheet(ManagedObjectContext* context);
    ~EditLabelsSheet() override;

    static const QString LabelsChangedNotification;

    QString nibName() const override { return QStringLiteral("EditLabelsSheet"); }
    QString titleForHeader() const override;
    bool isResizable() const override { return true; }
    void nibDidLoad() override;

    void add();
    void remove();
    void close() override;
    // The colour chooser of a row (double click on the colour column).
    void chooseColorForRow(int row);

    [[nodiscard]] QTableView* labelsTableView() const { return m_labelsTableView; }
    [[nodiscard]] SheetArrayController* labelsArrayController() const { return m_labelsArrayController; }

private:
    QPointer<ManagedObjectContext> m_context;
    QTableView* m_labelsTableView = nullptr;
    SheetArrayController* m_labelsArrayController = nullptr;
    bool m_closing = false;
};
