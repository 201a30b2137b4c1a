#pragma once

#include "panes/AquaSelectionTableView.h"
#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/FunctionPaneContainerView.h"

#include "foundation/NotificationCenter.h"

#include <QPointer>

class Family;
class Person;

// The families a person belongs to: the parents' families, then the partner families by marriage
// date, each group followed by a row that creates a new family of that kind. A click opens the
// family's pane.
class EditPersonPane_RelatedFamilies : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit EditPersonPane_RelatedFamilies(FunctionPaneContainerView* containerView);
    ~EditPersonPane_RelatedFamilies() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void buildRows();
    // Acts on a click on the row (rows are never selected).
    bool shouldSelectRow(const AquaSelectionTopicTableView::Row& row);

    [[nodiscard]] Person* person() const;
    [[nodiscard]] AquaSelectionTopicTableView* relatedFamiliesTableView() const { return m_relatedFamiliesTableView.data(); }
    [[nodiscard]] int addParentsRowIndex() const { return m_addParentsRowIndex; }
    [[nodiscard]] int addPartnerRowIndex() const { return m_addPartnerRowIndex; }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void scheduleRedraw();

    QPointer<AquaSelectionTopicTableView> m_relatedFamiliesTableView;
    int m_addParentsRowIndex = -1;
    int m_addPartnerRowIndex = -1;
    ObserverToken m_changeToken;
    bool m_redrawPending = false;
};

class EditPersonPane_RelatedFamilies_BaseRow : public AquaSelectionTopicTableView_BaseRow
{
public:
    using AquaSelectionTopicTableView_BaseRow::AquaSelectionTopicTableView_BaseRow;
    [[nodiscard]] virtual Family* family() const { return nullptr; }
    // Gender icon at 14 × 14 and " name" in font 10, elided to `width`; returns the end x.
    static double drawPersonWithGender(QPainter* painter, const Person* person, const QRectF& rect);
    // Two blanks, the event icon at 16 × 16 and the date in grey font 8, from x.
    static void drawDate(QPainter* painter, const QString& eventKey, const QString& date, double x, const QRectF& rect);
};

class EditPersonPane_RelatedFamilies_ClickableRow : public EditPersonPane_RelatedFamilies_BaseRow
{
public:
    EditPersonPane_RelatedFamilies_ClickableRow(AquaSelectionTopicTableView* tableView, QString title)
        : EditPersonPane_RelatedFamilies_BaseRow(tableView), m_title(std::move(title))
    {
    }
    [[nodiscard]] float height() const override { return 22; }
    void drawInRect(QPainter* painter, const QRectF& rect) const override;
    [[nodiscard]] const QString& title() const { return m_title; }

private:
    QString m_title;
};

class EditPersonPane_RelatedFamilies_ParentsRow : public EditPersonPane_RelatedFamilies_BaseRow
{
public:
    EditPersonPane_RelatedFamilies_ParentsRow(AquaSelectionTopicTableView* tableView, Family* family)
        : EditPersonPane_RelatedFamilies_BaseRow(tableView), m_family(family)
    {
    }
    [[nodiscard]] float height() const override { return 19; }
    void drawInRect(QPainter* painter, const QRectF& rect) const override;
    [[nodiscard]] Family* family() const override;

private:
    Family* m_family; // the context owns it
};

class EditPersonPane_RelatedFamilies_PartnersRow : public EditPersonPane_RelatedFamilies_BaseRow
{
public:
    EditPersonPane_RelatedFamilies_PartnersRow(AquaSelectionTopicTableView* tableView, Family* family, Person* hiddenPerson)
        : EditPersonPane_RelatedFamilies_BaseRow(tableView), m_family(family), m_hiddenPerson(hiddenPerson)
    {
    }
    [[nodiscard]] float height() const override;
    void drawInRect(QPainter* painter, const QRectF& rect) const override;
    [[nodiscard]] Family* family() const override;
    // The other partner (none when the family has only the hidden person).
    [[nodiscard]] Person* partner() const;

private:
    Family* m_family;       // the context owns it
    Person* m_hiddenPerson; // the context owns it
};
