// Messages naming records show the names as text, in the message and in its informative text alike.
#include "panes/PlainTextWidgets.h"
#include "panes/tests/ShownTextCost.h"

#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstdio>

TEST(PlainTextWidgets, AMessageShowsANameOfNestedTablesAsTextAtOnce)
{
    const QString name = ShownTextCost::nestedTablesName(30);
    QMessageBox box;
    PlainTextWidgets::setMessage(box, QStringLiteral("Remove %1?").arg(name), QStringLiteral("%1\u202E & more\a").arg(name));
    auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), QStringLiteral("Remove %1?").arg(name));
    EXPECT_EQ(informative->text(), name + QStringLiteral(" & more "));
    const qint64 ms = ShownTextCost::labelMs(text) + ShownTextCost::labelMs(informative);
    std::printf("message box naming 30 nested tables: %lld ms\n", static_cast<long long>(ms));

    // A name of 200,000 characters is cut to what a message shows.
    PlainTextWidgets::setMessage(box, QString(200000, QLatin1Char('x')));
    EXPECT_EQ(text->text().size(), DisplayText::LongestParagraph);
}
