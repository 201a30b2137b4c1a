/*
 * Builds the form for a person's name parts and sex and keeps it in step with the record in both
 * directions. Each text field is registered with PendingEdits, which gets commitField to write the
 * text and showValue to put the stored value back; the pop-up writes as soon as the user chooses.
 * Observers on the person refresh the widgets after changes made elsewhere. kFields drives the
 * building, observing and committing loops, and the tokens in m_tokens hold the observers until
 * the sub-view is removed.
 */
#include "editing/EditPersonPane_PersonName.h"

#include "panes/PendingEdits.h"

#include "editing/EditingSupport.h"

#include "panes/AutoCompletition.h"
#include "panes/GeometryText.h"

#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPixmap>

#include <cfloat>
#include <limits>

namespace {

constexpr int kHeight = 212;
// Negative, so it cannot clash with 0 and 1, the tags made from the stored boolean.
constexpr int kUnknownTag = -1;

// The pop-up's tag for the stored sex: no value is unknown, not male.
int genderTag(const Person* person)
{
    const QVariant value = person->value(QStringLiteral("isFemale"));
    // Must come before toBool(), which turns an empty variant into false and would give tag 0.
    if (!value.isValid() || value.isNull())
        return kUnknownTag;
    return value.toBool() ? 1 : 0;
}

struct NameField
{
    const char* key;
    const char* labelKey;
};

// The order here is the order of the form rows and of the Tab key. A new key also needs a branch
// in writeName, which ignores keys it does not know.
const NameField kFields[] = {
    {"namePrefix", "_EditPersonPane_PersonName_PrefixLabel"},
    {"firstName", "_EditPersonPane_PersonName_FirstNameLabel"},
    {"nameMiddle", "_EditPersonPane_PersonName_MiddleNameLabel"},
    {"lastName", "_EditPersonPane_PersonName_LastNameLabel"},
    {"nameSuffix", "_EditPersonPane_PersonName_SuffixLabel"},
    {"marriedName", "_EditPersonPane_PersonName_MarriedNameLabel"},
};

void writeName(Person* person, const QString& key, const QString& value)
{
    if (key == QLatin1String("firstName"))
        person->setFirstName(value);
    else if (key == QLatin1String("lastName"))
        person->setLastName(value);
    else if (key == QLatin1String("nameMiddle"))
        person->setNameMiddle(value);
    else if (key == QLatin1String("namePrefix"))
        person->setNamePrefix(value);
    else if (key == QLatin1String("nameSuffix"))
        person->setNameSuffix(value);
    else if (key == QLatin1String("marriedName"))
        person->setMarriedName(value);
}

QString readName(const Person* person, const QString& key)
{
    // The married name is read through its accessor, the other parts by key. showValue and
    // commitField both read through here, so they compare a field with the same text.
    if (key == QLatin1String("marriedName"))
        return person->marriedName();
    return person->value(key).toString();
}

} // namespace

EditPersonPane_PersonName::EditPersonPane_PersonName(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

EditPersonPane_PersonName::~EditPersonPane_PersonName() = default;

QString EditPersonPane_PersonName::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_EditPersonPane_PersonNameSubViewName"));
}

QVariant EditPersonPane_PersonName::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(300, kHeight));
    // Minimum and maximum share kHeight, so only the width can vary, from 300 upwards.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), kHeight));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

Person* EditPersonPane_PersonName::person() const
{
    return EditingSupport::recordOfDescription<Person>(functionPaneDescription().get(), QStringLiteral("personObject"));
}

QLineEdit* EditPersonPane_PersonName::fieldForKey(const QString& key) const
{
    // Null for an unknown key and also for a field Qt has already destroyed, so callers test the
    // result.
    return m_fields.value(key).data();
}

QWidget* EditPersonPane_PersonName::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* form = new QFormLayout(content);
    form->setContentsMargins(10, 8, 10, 8);
    form->setVerticalSpacing(4);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // May be null; the form is still built, but it stays unfilled and no person observers are
    // added.
    Person* p = person();
    QWidget* previous = nullptr;
    for (const NameField& f : kFields) {
        const QString key = QString::fromLatin1(f.key);
        QWidget* widget = nullptr;
        QLineEdit* field = nullptr;
        if (key == QLatin1String("lastName") || key == QLatin1String("marriedName")) {
            auto* box = new AutoCompletitionComboBox;
            // Surnames complete from the tree; read on the first keystroke, not when the pane opens.
            box->setName(QStringLiteral("Person"), QStringLiteral("lastName"), managedObjectContext(), false);
            (key == QLatin1String("lastName") ? m_lastNameComboBox : m_marriedNameComboBox) = box;
            // The form and the tab order take the whole combo box, while tracking and reading work
            // on its line edit, so both kinds of field share the code below.
            widget = box;
            field = box->lineEdit();
        } else {
            field = new QLineEdit;
            widget = field;
        }
        // The whole stored name, however long: a field cut at Qt's default limit would write the cut
        // name back when the pane closes.
        field->setMaxLength(std::numeric_limits<int>::max());
        widget->setObjectName(key);
        field->setObjectName(key + QStringLiteral("Field"));
        m_fields.insert(key, field);
        form->addRow(EditingSupport::appString(QString::fromLatin1(f.labelKey)), widget);
        // The key is captured by value because the loop's own string is gone by the time the
        // callbacks run.
        PendingEdits::shared().track(field, managedObjectContext(), [this, key] { commitField(key); },
                                     [this, key] { showValue(key); });
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }

    m_genderPopUpButton = new QComboBox;
    m_genderPopUpButton->setObjectName(QStringLiteral("genderPopUpButton"));
    m_genderPopUpButton->setIconSize(QSize(14, 14));
    // An unknown sex (imported as such, or a person added without one) is shown as unknown and stays
    // so until the user chooses; choosing it again clears a sex given by mistake.
    m_genderPopUpButton->addItem(EditingSupport::appString(QStringLiteral("_EditPersonPane_PersonName_UnknownGender")), kUnknownTag);
    // These tags must match what genderTag returns, since showGender finds the item by its tag.
    for (int tag : {0, 1}) {
        const QImage icon = Person::genderIconForGender(tag == 1);
        const QString title = EditingSupport::appString(tag == 0 ? QStringLiteral("_EditPersonPane_PersonName_Male")
                                                                 : QStringLiteral("_EditPersonPane_PersonName_Female"));
        m_genderPopUpButton->addItem(icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)), title, tag);
    }
    form->addRow(EditingSupport::appString(QStringLiteral("_EditPersonPane_PersonName_GenderLabel")), m_genderPopUpButton);
    // activated fires only for a choice by the user, so setCurrentIndex in showGender does not
    // write back to the person.
    connect(m_genderPopUpButton, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        Person* who = person();
        if (!who)
            return;
        const int tag = m_genderPopUpButton->itemData(index).toInt();
        // The unknown tag becomes an empty variant, which genderTag reads back as unknown.
        const QVariant wanted = tag == kUnknownTag ? QVariant() : QVariant(tag);
        // Choosing the value already stored makes no change to the record.
        if (genderTag(who) != tag)
            who->setIsFemale(wanted);
    });
    if (previous)
        QWidget::setTabOrder(previous, m_genderPopUpButton);

    // Runs after the loop above because showValue looks the fields up in m_fields. Each observer
    // captures this, so its token must be dropped before the sub-view goes away.
    if (p) {
        for (const NameField& f : kFields) {
            const QString key = QString::fromLatin1(f.key);
            showValue(key);
            m_tokens.push_back(p->observeValueForKey(key, [this, key](ManagedObject*, const QString&) { showValue(key); }));
        }
        showGender();
        m_tokens.push_back(p->observeValueForKey(QStringLiteral("isFemale"), [this](ManagedObject*, const QString&) { showGender(); }));
    }
    if (ManagedObjectContext* context = managedObjectContext()) {
        // A save commits the field being edited first.
        m_tokens.push_back(NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::WillSaveNotification, context, [this](const Notification&) { commitFields(); }));
    }
    setFirstKeyView(fieldForKey(QStringLiteral("namePrefix")));
    setLastKeyView(m_genderPopUpButton);
    return content;
}

void EditPersonPane_PersonName::showValue(const QString& key)
{
    Person* p = person();
    QLineEdit* field = fieldForKey(key);
    if (!p || !field)
        return;
    const QString value = readName(p, key);
    // setText moves the cursor to the end and clears the field's undo history, so a field that
    // already shows the value is left alone.
    if (AutoCompletitionComboBox::valueOfField(field) != value)
        field->setText(value);
    // Marked clean even when the text was already equal: field and record now agree.
    PendingEdits::shared().setClean(field);
}

void EditPersonPane_PersonName::showGender()
{
    Person* p = person();
    // Looks the tag up instead of using it as an index: the items stand as unknown, 0, 1, so tag 1
    // is found at index 2.
    if (p && m_genderPopUpButton)
        m_genderPopUpButton->setCurrentIndex(m_genderPopUpButton->findData(genderTag(p)));
}

void EditPersonPane_PersonName::commitField(const QString& key)
{
    Person* p = person();
    QLineEdit* field = fieldForKey(key);
    if (!p || !field)
        return;
    const QString text = AutoCompletitionComboBox::valueOfField(field);
    // Leaving a field without changing it must not write to the record.
    if (text != readName(p, key))
        writeName(p, key, text);
}

void EditPersonPane_PersonName::commitFields()
{
    // Goes through PendingEdits, which calls back into commitField, rather than writing past its
    // record of the edit.
    for (const NameField& f : kFields)
        if (QLineEdit* field = fieldForKey(QString::fromLatin1(f.key)))
            PendingEdits::shared().commit(field);
}

void EditPersonPane_PersonName::subViewWillBeRemoved()
{
    // The fields are written first, while the person can still be reached and observers are in
    // place; then the tokens are dropped so that no notification calls into a sub-view being taken
    // down. The base class comes last.
    commitFields();
    m_tokens.clear();
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}
