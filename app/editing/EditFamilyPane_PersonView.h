/*
 * Declares a shared form pane for one partner slot and two concrete panes that supply the slot key
 * and the wording. Code written against the base reaches those differences through virtual calls,
 * so one set of actions and refresh methods serves both slots. State falls into three lifetimes:
 * widgets watched through QPointer, menus and selection widgets held by smart pointers, and family
 * and person objects that belong to the context and are only pointed at. Observer tokens are
 * stored beside them, grouped by what they observe.
 */
#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/ButtonBarButton.h"
#include "panes/SearchableSelectionWidget.h"

#include "foundation/NotificationCenter.h"

#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

class AutoCompletitionComboBox;
class BaseMedia;
class Family;
class Person;
class PlaceSelectionWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

// One partner slot of a family ("man" or "woman"): a small form of the person in the slot, or a
// no-person text; puts a new or existing person into the slot, takes the person out, opens the
// person, and walks to the person's other partner families and parents' families through two menus,
// creating partners and parents on the way.
class EditFamilyPane_PersonView : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit EditFamilyPane_PersonView(FunctionPaneContainerView* containerView);
    // Defined out of line because QMenu is only forward declared here, and destroying a
    // unique_ptr<QMenu> needs the complete type.
    ~EditFamilyPane_PersonView() override;

    // Pure virtual, so it must not be called from this class's constructor: the subclass part does
    // not exist yet at that point.
    [[nodiscard]] virtual QString familyPersonKey() const = 0;
    [[nodiscard]] virtual QString noPersonText() const = 0;

    // Static, so it can be answered from the class without an instance; a virtual call through a
    // base pointer does not reach it.
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] QString instanceSubViewDisplayName() const override;

    void populateBottomButtonBar() override;
    [[nodiscard]] QStringList typesForRecievingDrop() const override;
    [[nodiscard]] bool validateDrop(const QMimeData* pasteboard) override;
    [[nodiscard]] bool acceptDrop(const QMimeData* pasteboard) override;

    void addPerson();
    void removePerson();
    void editPerson();
    void searchPerson();
    void searchPersonDidEnd();
    void personPictureClicked();
    void didAddMedia(const QList<BaseMedia*>& media);
    void selectBirthPlace();
    void selectDeathPlace();
    // One handler serves both places: true stands for the birth place, false for the death place.
    void placeSelectionWidgetDidCommit(bool birth);
    void addPartnerPopUp();
    void jumpToPartnerPopUp(Family* family);
    void addParentsPopUp();
    void jumpToParentsPopUp(Family* family);

    void updateTabView();
    void updatePartnerPopUp();
    void updateParentsPopUp();
    void updatePersonPicture();
    // Writes what was typed into the form fields.
    void commitFields();

    [[nodiscard]] Family* family() const;
    [[nodiscard]] Person* person() const;
    // Null until the widget has been created, and null again once Qt has deleted it, so check the
    // result before use.
    [[nodiscard]] QStackedWidget* noPersonTabView() const { return m_noPersonTabView.data(); }
    // The pane keeps ownership of the menu; callers must neither delete the pointer nor keep it
    // past the pane's life.
    [[nodiscard]] QMenu* partnerMenu() const { return m_partnerMenu.get(); }
    [[nodiscard]] QMenu* parentsMenu() const { return m_parentsMenu.get(); }
    [[nodiscard]] QPushButton* partnerPopUp() const { return m_partnerPopUp.data(); }
    [[nodiscard]] QPushButton* parentsPopUp() const { return m_parentsPopUp.data(); }
    [[nodiscard]] QToolButton* personPictureButton() const { return m_personPictureButton.data(); }
    [[nodiscard]] QLabel* personPictureCountLabel() const { return m_personPictureCountLabel.data(); }
    [[nodiscard]] QLineEdit* fieldForKey(const QString& key) const;
    [[nodiscard]] PersonSelectionWidget* personSelectionWidget() const { return m_personSelectionWidget.get(); }
    [[nodiscard]] PlaceSelectionWidget* placeSelectionWidget() const { return m_placeSelectionWidget.get(); }
    [[nodiscard]] QList<ButtonBarButton*> bottomButtons() const;

    // Replaces the add-media widget of the media part (tests); the handler calls `done` with the media
    // it added.
    using AddMediaHandler = std::function<void(QWidget* anchor, Person* person, std::function<void(const QList<BaseMedia*>&)> done)>;
    // Static, hence shared by the man and woman panes alike: a handler set in one test stays in
    // force for the next until it is replaced.
    static void setAddMediaHandler(AddMediaHandler handler);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void setSlotPerson(Person* person);
    void watchSlotPerson();
    void deferMenus();
    void showValues();
    void commitField(const QString& key);
    void updateButtons();

    // QPointer does not own its widget; it turns null when the widget is destroyed, so a late
    // callback can test it instead of touching freed memory.
    QPointer<QStackedWidget> m_noPersonTabView;
    QPointer<QLabel> m_noPersonText;
    QPointer<QToolButton> m_personPictureButton;
    QPointer<QLabel> m_personPictureCountLabel;
    // Read with value(): an unknown key then yields a null QPointer, whereas the non-const
    // operator[] would insert an empty entry.
    QHash<QString, QPointer<QLineEdit>> m_fields;
    QPointer<AutoCompletitionComboBox> m_lastNameComboBox;
    QPointer<AutoCompletitionComboBox> m_birthPlaceComboBox;
    QPointer<AutoCompletitionComboBox> m_deathPlaceComboBox;
    QPointer<QPushButton> m_partnerPopUp;
    QPointer<QPushButton> m_parentsPopUp;
    // The menus are deleted with the pane. A Qt parent that dies earlier would delete them first
    // and leave these pointers to delete them a second time.
    std::unique_ptr<QMenu> m_partnerMenu;
    std::unique_ptr<QMenu> m_parentsMenu;
    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
    QPointer<ButtonBarButton> m_searchButton;
    // Shared ownership lets another holder keep the selection widget alive after the pane drops
    // its own reference.
    std::shared_ptr<PersonSelectionWidget> m_personSelectionWidget;
    std::shared_ptr<PlaceSelectionWidget> m_placeSelectionWidget;
    // Unlike the QPointers above, these three raw pointers do not reset themselves, so they must
    // be replaced or cleared before the context deletes the object.
    Family* m_family = nullptr;               // the context owns it
    Person* m_partnerInPartnerPopUp = nullptr; // the context owns it
    Person* m_watchedPerson = nullptr;         // the context owns it
    // Separate groups let the person's observations be replaced without disturbing the family's.
    // Members are destroyed in reverse order, so the tokens go while the menus and widget pointers
    // above still exist.
    std::vector<ObserverToken> m_familyTokens;
    std::vector<ObserverToken> m_personTokens;
    ObserverToken m_partnerToken;
    ObserverToken m_saveToken;
    bool m_menusPending = false;
    bool m_picturePending = false;
};

// Inherits the base constructor and adds no state. Its own Q_OBJECT matters: without it the
// meta-object would report the base class name.
class EditFamilyPane_ManPersonView : public EditFamilyPane_PersonView
{
    Q_OBJECT
public:
    using EditFamilyPane_PersonView::EditFamilyPane_PersonView;
    // An identifier for the slot rather than display text, so it must stay untranslated; the
    // visible wording comes from the methods below.
    [[nodiscard]] QString familyPersonKey() const override { return QStringLiteral("man"); }
    [[nodiscard]] QString noPersonText() const override;
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] QString dropInformativeString() const override;
};

class EditFamilyPane_WomanPersonView : public EditFamilyPane_PersonView
{
    Q_OBJECT
public:
    using EditFamilyPane_PersonView::EditFamilyPane_PersonView;
    [[nodiscard]] QString familyPersonKey() const override { return QStringLiteral("woman"); }
    [[nodiscard]] QString noPersonText() const override;
    // Static per class, so it is chosen by the class named in the call; through a base pointer use
    // the virtual instanceSubViewDisplayName().
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] QString dropInformativeString() const override;
};
