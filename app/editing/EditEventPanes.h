/*
 * Declares the panes that edit one dated record, and the sub-views in which its main fields are
 * entered. A pane works as a host: shared sub-views for notes, sources, media and the like ask it
 * for their object through small host interfaces, so the pane decides which object each of them
 * edits. The person and family event variants share nearly all of this and differ in their
 * description, defaults and standard-info sub-view. The standard-info classes form a separate
 * hierarchy, built on a container view and not on a pane.
 */
#pragma once

#include "editing/EditRecordPane.h"
#include "editing/EditingHosts.h"

#include "panes/BaseFunctionPaneContainerSubViewController.h"

#include "foundation/NotificationCenter.h"

#include <QPointer>
#include <QLineEdit>
#include <QComboBox>

class Event;
class Fact;
class UIBindingsController;

// The edit panes of one dated record: a person event, a family event, a person fact. One design in
// three variants; the event panes also show the place and the world history of the event's time.
class EditEventPaneBase : public EditRecordPane,
                          public NoteSubViewHost,
                          public SourceSubViewHost,
                          public MediaSubViewHost,
                          public LabelSubViewHost,
                          public ChangeDateSubViewHost
{
    Q_OBJECT
public:
    using EditRecordPane::EditRecordPane;

    // Names the one property behind the pane's changing title. A title that came to depend on
    // another property would need that key in this list too.
    [[nodiscard]] QStringList keysForObjectToObserveForDisplayNameChange() override { return {QStringLiteral("type")}; }

    // These five overrides each answer one of the host interfaces inherited above. They return
    // plain pointers, so the caller gets no ownership.
    [[nodiscard]] NoteContainer* objectForNote() const override;
    [[nodiscard]] BaseObject* objectForSource() const override;
    [[nodiscard]] MediaContainer* objectForMedia() const override;
    [[nodiscard]] BaseObject* objectForLabel() const override;
    [[nodiscard]] BaseObject* objectForChangeDate() const override;
};

// The two event variants: the place and history questions too.
class EditEventPane : public EditEventPaneBase,
                      public PlaceSubViewHost,
                      public EventPlaceSubViewHost,
                      public HistorySubViewHost
{
    Q_OBJECT
public:
    using EditEventPaneBase::EditEventPaneBase;

    // Gives the edited object as an Event, which the base cannot do because the fact pane derives
    // from it as well.
    [[nodiscard]] Event* event() const;

    [[nodiscard]] ManagedObject* objectForPlace() const override;
    [[nodiscard]] Place* realPlaceObject() const override;
    [[nodiscard]] bool shouldShowEditButtonInPlaceSubView() const override { return true; }
    [[nodiscard]] BaseObject* objectForHistory() const override;
    [[nodiscard]] QDateTime referenceStartDateForHistoryAgeCalculation() const override;
    [[nodiscard]] QDateTime referenceEndDateForHistoryAgeCalculation() const override;
    // The age column stays off even though both reference dates are supplied above.
    [[nodiscard]] bool showAgeColumnForHistory() const override { return false; }

    // Static and given the standard-info name as an argument, so both event variants can draw on
    // one set of defaults and differ only in the name they pass.
    [[nodiscard]] static QVariantMap eventPaneDefaults(const QString& standardInfo);
};

class EditPersonEventPane : public EditEventPane
{
    Q_OBJECT
public:
    explicit EditPersonEventPane(const FunctionPaneDescriptionPtr& description);

    // The title, icon and validity functions are static and work from a description, so they can
    // be called before any pane exists.
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);
    // Differs from the family variant's string, which keeps the preferences of the two apart.
    // Changing it would detach whatever was stored under the old name.
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditPersonEventPaneV4"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;
};

class EditFamilyEventPane : public EditEventPane
{
    Q_OBJECT
public:
    explicit EditFamilyEventPane(const FunctionPaneDescriptionPtr& description);

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditFamilyEventPaneV4"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;
};

class EditPersonFactPane : public EditEventPaneBase
{
    Q_OBJECT
public:
    // The fact pane derives from EditEventPaneBase directly, so it cannot serve where a place or
    // history host is expected. It also declares no preferences name of its own and takes the
    // inherited one.
    explicit EditPersonFactPane(const FunctionPaneDescriptionPtr& description);

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QVariantMap paneDefaults() const override;
};

// The standard-info sub-view of the event panes: type, date, description, agency, and for LDS kinds
// the temple and the ordinance state. It grows by the LDS options while the event is of an LDS kind.
class EditEventPane_StandardInfo : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    // Both strings have to come from the subclass: the person and family constructors accept only
    // the container view and must supply the event class and record key themselves.
    EditEventPane_StandardInfo(FunctionPaneContainerView* containerView, QString eventClass, QString recordKey);
    ~EditEventPane_StandardInfo() override;

    // Static, hence not virtual: the answer depends on the class named in the call. A subclass
    // that redeclares it is not heard through this type.
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    // Answers for an existing instance, while the subclasses offer static
    // defaultValueForKeyOfClass functions that need none.
    [[nodiscard]] QVariant defaultValueForKey(const QString& key) const override;

    void updateFrameAndResetRootNode(bool reset);
    [[nodiscard]] Event* event() const;
    // This and the other widget getters return null while no widget is assigned, and again after
    // the widget is destroyed, so callers must check.
    [[nodiscard]] QComboBox* typePopUpButton() const { return m_typePopUpButton.data(); }
    [[nodiscard]] QWidget* ldsOptionsView() const { return m_ldsOptionsView.data(); }
    [[nodiscard]] QComboBox* ldsTemplePopUp() const { return m_ldsTemplePopUp.data(); }
    [[nodiscard]] QComboBox* ldsStatusPopUp() const { return m_ldsStatusPopUp.data(); }
    [[nodiscard]] QLineEdit* dateField() const { return m_dateField.data(); }
    [[nodiscard]] bool ldsOptionsShown() const { return m_ldsShown; }
    [[nodiscard]] int frameHeight() const;

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void showValues();

    QString m_eventClass;
    QString m_recordKey;
    // QPointer does not own its target. The widgets need another owner, and a deleted one reads as
    // null here instead of dangling.
    QPointer<QComboBox> m_typePopUpButton;
    QPointer<QLineEdit> m_dateField;
    QPointer<QWidget> m_ldsOptionsView;
    QPointer<QComboBox> m_ldsTemplePopUp;
    QPointer<QComboBox> m_ldsStatusPopUp;
    QPointer<UIBindingsController> m_bindings;
    ObserverToken m_typeToken;
    ObserverToken m_ldsToken;
    // Kept apart from m_ldsOptionsView, so the shown state can be asked for even when that widget
    // is null. It starts false.
    bool m_ldsShown = false;
};

class EditPersonEventPane_StandardInfo : public EditEventPane_StandardInfo
{
    Q_OBJECT
public:
    // This subclass and its family twin add no fields and no virtual overrides. Their behaviour as
    // objects can differ only through what their constructors set up.
    explicit EditPersonEventPane_StandardInfo(FunctionPaneContainerView* containerView);
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
};

class EditFamilyEventPane_StandardInfo : public EditEventPane_StandardInfo
{
    Q_OBJECT
public:
    explicit EditFamilyEventPane_StandardInfo(FunctionPaneContainerView* containerView);
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
};

// The fact's standard info: type and value, a fixed 104 points high.
class EditPersonFactPane_StandardInfo : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    // Built on the general sub-view base and not on the event version, so a change to
    // EditEventPane_StandardInfo does not reach the fact's sub-view.
    explicit EditPersonFactPane_StandardInfo(FunctionPaneContainerView* containerView);
    ~EditPersonFactPane_StandardInfo() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] QComboBox* factTypePopupButton() const { return m_factTypePopupButton.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<QComboBox> m_factTypePopupButton;
    QPointer<UIBindingsController> m_bindings;
    ObserverToken m_typeToken;
};
