#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/FunctionPaneContainerView.h"

#include "foundation/NotificationCenter.h"

#include <QHash>
#include <QPointer>

#include <vector>

class AutoCompletitionComboBox;
class Person;
class QComboBox;
class QLineEdit;

// The person's own name parts, married name and gender in fixed-height fields. A field writes its
// value when editing ends (Return, Tab, focus leaving, the pane going away) and before the document
// saves, so one field change is one undo step and nothing typed is lost.
class EditPersonPane_PersonName : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit EditPersonPane_PersonName(FunctionPaneContainerView* containerView);
    ~EditPersonPane_PersonName() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    [[nodiscard]] Person* person() const;
    // The field of a person key ("firstName", "lastName", "nameMiddle", "namePrefix", "nameSuffix",
    // "marriedName").
    [[nodiscard]] QLineEdit* fieldForKey(const QString& key) const;
    [[nodiscard]] AutoCompletitionComboBox* lastNameComboBox() const { return m_lastNameComboBox.data(); }
    [[nodiscard]] AutoCompletitionComboBox* marriedNameComboBox() const { return m_marriedNameComboBox.data(); }
    [[nodiscard]] QComboBox* genderPopUpButton() const { return m_genderPopUpButton.data(); }

    // Writes every field whose text differs from the person's value.
    void commitFields();

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void commitField(const QString& key);
    void showValue(const QString& key);
    void showGender();

    QHash<QString, QPointer<QLineEdit>> m_fields;
    QPointer<AutoCompletitionComboBox> m_lastNameComboBox;
    QPointer<AutoCompletitionComboBox> m_marriedNameComboBox;
    QPointer<QComboBox> m_genderPopUpButton;
    std::vector<ObserverToken> m_tokens;
};
