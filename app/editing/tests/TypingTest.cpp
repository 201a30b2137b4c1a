// Typing into the completing fields of the panes with real key events, at a person's pace and faster:
// a proposed completion never becomes part of the value unless the user takes it.
#include "EditingTestSupport.h"
#include "TestSupport.h"

#include "editing/EditEventPanes.h"
#include "editing/EditFamilyPane_PersonView.h"
#include "editing/EditPersonPane_PersonName.h"
#include "editing/SharedSubView_Place.h"

#include "panes/AutoCompletition.h"

#include "foundation/UserDefaults.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace {

struct Field
{
    QString name;
    AutoCompletitionComboBox* box;
    std::function<QString()> stored;
};

class TypingTest : public EditingTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("AutoCompletitionEnabled"));
        // What the database already holds: every first letter typed below has something to propose.
        for (const char* last : {"Stek", "Burkell", "Bellronte"})
            person(QStringLiteral("X"), QString::fromLatin1(last));
        place(QStringLiteral("Stekene"), QStringLiteral("Steiermark"), QStringLiteral("Sterland"));
        place(QStringLiteral("Burkau"), QStringLiteral("Burgenland"), QStringLiteral("Belgium"));
        // The same states and countries again: an event typed into changes its own place's texts.
        place(QStringLiteral("Brugge"), QStringLiteral("Burgenland"), QStringLiteral("Belgium"));
        place(QStringLiteral("Steyr"), QStringLiteral("Steiermark"), QStringLiteral("Sterland"));
        context()->processPendingChanges();
        startUndoHistory();
    }

    void focus(AutoCompletitionComboBox* box)
    {
        m_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));
        box->setFocus(Qt::MouseFocusReason);
        settle();
        ASSERT_TRUE(box->hasFocus());
    }

    // One key at a time to whatever has the focus, as the keyboard delivers them, with the event loop
    // running between keys.
    static void type(const QString& text, int pace)
    {
        for (const QChar c : text) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            QTest::keyClick(target, c.toLatin1());
            QTest::qWait(pace);
        }
    }

    static void key(Qt::Key k, int pace)
    {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, k);
        QTest::qWait(pace);
        settle();
    }

    // Typed whole and left with Tab: exactly the typed text. Begun and left with Tab while a
    // completion is proposed: the proposal.
    void checkField(const Field& field, const QString& word, const QString& beginning)
    {
        SCOPED_TRACE(field.name.toStdString());
        const int pace = GetParam();
        QLineEdit* edit = field.box->lineEdit();

        focus(field.box);
        edit->selectAll();
        type(word.left(1), pace);
        // The first letter already proposes a value, selected so that the next key replaces it.
        EXPECT_GT(edit->text().size(), 1) << edit->text().toStdString();
        EXPECT_EQ(edit->selectedText(), edit->text().mid(1));
        type(word.mid(1), pace);
        EXPECT_EQ(field.box->valueText(), word);
        key(Qt::Key_Tab, pace);
        EXPECT_EQ(field.stored(), word);

        focus(field.box);
        edit->selectAll();
        type(beginning, pace);
        const QString proposed = edit->text();
        EXPECT_TRUE(proposed.startsWith(beginning, Qt::CaseInsensitive));
        EXPECT_GT(proposed.size(), beginning.size());
        key(Qt::Key_Tab, pace);
        EXPECT_EQ(field.stored(), proposed);
    }
};

TEST_P(TypingTest, PersonNamesStoreWhatWasTyped)
{
    Person* p = person(QStringLiteral("Anne"), QString());
    startUndoHistory();
    open(p);
    auto* names = subView<EditPersonPane_PersonName>("EditPersonPane_PersonName");
    ASSERT_NE(names, nullptr);
    checkField({QStringLiteral("last name"), names->lastNameComboBox(), [p] { return p->lastName(); }}, QStringLiteral("Smith"),
               QStringLiteral("Bu"));
    checkField({QStringLiteral("married name"), names->marriedNameComboBox(), [p] { return p->marriedName(); }},
               QStringLiteral("Bronte"), QStringLiteral("St"));

    // Left by a click elsewhere, a proposal is dropped: only the typed letters are kept.
    AutoCompletitionComboBox* last = names->lastNameComboBox();
    focus(last);
    last->lineEdit()->selectAll();
    type(QStringLiteral("Bel"), GetParam());
    EXPECT_EQ(last->lineEdit()->text(), QStringLiteral("Bellronte"));
    QLineEdit* first = names->fieldForKey(QStringLiteral("firstName"));
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    settle();
    EXPECT_EQ(p->lastName(), QStringLiteral("Bel"));
    EXPECT_EQ(last->lineEdit()->text(), QStringLiteral("Bel"));
}

TEST_P(TypingTest, FamilyPartnerFieldsStoreWhatWasTyped)
{
    Person* man = person(QStringLiteral("John"), QString());
    auto* f = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), man, nullptr, {}));
    ASSERT_NE(f, nullptr);
    startUndoHistory();
    open(f);
    auto* view = subView<EditFamilyPane_PersonView>("EditFamilyPane_ManPersonView");
    ASSERT_NE(view, nullptr);
    auto boxOf = [view](const char* key) {
        QLineEdit* field = view->fieldForKey(QString::fromLatin1(key));
        return field ? qobject_cast<AutoCompletitionComboBox*>(field->parentWidget()) : nullptr;
    };
    for (const char* key : {"lastName", "birthPlace", "deathPlace"})
        ASSERT_NE(boxOf(key), nullptr) << key;
    checkField({QStringLiteral("last name"), boxOf("lastName"), [man] { return man->lastName(); }}, QStringLiteral("Bolt"),
               QStringLiteral("S"));
    checkField({QStringLiteral("birth place"), boxOf("birthPlace"), [man] { return man->birthLocation(); }},
               QStringLiteral("Bath"), QStringLiteral("St"));
    checkField({QStringLiteral("death place"), boxOf("deathPlace"), [man] { return man->deathLocation(); }},
               QStringLiteral("Skipton"), QStringLiteral("Bu"));
}

TEST_P(TypingTest, EventPlaceStateAndCountryStoreWhatWasTyped)
{
    Person* p = person(QStringLiteral("Anne"), QStringLiteral("Bell"));
    PersonEvent* birth = event(p, PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")), QStringLiteral("1820"));
    startUndoHistory();
    open(birth);
    auto* sub = subView<SharedSubView_Place>("SharedSubView_Place");
    ASSERT_NE(sub, nullptr);
    auto text = [birth](const char* key) { return birth->value(QString::fromLatin1(key)).toString(); };
    // The place field completes whole places ("Burkau, Burgenland, Belgium").
    checkField({QStringLiteral("place"), sub->placeCompletitonComboBox(),
                [birth] { return birth->assignedPlace() ? birth->assignedPlace()->locationString() : QString(); }},
               QStringLiteral("Bradford"), QStringLiteral("Bu"));
    checkField({QStringLiteral("state"), sub->stateCompletitonComboBox(), [text] { return text("state"); }},
               QStringLiteral("Bavaria"), QStringLiteral("Ste"));
    checkField({QStringLiteral("country"), sub->countryCompletitonComboBox(), [text] { return text("country"); }},
               QStringLiteral("Sweden"), QStringLiteral("Be"));
}

INSTANTIATE_TEST_SUITE_P(Paces, TypingTest, ::testing::Values(30, 120, 250),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

} // namespace
