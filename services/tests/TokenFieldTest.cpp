#include "VTMTokenField.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class Delegate : public VTMTokenFieldDelegate
{
public:
    QStringList asked;
    std::optional<QString> tokenFieldDisplayStringForRepresentedObject(VTMTokenField*, const QVariant& object) override
    {
        if (object.toString() == QLatin1String("blank"))
            return QString();
        return object.toString().toUpper();
    }
    std::optional<QStringList> tokenFieldCompletionsForSubstring(VTMTokenField*, const QString& text, int* index) override
    {
        asked.append(text);
        *index = 0;
        return QStringList({text + QStringLiteral("ham"), text + QStringLiteral("burg")});
    }
};

// A window with the field and a second control to tab to.
struct Window
{
    QWidget window;
    VTMTokenField* field = new VTMTokenField;
    QLineEdit* next = new QLineEdit;
    Window()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(next);
        window.resize(400, 100);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
    }
};

TEST(TokenFieldTest, StringValueSplitsAndJoins)
{
    VTMTokenField field;
    field.setStringValue(QStringLiteral("a\t\tb\tc"));
    EXPECT_EQ(field.tokens().size(), 3);
    EXPECT_EQ(field.stringValue(), QStringLiteral("a\tb\tc"));
    field.setSplitCharacter(QLatin1Char(','));
    field.setStringValue(QStringLiteral(",x,,y,"));
    EXPECT_EQ(field.stringValue(), QStringLiteral("x,y"));
    EXPECT_EQ(field.tokens().first().representedObject().toString(), QStringLiteral("x"));
}

TEST(TokenFieldTest, TypingMakesTokensOnlyWhenAsked)
{
    Window w;
    QTest::keyClicks(w.field, QStringLiteral("abc"));
    EXPECT_TRUE(w.field->tokens().isEmpty()); // the caret touches it: still text
    EXPECT_EQ(w.field->toPlainText(), QStringLiteral("abc"));
    QTest::keyClick(w.field, Qt::Key_Return);
    ASSERT_EQ(w.field->tokens().size(), 1);
    EXPECT_EQ(w.field->stringValue(), QStringLiteral("abc"));

    QTest::keyClicks(w.field, QStringLiteral("   "));
    QTest::keyClick(w.field, Qt::Key_Return);
    EXPECT_EQ(w.field->tokens().size(), 1); // spaces never become a token

    QTest::keyClicks(w.field, QStringLiteral("def"));
    QTest::keyClick(w.field, Qt::Key_Tab); // makes a token and keeps focus
    EXPECT_EQ(w.field->stringValue(), QStringLiteral("abc\tdef"));
    EXPECT_TRUE(w.field->hasFocus());
    QTest::keyClick(w.field, Qt::Key_Tab); // nothing to make: focus moves on
    EXPECT_TRUE(w.next->hasFocus());
    EXPECT_EQ(w.field->tokens().size(), 2);

    w.field->setFocus();
    w.field->setDelimiterCharacters(QStringLiteral(";"));
    QTest::keyClicks(w.field, QStringLiteral("ghi"));
    QTest::keyClick(w.field, Qt::Key_Semicolon);
    EXPECT_EQ(w.field->stringValue(), QStringLiteral("abc\tdef\tghi"));
    EXPECT_FALSE(w.field->toPlainText().contains(QLatin1Char(';')));

    QTest::keyClicks(w.field, QStringLiteral("jkl"));
    w.next->setFocus(); // leaving the field makes a token
    EXPECT_EQ(w.field->tokens().size(), 4);
}

TEST(TokenFieldTest, CopyWritesDisplayStrings)
{
    Delegate delegate;
    VTMTokenField field;
    field.setDelegate(&delegate);
    field.setStringValue(QStringLiteral("one\ttwo\tblank"));
    field.selectAll();
    field.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ONE\tTWO\tblank")); // blank shows its text
    EXPECT_EQ(field.stringValue(), QStringLiteral("one\ttwo\tblank"));

    // Pasting cuts at the split character into tokens.
    VTMTokenField target;
    target.setFocus();
    auto* html = new QMimeData;
    html->setHtml(QStringLiteral("<pre><b>x</b>\t<i>y</i></pre>"));
    QApplication::clipboard()->setMimeData(html);
    target.paste();
    EXPECT_EQ(target.stringValue(), QStringLiteral("x\ty"));
}

TEST(TokenFieldTest, CompletionAfterTheTimerAndLeftRestores)
{
    Delegate delegate;
    Window w;
    w.field->setDelegate(&delegate);
    QTest::keyClicks(w.field, QStringLiteral("ab"));
    EXPECT_TRUE(w.field->autoCompletionTimer()->isActive());
    EXPECT_EQ(w.field->autoCompletionTimer()->interval(), 300);
    EXPECT_TRUE(delegate.asked.isEmpty());
    w.field->startCompletion(); // what the timer does when it fires
    EXPECT_EQ(delegate.asked, QStringList({QStringLiteral("ab")}));
    ASSERT_TRUE(w.field->isCompleting());
    QAbstractItemView* popup = w.field->completer()->popup();
    popup->setCurrentIndex(popup->model()->index(1, 0));
    EXPECT_EQ(w.field->toPlainText(), QStringLiteral("abburg"));
    QTest::keyClick(w.field, Qt::Key_Left);
    EXPECT_FALSE(w.field->isCompleting());
    EXPECT_EQ(w.field->toPlainText(), QStringLiteral("ab"));
    EXPECT_TRUE(w.field->tokens().isEmpty());

    // Return takes the completion and makes it a token.
    w.field->startCompletion();
    w.field->completer()->popup()->setCurrentIndex(w.field->completer()->popup()->model()->index(0, 0));
    QTest::keyClick(w.field, Qt::Key_Return);
    EXPECT_EQ(w.field->stringValue(), QStringLiteral("abham"));

    // A key press cancels a pending completion; punctuation starts none.
    QTest::keyClick(w.field, Qt::Key_Comma);
    EXPECT_FALSE(w.field->autoCompletionTimer()->isActive());
}

TEST(TokenFieldTest, DoubleClickGivesTheTextBack)
{
    Delegate delegate;
    Window w;
    w.field->setDelegate(&delegate);
    w.field->setStringValue(QStringLiteral("first\tsecond"));
    QApplication::processEvents();
    const QRectF second = w.field->rectForTokenAtPosition(1);
    ASSERT_GT(second.width(), 36);
    EXPECT_EQ(w.field->tokenPositionAtPoint(second.center().toPoint()), 1);
    QTest::mouseDClick(w.field->viewport(), Qt::LeftButton, {}, second.center().toPoint());
    EXPECT_EQ(w.field->stringValue(), QStringLiteral("first"));
    EXPECT_EQ(w.field->textCursor().selectedText(), QStringLiteral("second"));

    const QString dir = QStringLiteral(SERVICES_ARTIFACTS_DIR);
    QDir().mkpath(dir);
    w.field->setStringValue(QStringLiteral("Anna Berg\tJohann Berg\tMaria"));
    QTextCursor middle(w.field->document());
    middle.setPosition(1);
    middle.setPosition(2, QTextCursor::KeepAnchor);
    w.field->setTextCursor(middle);
    EXPECT_TRUE(w.window.grab().save(dir + QStringLiteral("/token-field.png")));
}

} // namespace
