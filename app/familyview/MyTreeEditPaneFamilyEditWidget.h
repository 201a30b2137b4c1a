#pragma once

#include "familyview/BaseMyTreeEditPaneWidget.h"

class Family;
class MyTreeEditPaneRecordPages;

// The panel of a family node: the family's events (marriage first, then divorces), notes and media.
class MyTreeEditPaneFamilyEditWidget : public BaseMyTreeEditPaneWidget
{
    Q_OBJECT
public:
    MyTreeEditPaneFamilyEditWidget(Family* family, MyTreeEditPane* pane, QObject* parent = nullptr);
    ~MyTreeEditPaneFamilyEditWidget() override;

    [[nodiscard]] QString nibNameForTabViews() const override;
    [[nodiscard]] QList<ManagedObject*> objectsToAddToToDo() const override;
    [[nodiscard]] ManagedObject* editedRecord() const override;
    void nibForTabViewsDidLoad() override;

    [[nodiscard]] Family* family() const { return m_family; }
    [[nodiscard]] MyTreeEditPaneRecordPages* pages() const { return m_pages; }

private:
    Family* m_family;
    MyTreeEditPaneRecordPages* m_pages = nullptr; // child
};
