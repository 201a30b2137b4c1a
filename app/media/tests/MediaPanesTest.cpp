/*
 * Opens the edit pane for each kind of media record and checks its title, its sub views and its
 * layout. A test creates one record of every kind for a single person, opens a record through the
 * shared fixture and then looks up sub views by name in the pane that is now on top. The
 * arrangement checks rely on the fixture having removed stored pane lists first, so defaults apply
 * until a test writes its own list.
 */
#include "MediaTestSupport.h"

#include "media/EditMediaPanes.h"

#include "editing/EditingSupport.h"
#include "editing/SharedSubView_MediaRelations.h"

#include "foundation/UserDefaults.h"
#include "model/MediaAudio.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaURL.h"
#include "model/MediaVideo.h"
#include "model/Person.h"

#include <QSignalSpy>
#include <QTest>

namespace {

class MediaPanesTest : public MediaTest
{
protected:
    // One medium of every kind, linked to one person.
    struct Kinds
    {
        BaseMedia* picture;
        BaseMedia* audio;
        BaseMedia* video;
        BaseMedia* pdf;
        BaseMedia* url;
    };
    // The initialisers run in the order written and must match the field order, since all five
    // fields share one pointer type and a swap would still compile. Pending changes are processed
    // before returning, so the tests start with the insertions already handled.
    Kinds kinds()
    {
        Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
        Kinds k{addPicture(anna, QSize(80, 60)), anna->createNewMediaAudio(), anna->createNewMediaVideo(),
                anna->createNewMediaPDF(), anna->createNewMediaURL()};
        context()->processPendingChanges();
        return k;
    }
    // Probes the container for a fixed set of names, so the result follows the order of that set
    // and not the order on screen. A sub view whose name is missing from the set goes unnoticed,
    // so a new one must be added here. Without a container the list is empty.
    QStringList openSubViews() const
    {
        QStringList names;
        if (FunctionPaneContainerView* view = containerView())
            for (const char* name : {"EditMediaPicturePane_StandardInfo", "EditMediaAudioPane_StandardInfo",
                                        "EditMediaVideoPane_StandardInfo", "EditMediaPDFPane_StandardInfo",
                                        "EditMediaURLPane_StandardInfo", "EditMediaPicturePane_Picture", "SharedSubView_Note",
                                        "SharedSubView_Label", "SharedSubView_Source", "SharedSubView_ChangeDate",
                                        "SharedSubView_MediaRelations"})
                if (view->functionPaneSubViewControllerWithName(QString::fromLatin1(name)))
                    names << QString::fromLatin1(name);
        return names;
    }
};

// The expected names are built from the same localised string the table refers to, so the test
// holds in any interface language. Each pass changes the title on the live record while the
// description stays the same object, which shows that the name is worked out anew on each call.
TEST_F(MediaPanesTest, PaneNamesFollowTheTitle)
{
    Kinds k = kinds();
    const struct
    {
        BaseMedia* media;
        const char* pane;
        const char* nameKey;
    } cases[] = {{k.picture, "EditMediaPicturePane", "_EditMediaPicturePaneName"},
                 {k.audio, "EditMediaAudioPane", "_EditMediaAudioPaneName"},
                 {k.video, "EditMediaVideoPane", "_EditMediaVideoPaneName"},
                 {k.pdf, "EditMediaPDFPane", "_EditMediaPDFPaneName"},
                 {k.url, "EditMediaURLPane", "_EditMediaURLPaneName"}};
    for (const auto& c : cases) {
        const FunctionPaneClass* paneClass = FunctionPaneClass::classNamed(QString::fromLatin1(c.pane));
        // Failing here ends the whole test, because the calls below need a valid class; the pane
        // name in the message tells which row was at fault.
        ASSERT_NE(paneClass, nullptr) << c.pane;
        const FunctionPaneDescriptionPtr description = EditingSupport::editDescriptionForObject(c.media);
        ASSERT_TRUE(description) << c.pane;
        EXPECT_EQ(description->functionPaneName(), QString::fromLatin1(c.pane));
        const QString kind = EditingSupport::appString(QString::fromLatin1(c.nameKey));
        // An invalid QVariant clears the attribute, and the name is then expected to be the kind
        // text alone, with no trailing blank.
        c.media->setValue(QVariant(), QStringLiteral("title"));
        EXPECT_EQ(FunctionPaneClass::displayName(paneClass, description.get()), kind) << c.pane;
        c.media->setTitle(QLatin1String(""));
        EXPECT_EQ(FunctionPaneClass::displayName(paneClass, description.get()), kind + QLatin1Char(' ')) << c.pane;
        c.media->setTitle(QStringLiteral("Wedding 1921"));
        // The parts are joined by one blank: a kind text of "Photo" would give "Photo Wedding
        // 1921".
        EXPECT_EQ(FunctionPaneClass::displayName(paneClass, description.get()), kind + QStringLiteral(" Wedding 1921")) << c.pane;
    }
}

// The title must reach the record while the field still has focus: no Return key is sent and focus
// is not moved before the checks.
TEST_F(MediaPanesTest, TypingATitleRenamesThePathEntryAtOnce)
{
    Kinds k = kinds();
    open(k.picture);
    auto* info = subView<EditMediaPane_StandardInfo>("EditMediaPicturePane_StandardInfo");
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->titleField(), nullptr);
    QSignalSpy retitled(&m_controller, &PathPaneContainerController::displayNameDidChange);
    info->titleField()->setFocus();
    // Selecting everything makes the first key replace the old content; otherwise the typed text
    // would be mixed with whatever the field already held.
    info->titleField()->selectAll();
    QTest::keyClicks(info->titleField(), QStringLiteral("Harbour"));
    settle();
    EXPECT_EQ(k.picture->title(), QStringLiteral("Harbour"));
    // Seven keys are typed and the number of notifications per key is left open, so one or more is
    // enough.
    EXPECT_GE(retitled.count(), 1);
    const FunctionPaneClass* paneClass = FunctionPaneClass::classNamed(QStringLiteral("EditMediaPicturePane"));
    // Only the ending is compared because the kind text in front of it depends on the language.
    EXPECT_TRUE(FunctionPaneClass::displayName(paneClass, pane()->functionPaneDescription().get()).endsWith(QStringLiteral(" Harbour")));
}

TEST_F(MediaPanesTest, OnlyThePicturePaneListsRegions)
{
    Kinds k = kinds();
    for (BaseMedia* media : {k.picture, k.audio, k.video, k.pdf, k.url}) {
        open(media);
        auto* relations = subView<SharedSubView_MediaRelations>("SharedSubView_MediaRelations");
        ASSERT_NE(relations, nullptr);
        // The comparison is true just for the picture record, so the other four passes demand that
        // the column is absent.
        EXPECT_EQ(relations->showsAssignmentColumn(), media == k.picture);
        // The relations view gets its record through this interface, so the pane has to implement
        // it besides being a pane; the cast gives null if it does not.
        auto* host = dynamic_cast<MediaRelationsSubViewHost*>(pane());
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->objectForMediaRelations(), media);
        EXPECT_EQ(pane()->objectsToAddToToDo(), QList<ManagedObject*>{media});
        EXPECT_TRUE(pane()->outerScrollViewForPane());
    }
}

// Covers three cases in turn: defaults for audio and picture, a stored list for PDF, and defaults
// again for the URL record. Each open() puts another pane on top, so pane() and the lookups refer
// to the record opened last.
TEST_F(MediaPanesTest, NewUsersSeeTheDefaultArrangementAndStoredOnesWin)
{
    Kinds k = kinds();
    open(k.audio);
    EXPECT_TRUE(openSubViews().contains(QStringLiteral("SharedSubView_ChangeDate")));
    EXPECT_TRUE(openSubViews().contains(QStringLiteral("EditMediaAudioPane_StandardInfo")));
    EXPECT_EQ(pane()->valueForKey(QStringLiteral("SharedSubView_ChangeDate_layoutGridPath")).toString(),
              QStringLiteral("L/R/R;0.99;H"));

    open(k.picture);
    const QStringList picture = openSubViews();
    for (const char* name : {"EditMediaPicturePane_StandardInfo", "EditMediaPicturePane_Picture", "SharedSubView_MediaRelations",
                             "SharedSubView_Note", "SharedSubView_Label", "SharedSubView_Source"})
        EXPECT_TRUE(picture.contains(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(picture.contains(QStringLiteral("SharedSubView_ChangeDate")));
    // Closed by default must not mean lost: the sub view is not open, yet it is still offered
    // among the available ones.
    EXPECT_TRUE(pane()->valueForKey(QStringLiteral("availableFunctionPaneNames")).toStringList().contains(QStringLiteral("SharedSubView_ChangeDate")));
    // The standard info stays at its fixed height, the picture fills the right column.
    auto* info = subViewNamed(QStringLiteral("EditMediaPicturePane_StandardInfo"));
    auto* view = subViewNamed(QStringLiteral("EditMediaPicturePane_Picture"));
    ASSERT_TRUE(info && view);
    // Equal minimum and maximum are what pin the height, so both have to change together if the
    // fixed height does.
    EXPECT_EQ(info->minFrameSize().height(), 94);
    EXPECT_EQ(info->maxFrameSize().height(), 94);
    EXPECT_LT(info->containerFrame().x(), view->containerFrame().x());
    shoot(&m_window, QStringLiteral("media_picture_pane"));

    // The stored list has to be written before the PDF pane is opened, since it is read to decide
    // which sub views appear.
    UserDefaults::standardUserDefaults().setObject(
        QStringList{QStringLiteral("EditMediaPDFPane_StandardInfo"), QStringLiteral("SharedSubView_ChangeDate")},
        QStringLiteral("EditMediaPDFPane_openFunctionPaneNames"));
    open(k.pdf);
    // An exact match proves that the stored list replaces the defaults and is not merged with
    // them. The expected order is that of the names in openSubViews(), where the standard info
    // comes before the change date.
    EXPECT_EQ(openSubViews(), (QStringList{QStringLiteral("EditMediaPDFPane_StandardInfo"), QStringLiteral("SharedSubView_ChangeDate")}));
    // Removed at once so that the stored arrangement does not outlive the check that needs it.
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("EditMediaPDFPane_openFunctionPaneNames"));
    open(k.url);
    EXPECT_TRUE(openSubViews().contains(QStringLiteral("SharedSubView_MediaRelations")));
    auto* link = subView<EditMediaPane_StandardInfo>("EditMediaURLPane_StandardInfo");
    ASSERT_NE(link, nullptr);
    EXPECT_NE(link->urlField(), nullptr);
    // The URL variant has its own minimum, 160 against 94 for the picture variant, although both
    // are reached through the same class.
    EXPECT_EQ(link->minFrameSize().height(), 160);
}

} // namespace
