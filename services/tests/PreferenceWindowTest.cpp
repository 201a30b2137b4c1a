#include "VanPreferenceWindowController.h"

#include <QLabel>
#include <QMainWindow>

#include <gtest/gtest.h>

namespace {

class RecordingPane : public VanPreferencePane
{
public:
    static inline QStringList log;
    void update() override { log << QStringLiteral("update ") + paneName(); }
    void paneWillBeRemoved() override { log << QStringLiteral("removed ") + paneName(); }
};

TEST(PreferenceWindow, PanesComeByClassAndFormInOrder)
{
    VanPreferencePane::registerNib(QStringLiteral("TestPaneA.nib"), [](VanPreferencePane*) {
        auto* label = new QLabel(QStringLiteral("A"));
        label->setObjectName(QStringLiteral("paneA"));
        return label;
    });
    VanPreferencePane::registerPaneClass(QStringLiteral("RecordingPane"), [] { return new RecordingPane; });
    EXPECT_TRUE(VanPreferencePane::hasNib(QStringLiteral("TestPaneA")));

    VanPreferenceWindowController controller;
    VanPreferencePane* a = controller.addPreferencePaneFromNibFileNamed(QStringLiteral("TestPaneA"), QStringLiteral("A"),
                                                                        QImage(), QStringLiteral("RecordingPane"));
    VanPreferencePane* b = controller.addPreferencePaneFromNibFileNamed(QStringLiteral("Missing"), QStringLiteral("B"),
                                                                        QImage(), QStringLiteral("NoSuchClass"));
    ASSERT_NE(dynamic_cast<RecordingPane*>(a), nullptr);
    EXPECT_EQ(dynamic_cast<RecordingPane*>(b), nullptr); // the base class stands in
    EXPECT_EQ(a->nibName(), QStringLiteral("TestPaneA"));
    ASSERT_NE(a->contentView(), nullptr); // loaded at once
    EXPECT_EQ(a->contentView()->objectName(), QStringLiteral("paneA"));
    EXPECT_EQ(b->contentView(), nullptr);
    EXPECT_EQ(controller.panes(), (QList<VanPreferencePane*>{a, b}));

    RecordingPane::log.clear();
    controller.showWindow();
    EXPECT_EQ(controller.currentPaneIndex(), 0);
    controller.selectPaneAtIndex(1);
    controller.selectPaneAtIndex(0);
    controller.window()->close();
    EXPECT_EQ(RecordingPane::log, (QStringList{QStringLiteral("update A"), QStringLiteral("removed A"),
                                               QStringLiteral("update A"), QStringLiteral("removed A")}));
}

} // namespace
