#pragma once

#include <QDialog>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// Told which button closed the save-name sheet. Each operation answers whether this delegate handles
// it; the base answers no.
class CustomSaveSheetDelegate
{
public:
    virtual ~CustomSaveSheetDelegate() = default;
    // Read the name with saveName() here.
    virtual bool saveChanges() { return false; }
    virtual bool discardChanges() { return false; }
    virtual bool cancelChanges() { return false; }
};

// Asks for the name a chart or report is saved under, or whether to save, discard or cancel when an
// editor closes with changes. Save is enabled while the name has at least one character.
//
// Once opened the controller belongs to its sheet and is deleted after a button closed it; one never
// opened belongs to its creator.
class CustomSaveSheetController : public QObject
{
    Q_OBJECT
public:
    // Loads the form "CustomSaveSheet"; a non-empty proposal fills the name field.
    explicit CustomSaveSheetController(const QString& saveName = {});
    ~CustomSaveSheetController() override;

    // Not owned; must outlive the sheet or be cleared.
    void setDelegate(CustomSaveSheetDelegate* delegate) { m_delegate = delegate; }
    void setMessageText(const QString& text);
    void setInformativeText(const QString& text);
    void setIcon(const QImage& icon);
    void setDiscardButtonHidden(bool hidden);

    void openSheetForWindow(QWidget* window);
    // Returns once the open sheet has been answered (for callers that must have the answer now, such
    // as a document that is closing). The controller may be gone afterwards.
    static void waitForAnswer(CustomSaveSheetController* sheet);
    [[nodiscard]] QString saveName() const;

    // The buttons' actions.
    void saveChanges();
    void discardChanges();
    void cancelChanges();
    void controlTextDidChange();
    void closeWindow();

    [[nodiscard]] QDialog* saveSheet() const { return m_saveSheet.data(); }
    [[nodiscard]] QPushButton* saveButton() const { return m_saveButton; }
    [[nodiscard]] QPushButton* discardButton() const { return m_discardButton; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancelButton; }
    [[nodiscard]] QLineEdit* saveNameField() const { return m_saveName; }

private:
    template <class Action>
    void finish(Action action);

    QPointer<QDialog> m_saveSheet;
    QLineEdit* m_saveName = nullptr;
    QLabel* m_saveMessageText = nullptr;
    QLabel* m_saveInformativeText = nullptr;
    QLabel* m_icon = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_discardButton = nullptr;
    CustomSaveSheetDelegate* m_delegate = nullptr;
    bool m_isOpen = false;
    bool m_wasOpened = false;
};
