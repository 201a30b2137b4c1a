/*
 * Declares the edit pane for one Source record and three of the sub-views shown in it: a form of
 * single-line fields, a plain text editor and a table of citing records. The pane implements the
 * note, media, label and change-date host interfaces, so shared sub-views can ask it which object
 * to work on without depending on Source. Each sub-view derives from a container sub-view base and
 * builds its content in buildContentViewInCode. Widgets are watched through QPointer, which turns
 * null when Qt deletes them, so they have to be tested before use.
 */
#pragma once

#include "editing/EditRecordPane.h"
#include "editing/EditingHosts.h"
#include "editing/RecordTableEditing.h"
#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBarButton.h"
#include "panes/ObjectSelectionWidget.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include <memory>

class Source;
class PreferenceSavingArrayController;

// The edit pane of one source: its standard information, its text, media, notes and labels, and the
// records that cite it.
class EditSourcePane : public EditRecordPane,
                       public NoteSubViewHost,
                       public MediaSubViewHost,
                       public LabelSubViewHost,
                       public ChangeDateSubViewHost
{
    Q_OBJECT
public:
    explicit EditSourcePane(const FunctionPaneDescriptionPtr& description);

    // Static and given only the description, so the name, the icon and the validity can be worked
    // out before a pane exists.
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);
    // Saved preferences are stored under this name, so a changed string no longer matches what was
    // saved under the old one.
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditSourcePaneV3"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;
    [[nodiscard]] QStringList keysForObjectToObserveForDisplayNameChange() override { return {QStringLiteral("title")}; }

    [[nodiscard]] Source* sourceObject() const;
    [[nodiscard]] NoteContainer* objectForNote() const override;
    [[nodiscard]] MediaContainer* objectForMedia() const override;
    [[nodiscard]] BaseObject* objectForLabel() const override;
    [[nodiscard]] BaseObject* objectForChangeDate() const override;
};

// Title, abbreviation, author, publication, agency, date, place and reference of the source.
class EditSourcePane_StandardInfo : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit EditSourcePane_StandardInfo(FunctionPaneContainerView* containerView);
    ~EditSourcePane_StandardInfo() override;

    [[nodiscard]] static QString subViewDisplayName();
    // The form reports that it can't be closed; the text and citation sub-views declare no such
    // restriction here.
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    // A static member hides the base class's version instead of overriding it, so a call made
    // through the base type would not arrive here.
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    // The field of a source attribute ("title", "author", ...).
    [[nodiscard]] QLineEdit* field(const QString& key) const;
    void commitFields();

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void showValues();
    void writeField(const QString& key);

    // Pairs of attribute key and field. A QPointer in the list may have turned null while its key
    // is still there.
    QList<QPair<QString, QPointer<QLineEdit>>> m_fields;
    // Kept as members so that the tokens outlive the method that creates them.
    std::vector<ObserverToken> m_tokens;
};

// The source's text; the frame's title counts its characters.
class EditSourcePane_Text : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit EditSourcePane_Text(FunctionPaneContainerView* containerView);
    ~EditSourcePane_Text() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    // Null as long as no editor has been assigned, and again after Qt has destroyed it.
    [[nodiscard]] QPlainTextEdit* textView() const { return m_textView.data(); }
    void commitText();

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void showText();
    void writeText();

    QPointer<QPlainTextEdit> m_textView;
    ObserverToken m_token;
};

// The records that cite the source: add one through a picker, remove citations, open a citing record.
class EditSourcePane_ObjectsWithSource : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit EditSourcePane_ObjectsWithSource(FunctionPaneContainerView* containerView);
    ~EditSourcePane_ObjectsWithSource() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void populateBottomButtonBar() override;
    [[nodiscard]] std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected) override;
    void addObject();
    void addDidCommit();
    void removeObject();
    void editObject();

    // Returning the pointer as its base type needs the full definition of EditableArrayController
    // at this point; a forward declaration would not compile.
    [[nodiscard]] PreferenceSavingArrayController* objectsWithSourceArrayController() const { return m_arrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* objectsWithSourceTableView() const { return m_tableView.data(); }
    // The sub-view stays the owner; callers get a plain pointer, null while no picker exists.
    [[nodiscard]] ObjectSelectionWidget* objectSelectionWidget() const { return m_objectSelectionWidget.get(); }
    [[nodiscard]] ButtonBarButton* addButton() const { return m_addButton.data(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    [[nodiscard]] Source* source() const;
    void updateButtons();

    EditableArrayController* m_arrayController = nullptr; // child
    QPointer<AquaSelectionContextualTableView> m_tableView;
    // A shared_ptr because the sub-view is an owner of the picker, whereas the QPointer members
    // around it only watch objects that something else deletes.
    std::shared_ptr<ObjectSelectionWidget> m_objectSelectionWidget;
    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
};
