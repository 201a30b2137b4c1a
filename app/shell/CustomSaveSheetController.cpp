/*
 * Asks for a name in a modal sheet and passes exactly one answer, save, discard or cancel, to a
 * delegate. The constructor builds the dialog and wires its buttons, so texts and icon can be set
 * before openSheetForWindow() shows it. Opening turns ownership round: until then the controller
 * deletes the dialog, afterwards the dialog deletes the controller. Each answer runs through
 * finish(), which closes the sheet before it calls the delegate. The flag m_isOpen keeps one
 * closing from being answered twice, and m_wasOpened tells the destructor who owns whom.
 */
#include "shell/CustomSaveSheetController.h"

#include "foundation/StringTables.h"
#include "panes/NibCache.h"
#include "foundation/DisplayText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

} // namespace

CustomSaveSheetController::CustomSaveSheetController(const QString& saveName)
{
    m_saveSheet = new QDialog(nullptr, Qt::Dialog);
    m_saveSheet->setObjectName(QStringLiteral("saveSheet"));
    m_saveSheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(m_saveSheet);
    layout->setContentsMargins(0, 0, 0, 0);
    if (const Nib* nib = NibCache::nibNamed(QStringLiteral("CustomSaveSheet"))) {
        // Widgets become children of the dialog through its layout and other objects through
        // setParent(), so the findChild() calls below reach them and they are deleted with the
        // dialog.
        for (QObject* object : nib->instantiateWithOwner(this)) {
            if (auto* widget = qobject_cast<QWidget*>(object))
                layout->addWidget(widget);
            else
                object->setParent(m_saveSheet);
        }
    } else {
        qWarning("Failed to load Sheet Window Nib 'CustomSaveSheet'");
    }
    m_saveName = m_saveSheet->findChild<QLineEdit*>(QStringLiteral("saveName"));
    m_saveMessageText = m_saveSheet->findChild<QLabel*>(QStringLiteral("saveMessageText"));
    m_saveInformativeText = m_saveSheet->findChild<QLabel*>(QStringLiteral("saveInformativeText"));
    m_icon = m_saveSheet->findChild<QLabel*>(QStringLiteral("icon"));
    m_saveButton = m_saveSheet->findChild<QPushButton*>(QStringLiteral("saveButton"));
    m_cancelButton = m_saveSheet->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    m_discardButton = m_saveSheet->findChild<QPushButton*>(QStringLiteral("discardButton"));
    // One missing control replaces all four pointers, so the rest of the class uses them without
    // null checks. The two labels and the icon stay optional, and their setters test for them.
    if (!m_saveName || !m_saveButton || !m_cancelButton || !m_discardButton) {
        // The form is compiled in; should it ever lack an outlet, plain controls keep the sheet usable.
        auto* fallback = new QWidget(m_saveSheet);
        auto* column = new QVBoxLayout(fallback);
        m_saveName = new QLineEdit(fallback);
        m_saveButton = new QPushButton(fallback);
        m_cancelButton = new QPushButton(fallback);
        m_discardButton = new QPushButton(fallback);
        for (QWidget* w : {static_cast<QWidget*>(m_saveName), static_cast<QWidget*>(m_saveButton),
                           static_cast<QWidget*>(m_cancelButton), static_cast<QWidget*>(m_discardButton)})
            column->addWidget(w);
        layout->addWidget(fallback);
    }
    m_saveButton->setText(text("_CustomSaveSheet_SaveButton"));
    m_cancelButton->setText(text("_CustomSaveSheet_CancelButton"));
    m_discardButton->setText(text("_CustomSaveSheet_DiscardButton"));
    // This has to follow setText(), which resets a button's shortcut to the mnemonic in its text.
    m_cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_saveButton, &QPushButton::clicked, this, &CustomSaveSheetController::saveChanges);
    connect(m_cancelButton, &QPushButton::clicked, this, &CustomSaveSheetController::cancelChanges);
    connect(m_discardButton, &QPushButton::clicked, this, &CustomSaveSheetController::discardChanges);
    connect(m_saveName, &QLineEdit::textChanged, this, &CustomSaveSheetController::controlTextDidChange);
    // Escape and the window's close button cancel.
    connect(m_saveSheet, &QDialog::rejected, this, [this] {
        if (m_isOpen)
            cancelChanges();
    });
    if (!saveName.isEmpty())
        m_saveName->setText(saveName);
    // An empty proposal triggers no textChanged, so the initial state of the Save button is set by
    // hand.
    controlTextDidChange();
}

CustomSaveSheetController::~CustomSaveSheetController()
{
    // Once opened, the sheet owns this controller and is the one being deleted.
    if (!m_wasOpened)
        delete m_saveSheet.data();
}

void CustomSaveSheetController::setMessageText(const QString& text)
{
    if (m_saveMessageText) {
        // Plain text keeps characters such as < and & in a name from being read as markup.
        m_saveMessageText->setTextFormat(Qt::PlainText);
        m_saveMessageText->setText(DisplayText::paragraph(text));
    }
}

void CustomSaveSheetController::setInformativeText(const QString& text)
{
    if (m_saveInformativeText) {
        m_saveInformativeText->setTextFormat(Qt::PlainText);
        m_saveInformativeText->setText(DisplayText::paragraph(text));
    }
}

void CustomSaveSheetController::setIcon(const QImage& icon)
{
    if (m_icon)
        m_icon->setPixmap(QPixmap::fromImage(icon));
}

void CustomSaveSheetController::setDiscardButtonHidden(bool hidden)
{
    m_discardButton->setHidden(hidden);
}

// The controller must have been created with new, because from here on the sheet deletes it as its
// child. A call while the sheet is open does nothing.
void CustomSaveSheetController::openSheetForWindow(QWidget* window)
{
    if (m_isOpen)
        return;
    m_isOpen = true;
    m_wasOpened = true;
    // The caller may pass a widget deep inside a window; the sheet is attached to the top-level
    // window around it.
    QWidget* parentWindow = window ? window->window() : nullptr;
    m_saveSheet->setParent(parentWindow, Qt::Sheet);
    setParent(m_saveSheet);
    m_saveSheet->setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once; the answer arrives later through the delegate.
    m_saveSheet->open();
    m_saveName->setFocus();
    m_saveName->selectAll();
}

void CustomSaveSheetController::waitForAnswer(CustomSaveSheetController* sheet)
{
    // The dialog can be deleted before exec() returns, and the QPointer then ends the loop. A null
    // or unopened sheet returns immediately.
    QPointer<QDialog> dialog = sheet ? sheet->saveSheet() : nullptr;
    while (dialog && dialog->isVisible())
        dialog->exec();
}

QString CustomSaveSheetController::saveName() const
{
    return m_saveName->text();
}

void CustomSaveSheetController::controlTextDidChange()
{
    m_saveButton->setEnabled(!m_saveName->text().isEmpty());
}

void CustomSaveSheetController::closeWindow()
{
    if (!m_saveSheet)
        return;
    // Remembered before the flag is cleared, so deletion is scheduled once, and only for a sheet
    // that was opened. One never opened stays with its creator.
    const bool wasOpen = m_isOpen;
    m_isOpen = false; // the rejected() of hiding must not cancel a second time
    m_saveSheet->hide();
    if (wasOpen)
        m_saveSheet->deleteLater(); // takes this controller along after the current event
}

template <class Action>
void CustomSaveSheetController::finish(Action action)
{
    if (!m_isOpen && !m_saveSheet->isVisible())
        return;
    // Deletion waits for the event loop, so the controller still exists during the delegate's call
    // and saveName() can be read there.
    closeWindow();
    if (m_delegate)
        (m_delegate->*action)();
}

void CustomSaveSheetController::saveChanges()
{
    // A disabled button sends no clicks, but this method is public and can be called directly with
    // an empty name.
    if (!m_saveButton->isEnabled())
        return;
    finish(&CustomSaveSheetDelegate::saveChanges);
}

void CustomSaveSheetController::discardChanges()
{
    finish(&CustomSaveSheetDelegate::discardChanges);
}

void CustomSaveSheetController::cancelChanges()
{
    finish(&CustomSaveSheetDelegate::cancelChanges);
}
