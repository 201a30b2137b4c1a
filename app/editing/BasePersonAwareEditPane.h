#pragma once

#include "editing/EditRecordPane.h"

#include <QPointer>

class ButtonBarButton;
class Family;
class Person;

// Base of the panes that centre on one person or family: a row of bottom-bar buttons that open the
// charts, reports, web search and tree edit pane for that person, each appended to the path so back
// returns here. A button whose pane is not registered is left out with the gap after it.
class BasePersonAwareEditPane : public EditRecordPane
{
    Q_OBJECT
public:
    using EditRecordPane::EditRecordPane;
    ~BasePersonAwareEditPane() override;

    [[nodiscard]] virtual Person* personToUseForBottomBarButtons() const { return nullptr; }
    [[nodiscard]] virtual Family* familyToUseForBottomBarButtons() const { return nullptr; }

    void populateBottomButtonBar(ButtonBar* bar) override;

    // Appends `paneName` with the person (or for the family group report the family) under its key;
    // the key stays out when there is no such record.
    void openPaneForButton(const QString& paneName);

    // The buttons in bar order (those of unregistered panes left out).
    [[nodiscard]] QList<ButtonBarButton*> personAwareButtons() const;
    [[nodiscard]] static QStringList buttonPaneNames();

private:
    QList<QPointer<ButtonBarButton>> m_buttons;
};
