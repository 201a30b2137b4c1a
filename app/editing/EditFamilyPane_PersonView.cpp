/*
 * Shows and edits the person in one of a family's two parent slots; the subclass says which
 * through familyPersonKey. Typed text goes from the fields through PendingEdits to commitField and
 * on to the person, and changes to the person come back through observers to showValues. The
 * family is read once when the content is built, while the person is looked up in it on each use,
 * so the form follows whoever holds the slot. An empty slot swaps the form for a hint. Typed text
 * is committed before a save, before the person leaves the slot, before the person's own pane
 * opens and before the view is removed.
 */
#include "editing/EditFamilyPane_PersonView.h"

#include "panes/PendingEdits.h"

#include "editing/EditingSupport.h"
#include "editing/PlaceSelectionWidget.h"

#include "media/AddMediaController.h"

#include "panes/AppImages.h"
#include "panes/AutoCompletition.h"
#include "panes/ButtonBar.h"
#include "panes/GeometryText.h"
#include "panes/PathPaneContainerController.h"

#include "foundation/Error.h"
#include "foundation/Format.h"
#include "model/BaseMedia.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/MediaPicture.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cfloat>

namespace {

// Serves as both the minimum and the maximum height, so the view can grow in width alone.
constexpr int kHeight = 294;

// One handler shared by the views of both slots, created at first use. It is returned by reference
// so that setAddMediaHandler can replace it.
EditFamilyPane_PersonView::AddMediaHandler& addMediaHandler()
{
    static EditFamilyPane_PersonView::AddMediaHandler handler;
    return handler;
}

// A null image becomes an empty icon instead of being scaled. Others are fitted into 16 by 16 with
// their proportions kept.
QIcon smallIcon(const QImage& image)
{
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// The key does several jobs: it is the line edit's object name, its index in m_fields, and what
// readField and writeField branch on.
struct FormField
{
    const char* key;
    const char* labelKey;
};

// The order here is the order of the form's rows. A new row also needs a branch in readField and
// in writeField; without them it would show nothing and drop what is typed.
const FormField kFormFields[] = {
    {"firstName", "_EditPersonPane_PersonName_FirstNameLabel"},
    {"lastName", "_EditPersonPane_PersonName_LastNameLabel"},
    {"birthDate", "_EditFamilyPane_PersonView_BirthDateLabel"},
    {"birthPlace", "_EditFamilyPane_PersonView_BirthPlaceLabel"},
    {"deathDate", "_EditFamilyPane_PersonView_DeathDateLabel"},
    {"deathPlace", "_EditFamilyPane_PersonView_DeathPlaceLabel"},
};

// The person must not be null; callers test that first. An unknown key reads as an empty string.
QString readField(const Person* person, const QString& key)
{
    if (key == QLatin1String("firstName"))
        return person->firstName();
    if (key == QLatin1String("lastName"))
        return person->lastName();
    if (key == QLatin1String("birthDate"))
        return person->birthDate();
    if (key == QLatin1String("deathDate"))
        return person->deathDate();
    // The whole place, as the event panes and the lists show it.
    if (key == QLatin1String("birthPlace"))
        return person->birthLocation();
    if (key == QLatin1String("deathPlace"))
        return person->deathLocation();
    return {};
}

// Counterpart of readField and must cover the same keys, since commitField compares with one and
// stores with the other. An unknown key writes nothing.
void writeField(Person* person, const QString& key, const QString& value)
{
    if (key == QLatin1String("firstName"))
        person->setFirstName(value);
    else if (key == QLatin1String("lastName"))
        person->setLastName(value);
    else if (key == QLatin1String("birthDate"))
        person->setBirthDate(value);
    else if (key == QLatin1String("deathDate"))
        person->setDeathDate(value);
    else if (key == QLatin1String("birthPlace"))
        person->setBirthLocation(value);
    else if (key == QLatin1String("deathPlace"))
        person->setDeathLocation(value);
}

} // namespace

EditFamilyPane_PersonView::EditFamilyPane_PersonView(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

// Both floating widgets hold commit actions with a bare pointer to this view, so they are closed
// before it goes.
EditFamilyPane_PersonView::~EditFamilyPane_PersonView()
{
    if (m_personSelectionWidget)
        m_personSelectionWidget->close();
    if (m_placeSelectionWidget)
        m_placeSelectionWidget->close();
}

// Replaces the handler for both slots at once. With an empty handler, personPictureClicked goes
// back to its own AddMediaController.
void EditFamilyPane_PersonView::setAddMediaHandler(AddMediaHandler handler)
{
    addMediaHandler() = std::move(handler);
}

QVariant EditFamilyPane_PersonView::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(280, kHeight));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), kHeight));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QString EditFamilyPane_PersonView::instanceSubViewDisplayName() const
{
    // The title follows the gender of the person shown, not the slot.
    if (Person* p = person())
        return EditingSupport::appString(p->isFemale() ? QStringLiteral("_EditFamilyPane_WomanPersonViewSubViewName")
                                                       : QStringLiteral("_EditFamilyPane_ManPersonViewSubViewName"));
    return BaseFunctionPaneContainerSubViewController::instanceSubViewDisplayName();
}

// m_family is a plain pointer stored at build time and the record can be deleted later, so its
// state is tested on each call.
Family* EditFamilyPane_PersonView::family() const
{
    return EditingSupport::isLiveRecord(m_family) ? m_family : nullptr;
}

// A slot key other than "man" reads the woman's slot. Null covers a missing family, an empty slot
// and a deleted person alike, and the rest of the view treats these the same way.
Person* EditFamilyPane_PersonView::person() const
{
    Family* f = family();
    if (!f)
        return nullptr;
    Person* p = familyPersonKey() == QLatin1String("man") ? f->man() : f->woman();
    return EditingSupport::isLiveRecord(p) ? p : nullptr;
}

// Null for an unknown key, before the form is built, and after the field has been destroyed.
QLineEdit* EditFamilyPane_PersonView::fieldForKey(const QString& key) const
{
    return m_fields.value(key).data();
}

QWidget* EditFamilyPane_PersonView::buildContentViewInCode()
{
    // Set before anything else, because person(), the observers and the menus below depend on it.
    m_family = EditingSupport::recordOfDescription<Family>(functionPaneDescription().get(), QStringLiteral("familyObject"));
    ManagedObjectContext* context = managedObjectContext();

    m_noPersonTabView = new QStackedWidget;
    m_noPersonTabView->setObjectName(QStringLiteral("noPersonTabView"));

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(8, 6, 8, 6);
    auto* top = new QHBoxLayout;
    column->addLayout(top);
    auto* pictureColumn = new QVBoxLayout;
    m_personPictureButton = new QToolButton;
    m_personPictureButton->setObjectName(QStringLiteral("personPictureButton"));
    m_personPictureButton->setIconSize(QSize(96, 96));
    m_personPictureButton->setFixedSize(104, 104);
    m_personPictureButton->setAutoRaise(true);
    connect(m_personPictureButton, &QToolButton::clicked, this, [this] { personPictureClicked(); });
    m_personPictureCountLabel = new QLabel;
    m_personPictureCountLabel->setObjectName(QStringLiteral("personPictureCountLabel"));
    m_personPictureCountLabel->setTextFormat(Qt::PlainText);
    m_personPictureCountLabel->setAlignment(Qt::AlignHCenter);
    pictureColumn->addWidget(m_personPictureButton);
    pictureColumn->addWidget(m_personPictureCountLabel);
    pictureColumn->addStretch(1);
    top->addLayout(pictureColumn);

    auto* fields = new QFormLayout;
    fields->setVerticalSpacing(3);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    top->addLayout(fields, 1);
    // Builds one row per entry of kFormFields. Plain fields and combo boxes both end up as a line
    // edit in m_fields, so reading, writing and tracking need not tell them apart.
    for (const FormField& f : kFormFields) {
        const QString key = QString::fromLatin1(f.key);
        QWidget* widget = nullptr;
        QLineEdit* line = nullptr;
        if (key == QLatin1String("lastName") || key == QLatin1String("birthPlace") || key == QLatin1String("deathPlace")) {
            auto* box = new AutoCompletitionComboBox;
            const bool last = key == QLatin1String("lastName");
            // Last names are completed from the lastName of persons, and both places from the
            // locationString of places.
            box->setName(last ? QStringLiteral("Person") : QStringLiteral("Place"),
                         last ? QStringLiteral("lastName") : QStringLiteral("locationString"), context, false);
            if (last)
                m_lastNameComboBox = box;
            else if (key == QLatin1String("birthPlace"))
                m_birthPlaceComboBox = box;
            else
                m_deathPlaceComboBox = box;
            // Here the widget placed in the row and the line edit that holds the text differ. It
            // is the inner line edit that is registered and tracked.
            line = box->lineEdit();
            widget = box;
            if (!last) {
                // The button beside the field picks an existing place.
                auto* row = new QWidget;
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(2);
                h->addWidget(box, 1);
                auto* pick = new QToolButton;
                // Gives "birthPlaceButton" and "deathPlaceButton", the names by which
                // selectBirthPlace and selectDeathPlace find their anchor. Renaming one side would
                // send the picker to the content view instead.
                pick->setObjectName(key + QStringLiteral("Button"));
                pick->setIcon(AppImages::iconNamed(QStringLiteral("SearchCellIcon.png")));
                pick->setToolTip(EditingSupport::appString(QStringLiteral("_EditFamilyPane_PersonView_SelectPlaceToolTip")));
                const bool birth = key == QLatin1String("birthPlace");
                connect(pick, &QToolButton::clicked, this, [this, birth] { birth ? selectBirthPlace() : selectDeathPlace(); });
                h->addWidget(pick);
                // The form row now holds the box and its button together, in place of the box
                // alone.
                widget = row;
            }
        } else {
            line = new QLineEdit;
            widget = line;
        }
        line->setObjectName(key);
        m_fields.insert(key, line);
        fields->addRow(EditingSupport::appString(QString::fromLatin1(f.labelKey)), widget);
        // Registers a way to store the typed text and one to show the record's values again. The
        // key is copied into the callback, which runs long after this loop has ended.
        PendingEdits::shared().track(line, context, [this, key] { commitField(key); }, [this] { showValues(); });
    }

    auto* menus = new QHBoxLayout;
    column->addLayout(menus);
    m_partnerPopUp = new QPushButton;
    m_partnerPopUp->setObjectName(QStringLiteral("partnerPopUp"));
    m_parentsPopUp = new QPushButton;
    m_parentsPopUp->setObjectName(QStringLiteral("parentsPopUp"));
    menus->addWidget(m_partnerPopUp);
    menus->addWidget(m_parentsPopUp);
    column->addStretch(1);

    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    m_noPersonText = new QLabel(noPersonText());
    m_noPersonText->setObjectName(QStringLiteral("noPersonText"));
    m_noPersonText->setTextFormat(Qt::PlainText);
    m_noPersonText->setAlignment(Qt::AlignCenter);
    m_noPersonText->setWordWrap(true);
    emptyLayout->addWidget(m_noPersonText);

    // The order fixes the page numbers updateTabView uses: 0 for the form, 1 for the hint.
    m_noPersonTabView->addWidget(form);
    m_noPersonTabView->addWidget(empty);

    if (m_family) {
        // Both slots are observed although one is shown, since the partner menu also depends on
        // who is in the other. The new person is shown first, then watched in place of the former
        // one, and the menus follow later.
        auto slotChanged = [this](ManagedObject*, const QString&) {
            updateTabView();
            watchSlotPerson();
            deferMenus();
        };
        m_familyTokens.push_back(m_family->observeValueForKey(QStringLiteral("man"), slotChanged));
        m_familyTokens.push_back(m_family->observeValueForKey(QStringLiteral("woman"), slotChanged));
    }
    // Text still being typed has not reached the person yet. Committing it just before the save
    // makes it part of what is saved.
    if (context)
        m_saveToken = NotificationCenter::defaultCenter().addObserver(ManagedObjectContext::WillSaveNotification, context,
                                                                      [this](const Notification&) { commitFields(); });
    // First filling, done directly rather than through the deferred updates, so the view is
    // complete when it is returned.
    watchSlotPerson();
    updateTabView();
    updatePartnerPopUp();
    updateParentsPopUp();
    updatePersonPicture();
    return m_noPersonTabView;
}

// Moves the observers to the person now in the slot. It may be called after any slot change: if
// the person is the same and already watched, nothing is done.
void EditFamilyPane_PersonView::watchSlotPerson()
{
    Person* p = person();
    if (p == m_watchedPerson && !m_personTokens.empty())
        return;
    // Dropping the tokens ends the observation of the former person, whose later changes must not
    // touch this form. For an empty slot it stops here, with no person watched.
    m_personTokens.clear();
    m_watchedPerson = p;
    if (!p)
        return;
    auto fieldsChanged = [this](ManagedObject*, const QString&) { showValues(); };
    // The first six are the form's fields. isFemale has no field, but showValues also renews the
    // title, which depends on it.
    for (const char* key : {"firstName", "lastName", "birthDate", "deathDate", "birthPlace", "deathPlace", "isFemale"})
        m_personTokens.push_back(p->observeValueForKey(QString::fromLatin1(key), fieldsChanged));
    // This and childRelations below concern the families the person is a child of, which the
    // parents menu lists.
    m_personTokens.push_back(p->observeValueForKey(QStringLiteral("familiesWithPersonAsChild"),
                                                   [this](ManagedObject*, const QString&) { deferMenus(); }));
    m_personTokens.push_back(p->observeValueForKey(QStringLiteral("childRelations"),
                                                   [this](ManagedObject*, const QString&) { deferMenus(); }));
    // Several media changes in a row lead to one picture update: if five relations change before
    // the event loop runs again, the first sets the flag and starts the timer, and the other four
    // return at once.
    m_personTokens.push_back(p->observeValueForKey(QStringLiteral("mediaRelations"), [this](ManagedObject*, const QString&) {
        if (m_picturePending)
            return;
        m_picturePending = true;
        QTimer::singleShot(0, this, [this] {
            m_picturePending = false;
            updatePersonPicture();
        });
    }));
}

// Gathers several changes into one rebuild. The delay also protects a running menu action:
// addPartnerPopUp changes a slot from within the partner menu, and rebuilding at once would delete
// that menu and its action while the action is still being handled.
void EditFamilyPane_PersonView::deferMenus()
{
    if (m_menusPending)
        return;
    m_menusPending = true;
    // Once the change is complete; nothing happens once the view is gone.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change arriving during it can schedule another one.
        m_menusPending = false;
        updatePartnerPopUp();
        updateParentsPopUp();
    });
}

// Copies the person's values into the fields, or empties them when the slot has no person.
void EditFamilyPane_PersonView::showValues()
{
    Person* p = person();
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) {
        QLineEdit* field = it.value();
        if (!field)
            continue;
        const QString value = p ? readField(p, it.key()) : QString();
        // Unchanged text is left alone because setText would move the cursor and drop the
        // selection, which disturbs someone typing in that field.
        if (AutoCompletitionComboBox::valueOfField(field) != value)
            field->setText(value);
        // The field now equals the record, so there is nothing left in it to commit.
        PendingEdits::shared().setClean(field);
    }
    // This method also runs while the content is still being built, hence the test.
    if (view())
        setNumberOfItemsForDisplayName(numberOfItemsForDisplayName()); // the title follows the gender
}

// Stores one field if its text differs from the person's value, so merely passing through a field
// does not change the record. Without a person in the slot, nothing is written.
void EditFamilyPane_PersonView::commitField(const QString& key)
{
    Person* p = person();
    QLineEdit* field = fieldForKey(key);
    const QString text = AutoCompletitionComboBox::valueOfField(field);
    if (p && field && text != readField(p, key)) {
        writeField(p, key, text);
        // A typed place may have found an existing one: show it whole.
        if (key == QLatin1String("birthPlace") || key == QLatin1String("deathPlace"))
            showValues();
    }
}

// Goes through the tracker rather than calling commitField directly, so that PendingEdits keeps
// its record of which fields still hold unsaved text. Fields that do not exist are skipped.
void EditFamilyPane_PersonView::commitFields()
{
    for (const FormField& f : kFormFields)
        if (QLineEdit* field = fieldForKey(QString::fromLatin1(f.key)))
            PendingEdits::shared().commit(field);
}

// Brings the whole view in line with the slot: page, first focus, field values and buttons. Called
// after each change of the slot's person.
void EditFamilyPane_PersonView::updateTabView()
{
    Person* p = person();
    if (m_noPersonTabView)
        m_noPersonTabView->setCurrentIndex(p ? 0 : 1);
    // The hint page has no field to type in, so the keyboard has no starting point there.
    setFirstKeyView(p ? fieldForKey(QStringLiteral("firstName")) : nullptr);
    showValues();
    updateButtons();
}

// The buttons form two opposite pairs: an empty slot offers add and search, a filled one remove
// and edit. They are null until the button bar is populated.
void EditFamilyPane_PersonView::updateButtons()
{
    const bool filled = person() != nullptr;
    if (m_addButton)
        m_addButton->setEnabled(!filled);
    if (m_searchButton)
        m_searchButton->setEnabled(!filled);
    if (m_removeButton)
        m_removeButton->setEnabled(filled);
    if (m_editButton)
        m_editButton->setEnabled(filled);
}

// Rebuilds the menu from nothing: a headline, one entry per family of the person that has a
// partner, and an entry for adding one.
void EditFamilyPane_PersonView::updatePartnerPopUp()
{
    // The partner watched so far may no longer be the one in this family, so the observation
    // starts anew in the loop below.
    m_partnerToken.reset();
    m_partnerInPartnerPopUp = nullptr;
    m_partnerMenu = std::make_unique<QMenu>();
    Person* p = person();
    // Detaches the button from the former menu. With an empty slot it stays blank and disabled, as
    // the method returns next.
    if (m_partnerPopUp) {
        m_partnerPopUp->setMenu(nullptr);
        m_partnerPopUp->setText(QString());
        m_partnerPopUp->setEnabled(p != nullptr);
    }
    if (!p)
        return;
    // Added first to stand at the top, but titled after the loop, when the count is known. It is
    // disabled because it is a heading, not a command.
    QAction* headline = m_partnerMenu->addAction(AppImages::iconNamed(QStringLiteral("SmallMarriageIcon.png")), QString());
    headline->setEnabled(false);
    int count = 0;
    Family* own = family();
    for (Family* f : p->familiesWithPersonAsParent()) {
        // Families without a partner get no entry and are not counted. A person with three
        // families, one of them without a partner, gives a headline ending in "(2)".
        Person* partner = f->partnerForPerson(p);
        if (!partner)
            continue;
        ++count;
        QAction* entry = m_partnerMenu->addAction(smallIcon(partner->genderIcon()), EditingSupport::menuTitle(partner->fullNameWithKekule()));
        entry->setData(f->variant());
        // The family shown here is ticked and has no jump, since it is already open. Its partner's
        // name is observed so that the entry follows a renaming.
        if (f == own) {
            entry->setCheckable(true);
            entry->setChecked(true);
            m_partnerInPartnerPopUp = partner;
            m_partnerToken = partner->observeValueForKey(QStringLiteral("fullNameWithKekule"),
                                                         [this](ManagedObject*, const QString&) { deferMenus(); });
        } else {
            QPointer<EditFamilyPane_PersonView> self(this);
            // The family is captured as a plain pointer and may be deleted before the entry is
            // chosen; jumpToPartnerPopUp tests that before using it.
            connect(entry, &QAction::triggered, this, [self, f] {
                if (self)
                    self->jumpToPartnerPopUp(f);
            });
        }
    }
    const QString headlineText = Format::stringWithFormat(QStringLiteral("%@ (%d)"),
                                                          EditingSupport::appString(QStringLiteral("_EditFamilyPane_PersonView_PartnerPopUpHeadline")), count);
    headline->setText(EditingSupport::menuTitle(headlineText));
    if (count > 0)
        m_partnerMenu->addSeparator();
    // The wording differs between a first partner and a further one; the action behind it is the
    // same.
    QAction* add = m_partnerMenu->addAction(AppImages::iconNamed(QStringLiteral("SmallMenuPlusSign.png")),
                                            EditingSupport::appString(count > 0 ? QStringLiteral("_EditFamilyPane_PersonView_AddPartnerPopUp")
                                                                                : QStringLiteral("_EditFamilyPane_PersonView_NewPartnerPopUp")));
    add->setObjectName(QStringLiteral("addPartner"));
    connect(add, &QAction::triggered, this, [this] { addPartnerPopUp(); });
    if (m_partnerPopUp) {
        m_partnerPopUp->setText(headlineText);
        // QPushButton does not take ownership of its menu. It remains with m_partnerMenu, which
        // must therefore live as long as the button shows it.
        m_partnerPopUp->setMenu(m_partnerMenu.get());
    }
}

// Built like the partner menu, but each family the person is a child of gets an entry, so the
// list's size is the count. None is ticked, and each entry opens its family.
void EditFamilyPane_PersonView::updateParentsPopUp()
{
    m_parentsMenu = std::make_unique<QMenu>();
    Person* p = person();
    if (m_parentsPopUp) {
        m_parentsPopUp->setMenu(nullptr);
        m_parentsPopUp->setText(QString());
        m_parentsPopUp->setEnabled(p != nullptr);
    }
    if (!p)
        return;
    const QIcon parentsIcon = AppImages::iconNamed(QStringLiteral("SmallParentsIcon.png"));
    QAction* headline = m_parentsMenu->addAction(parentsIcon, QString());
    headline->setEnabled(false);
    const QList<Family*> families = p->familiesWithPersonAsChild();
    for (Family* f : families) {
        QAction* entry = m_parentsMenu->addAction(parentsIcon, EditingSupport::menuTitle(f->objectDescription()));
        entry->setData(f->variant());
        QPointer<EditFamilyPane_PersonView> self(this);
        connect(entry, &QAction::triggered, this, [self, f] {
            if (self)
                self->jumpToParentsPopUp(f);
        });
    }
    // The size is cast because %d takes an int and a Qt 6 list size is wider.
    const QString headlineText = Format::stringWithFormat(QStringLiteral("%@ (%d)"),
                                                          EditingSupport::appString(QStringLiteral("_EditFamilyPane_PersonView_ParentsPopUpHeadline")),
                                                          int(families.size()));
    headline->setText(EditingSupport::menuTitle(headlineText));
    if (!families.isEmpty())
        m_parentsMenu->addSeparator();
    QAction* add = m_parentsMenu->addAction(AppImages::iconNamed(QStringLiteral("SmallMenuPlusSign.png")),
                                            EditingSupport::appString(families.isEmpty() ? QStringLiteral("_EditFamilyPane_PersonView_NewParentsPopUp")
                                                                                         : QStringLiteral("_EditFamilyPane_PersonView_AddParentsPopUp")));
    add->setObjectName(QStringLiteral("addParents"));
    connect(add, &QAction::triggered, this, [this] { addParentsPopUp(); });
    if (m_parentsPopUp) {
        m_parentsPopUp->setText(headlineText);
        m_parentsPopUp->setMenu(m_parentsMenu.get());
    }
}

// Updates the picture button and the count below it. With an empty slot the count is taken as 0,
// which gives the placeholder picture, the "none" text and a disabled button.
void EditFamilyPane_PersonView::updatePersonPicture()
{
    Person* p = person();
    const qint64 n = p ? p->mediaCountOfClass(QStringLiteral("MediaPicture")) : 0;
    if (m_personPictureButton) {
        // Uses the same distinction as personPictureClicked: with no picture a click adds one,
        // otherwise it opens the best one.
        m_personPictureButton->setToolTip(EditingSupport::appString(n == 0 ? QStringLiteral("_EditFamilyPane_PersonView_PictureButtonToolTipAddPicture")
                                                                           : QStringLiteral("_EditFamilyPane_PersonView_PictureButtonToolTipShowPicture")));
        // Asks for up to 128 pixels although the button shows 96, so the icon is scaled down
        // rather than up.
        QImage picture = p && n > 0 ? p->bestThumbnailImageWithSize(QSizeF(128, 128)) : QImage();
        // Covers a person without pictures as well as one whose thumbnail could not be supplied.
        if (picture.isNull())
            picture = Person::noPicturePresentPicture();
        m_personPictureButton->setIcon(picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture)));
        m_personPictureButton->setEnabled(p != nullptr);
    }
    if (m_personPictureCountLabel) {
        QString text;
        // None and one have texts of their own; from two on, the number is put into a format text,
        // so 5 pictures fill in 5.
        if (n == 0)
            text = EditingSupport::appString(QStringLiteral("_EditFamilyPane_PersonView_PictureCountNone"));
        else if (n == 1)
            text = EditingSupport::appString(QStringLiteral("_EditFamilyPane_PersonView_PictureCountOne"));
        else
            text = Format::stringWithFormat(EditingSupport::appString(QStringLiteral("_EditFamilyPane_PersonView_PictureCountCount")), n);
        m_personPictureCountLabel->setText(text);
    }
}

void EditFamilyPane_PersonView::populateBottomButtonBar()
{
    BaseFunctionPaneContainerSubViewController::populateBottomButtonBar();
    ButtonBar* bar = bottomButtonBar();
    m_addButton = EditingSupport::addBarButton(bar, QStringLiteral("AddButton.png"), QStringLiteral("_EditFamilyPane_PersonView_AddButtonToolTip"),
                                               [this] { addPerson(); }, false);
    m_removeButton = EditingSupport::addBarButton(bar, QStringLiteral("RemoveButton.png"),
                                                  QStringLiteral("_EditFamilyPane_PersonView_RemoveButtonToolTip"), [this] { removePerson(); }, false);
    m_editButton = EditingSupport::addBarButton(bar, QStringLiteral("EditButton.png"), QStringLiteral("_EditFamilyPane_PersonView_EditButtonToolTip"),
                                                [this] { editPerson(); }, true);
    m_searchButton = EditingSupport::addBarButton(bar, QStringLiteral("SearchButton.png"),
                                                  QStringLiteral("_EditFamilyPane_PersonView_SearchButtonToolTip"), [this] { searchPerson(); }, false);
    // updateTabView may have run before the buttons existed, so their state is set once more here.
    updateButtons();
}

// Entries are null until populateBottomButtonBar has run.
QList<ButtonBarButton*> EditFamilyPane_PersonView::bottomButtons() const
{
    return {m_addButton.data(), m_removeButton.data(), m_editButton.data(), m_searchButton.data()};
}

// Null empties the slot. The change is noticed by the slot observers set up in
// buildContentViewInCode, which renew the form, the watched person and the menus.
void EditFamilyPane_PersonView::setSlotPerson(Person* p)
{
    Family* f = family();
    if (!f)
        return;
    f->setToOne(p, familyPersonKey());
}

// Fills an empty slot with a new person; a filled slot is left as it is, because adding must not
// push someone out of the family.
void EditFamilyPane_PersonView::addPerson()
{
    Family* f = family();
    ManagedObjectContext* context = managedObjectContext();
    if (!f || !context || person())
        return;
    auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
    if (!p)
        return;
    // The slot says the sex: a husband added here is male, not unknown.
    const bool woman = familyPersonKey() == QLatin1String("woman");
    p->setIsFemale(woman ? 1 : 0);
    // The children carry their father's surname; a wife keeps her own (maiden) name, unknown yet.
    if (!woman)
        for (ChildRelation* r : f->childRelations())
            if (Person* child = r->child(); child && !child->lastName().isEmpty()) {
                // The first child with a surname decides: for children named "", "A" and "B" the
                // new father gets "A".
                p->setLastName(child->lastName());
                break;
            }
    // Done after the sex and surname are set, so the form, title and menus show them at once.
    setSlotPerson(p);
    // Brings the form page to the front, which the focus set below needs.
    updateTabView();
    // Typing goes to the new person's form.
    if (QLineEdit* first = fieldForKey(QStringLiteral("firstName")))
        first->setFocus(Qt::OtherFocusReason);
}

void EditFamilyPane_PersonView::removePerson()
{
    Family* f = family();
    Person* p = person();
    ManagedObjectContext* context = managedObjectContext();
    if (!f || !p || !context)
        return;
    // Must come before the slot is emptied: commitField writes to the person in the slot and would
    // find none afterwards. It also lets the isEmpty test below see what was just typed.
    commitFields();
    // Has to precede the test below. While the person is still in this slot, this family would
    // count among the person's families, and a placeholder would not be removed.
    setSlotPerson(nullptr);
    // Only a person with nothing of their own and in no other family goes: a nameless placeholder
    // may still link two generations.
    if (p->isEmpty() && p->familiesWithPerson().isEmpty())
        ContextPersons::removePerson(context, p);
    updateTabView();
}

// Commits first, so that the person's own pane starts with what was typed here.
void EditFamilyPane_PersonView::editPerson()
{
    Person* p = person();
    if (!p)
        return;
    commitFields();
    auto description = FunctionPaneDescription::create(QStringLiteral("EditPersonPane"), managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), p->variant());
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

void EditFamilyPane_PersonView::searchPerson()
{
    Family* f = family();
    if (!f || !managedObjectContext())
        return;
    // Created at the first search and kept for later ones. The list of persons to leave out is set
    // on each call, as the members may have changed.
    if (!m_personSelectionWidget) {
        m_personSelectionWidget = std::make_shared<PersonSelectionWidget>(managedObjectContext());
        m_personSelectionWidget->setCommitTarget(this);
        m_personSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { searchPersonDidEnd(); });
    }
    QVariantList members;
    for (Person* p : f->allPersonsInFamily())
        members.append(p->variant());
    m_personSelectionWidget->setFilteredPersons(members);
    QWidget* anchor = m_searchButton ? static_cast<QWidget*>(m_searchButton) : contentView();
    m_personSelectionWidget->showAttachedToView(anchor, QSizeF(400, 300), 0);
}

// Membership is tested again because the family may have changed while the picker was open.
// Without a choice the slot stays as it is.
void EditFamilyPane_PersonView::searchPersonDidEnd()
{
    auto* chosen = m_personSelectionWidget ? dynamic_cast<Person*>(m_personSelectionWidget->selectedPerson()) : nullptr;
    Family* f = family();
    if (!chosen || !f || !EditingSupport::isLiveRecord(chosen) || f->allPersonsInFamily().contains(chosen))
        return;
    setSlotPerson(chosen);
    updateTabView();
}

QStringList EditFamilyPane_PersonView::typesForRecievingDrop() const
{
    return {EditingSupport::PersonURIsType};
}

// The declared type is the sole condition; which persons can be used is decided in acceptDrop.
bool EditFamilyPane_PersonView::validateDrop(const QMimeData* pasteboard)
{
    (void)pasteboard;
    return true;
}

// A drop also works on a filled slot, whose person is then replaced. The result is true even when
// there is no family or nobody could be used.
bool EditFamilyPane_PersonView::acceptDrop(const QMimeData* pasteboard)
{
    Family* f = family();
    if (!f)
        return true;
    for (Person* p : EditingSupport::personsFromPersonURIs(pasteboard, managedObjectContext())) {
        // Persons already in the family stay where they are (as the picker leaves them out).
        if (f->allPersonsInFamily().contains(p))
            continue;
        setSlotPerson(p);
    }
    updateTabView();
    return true;
}

// Without pictures the click starts adding media; with pictures it opens the best one for editing.
void EditFamilyPane_PersonView::personPictureClicked()
{
    Person* p = person();
    if (!p)
        return;
    if (p->mediaCountOfClass(QStringLiteral("MediaPicture")) == 0) {
        // Media arrive later, perhaps after this view is gone, so the callback holds a guarded
        // pointer.
        QPointer<EditFamilyPane_PersonView> self(this);
        auto done = [self](const QList<BaseMedia*>& media) {
            if (self)
                self->didAddMedia(media);
        };
        // An installed handler takes over completely: it gets the button, the person and the
        // callback, and no controller is created.
        if (addMediaHandler()) {
            addMediaHandler()(m_personPictureButton, p, done);
            return;
        }
        // The add-media widget for the person now in the slot (one controller per person).
        AddMediaController* controller = nullptr;
        // Controllers are created with this view as parent, so its direct children are the list of
        // those made so far. If the slot goes from one person to another and back, the first one's
        // controller is found again.
        for (AddMediaController* c : findChildren<AddMediaController*>(QString(), Qt::FindDirectChildrenOnly))
            if (c->mediaContainer() == p)
                controller = c;
        if (!controller) {
            QWidget* window = contentView() ? contentView()->window() : nullptr;
            controller = new AddMediaController(p, window, managedObjectContext(), m_personPictureButton, this);
            controller->setDelegate(done);
        }
        controller->open();
        return;
    }
    MediaPicture* picture = p->findBestMediaPictureRepresentation();
    // Empty when there is no pane for the picture; the click then has no effect.
    FunctionPaneDescriptionPtr description = EditingSupport::editDescriptionForObject(picture);
    if (!description)
        return;
    // Tells the opened pane from which person the picture was reached.
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), p->variant());
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

// Pictures simply appear in this view. The first added medium of another kind is opened in its own
// pane, and the rest are left: a picture followed by two other media opens the first of those two.
void EditFamilyPane_PersonView::didAddMedia(const QList<BaseMedia*>& media)
{
    Person* p = person();
    updatePersonPicture();
    for (BaseMedia* m : media) {
        if (!m || dynamic_cast<MediaPicture*>(m))
            continue;
        FunctionPaneDescriptionPtr description = EditingSupport::editDescriptionForObject(m);
        if (!description)
            return;
        if (p)
            description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), p->variant());
        if (PathPaneContainerController* controller = pathPaneContainerController())
            controller->appendFunctionPaneWithFunctionPaneDescription(description);
        return;
    }
}

// A new picker is made on each call because its commit action is bound to either birth or death.
void EditFamilyPane_PersonView::selectBirthPlace()
{
    Person* p = person();
    if (!p || !managedObjectContext())
        return;
    // Closes the one open before, which may be the death place picker, so that the two are not
    // shown together.
    if (m_placeSelectionWidget)
        m_placeSelectionWidget->close();
    m_placeSelectionWidget = std::make_shared<PlaceSelectionWidget>(managedObjectContext());
    m_placeSelectionWidget->setCommitTarget(this);
    m_placeSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { placeSelectionWidgetDidCommit(true); });
    QWidget* anchor = contentView() ? contentView()->findChild<QWidget*>(QStringLiteral("birthPlaceButton")) : nullptr;
    m_placeSelectionWidget->showAttachedToView(anchor ? anchor : contentView(), QSizeF(250, 350), 0);
    // Preselects the place of the person's birth event. Without such an event the selection is set
    // to none.
    PersonEvent* birth = p->firstEventOfType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")));
    m_placeSelectionWidget->setSelectedPlace(birth ? birth->assignedPlace() : nullptr);
}

// Counterpart of selectBirthPlace for the death event; its commit passes false.
void EditFamilyPane_PersonView::selectDeathPlace()
{
    Person* p = person();
    if (!p || !managedObjectContext())
        return;
    if (m_placeSelectionWidget)
        m_placeSelectionWidget->close();
    m_placeSelectionWidget = std::make_shared<PlaceSelectionWidget>(managedObjectContext());
    m_placeSelectionWidget->setCommitTarget(this);
    m_placeSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { placeSelectionWidgetDidCommit(false); });
    QWidget* anchor = contentView() ? contentView()->findChild<QWidget*>(QStringLiteral("deathPlaceButton")) : nullptr;
    m_placeSelectionWidget->showAttachedToView(anchor ? anchor : contentView(), QSizeF(250, 350), 0);
    PersonEvent* death = p->firstEventOfType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death")));
    m_placeSelectionWidget->setSelectedPlace(death ? death->assignedPlace() : nullptr);
}

// Puts the chosen place on the person's birth or death event and creates that event if there is
// none yet. Without a choice, or with a place deleted meanwhile, nothing changes.
void EditFamilyPane_PersonView::placeSelectionWidgetDidCommit(bool birth)
{
    Person* p = person();
    Place* place = m_placeSelectionWidget ? m_placeSelectionWidget->selectedPlace() : nullptr;
    if (!p || !place || !EditingSupport::isLiveRecord(place))
        return;
    const QString key = birth ? QStringLiteral("birthPlace") : QStringLiteral("deathPlace");
    const int type = PersonEvent::eventTypeForKey(birth ? QStringLiteral("_PersonEvent_Birth") : QStringLiteral("_PersonEvent_Death"));
    // The place is stored on the event, not on the person, so the change of the person's key is
    // announced by hand. Paired with didChangeValueForKey at the end, after which the observers
    // set in watchSlotPerson refresh the fields. There must be no return between the two.
    p->willChangeValueForKey(key);
    PersonEvent* event = p->firstEventOfType(type);
    if (!event) {
        event = p->createNewPersonEvent();
        event->setType(type);
    }
    // Remembered before it is overwritten. It is offered for removal only once the event has let
    // go of it, and not at all if the same place was picked again.
    Place* previous = event->assignedPlace();
    event->setAssignedPlace(place);
    if (previous && previous != place)
        previous->removeIfEmpty();
    p->didChangeValueForKey(key);
}

// Replaces the current pane, since the target is another family of the same person, at the same
// level of the path. The test for a live record is needed because the menu entry may be older than
// the family's deletion.
void EditFamilyPane_PersonView::jumpToPartnerPopUp(Family* target)
{
    if (!target || !EditingSupport::isLiveRecord(target))
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("EditFamilyPane"), managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("familyObject"), target->variant());
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->replaceFunctionPaneWithFunctionPaneDescription(description);
}

// Appends a pane, unlike the partner jump: the parents are a step further, and this family stays
// on the path to return to.
void EditFamilyPane_PersonView::jumpToParentsPopUp(Family* target)
{
    if (!target || !EditingSupport::isLiveRecord(target))
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("EditFamilyPane"), managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("familyObject"), target->variant());
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

// Creates an empty family, enters the person as its child and opens it. A person may get further
// parents this way, since existing ones are not checked.
void EditFamilyPane_PersonView::addParentsPopUp()
{
    Person* p = person();
    ManagedObjectContext* context = managedObjectContext();
    if (!p || !context)
        return;
    auto* parents = dynamic_cast<Family*>(ContextFamily::createNewFamily(context));
    if (!parents)
        return;
    context->processPendingChanges();
    parents->addChildToFamily(p);
    jumpToParentsPopUp(parents);
}

// Adds the partner to this family if the other slot is free. Otherwise the person gets a second
// family with the new partner, and that family is opened.
void EditFamilyPane_PersonView::addPartnerPopUp()
{
    Person* p = person();
    Family* f = family();
    ManagedObjectContext* context = managedObjectContext();
    if (!p || !f || !context)
        return;
    const bool inManSlot = familyPersonKey() == QLatin1String("man");
    const QString partnerKey = inManSlot ? QStringLiteral("woman") : QStringLiteral("man");
    auto* partner = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
    if (!partner)
        return;
    // The partner belongs to the opposite slot and gets its sex: for a person in the man's slot, 1
    // (female).
    partner->setIsFemale(inManSlot ? 1 : 0);
    // Here the slot observers renew the menus, and no jump is needed because this family is
    // already shown.
    if (!(inManSlot ? f->woman() : f->man())) {
        f->setToOne(partner, partnerKey);
        return;
    }
    auto* second = dynamic_cast<Family*>(ContextFamily::createNewFamily(context));
    if (!second)
        return;
    context->processPendingChanges();
    // The person keeps the same slot in the second family as in this one, so the jump shows them
    // in the same view.
    second->setToOne(p, familyPersonKey());
    second->setToOne(partner, partnerKey);
    jumpToPartnerPopUp(second);
}

// Commits first, while the person can still be reached. Then the tokens are dropped, as their
// callbacks hold a bare pointer to this view and must not run once it is taken down.
void EditFamilyPane_PersonView::subViewWillBeRemoved()
{
    commitFields();
    m_familyTokens.clear();
    m_personTokens.clear();
    m_partnerToken.reset();
    m_saveToken.reset();
    if (m_personSelectionWidget)
        m_personSelectionWidget->close();
    if (m_placeSelectionWidget)
        m_placeSelectionWidget->close();
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}

// ---- The two slots ----

QString EditFamilyPane_ManPersonView::noPersonText() const
{
    return EditingSupport::appString(QStringLiteral("_NoPersonTextMan"));
}

// Names the slot itself. Once a person is shown, instanceSubViewDisplayName follows that person's
// gender instead.
QString EditFamilyPane_ManPersonView::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditFamilyPane_ManPersonViewSubViewName"));
}

QString EditFamilyPane_ManPersonView::dropInformativeString() const
{
    return EditingSupport::appString(QStringLiteral("_EditFamilyPane_DropPersonAsManInformativeString"));
}

// Shown on the hint page while the woman's slot is empty; the base class asks for it once, when it
// builds that page.
QString EditFamilyPane_WomanPersonView::noPersonText() const
{
    return EditingSupport::appString(QStringLiteral("_NoPersonTextWoman"));
}

QString EditFamilyPane_WomanPersonView::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditFamilyPane_WomanPersonViewSubViewName"));
}

QString EditFamilyPane_WomanPersonView::dropInformativeString() const
{
    return EditingSupport::appString(QStringLiteral("_EditFamilyPane_DropPersonAsWomanInformativeString"));
}
