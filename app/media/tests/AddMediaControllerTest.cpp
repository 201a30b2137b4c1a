/*
 * Checks how media of each kind get to a person's record through the controller. Most tests queue
 * the answers of the file panel and of alerts, call one of the add methods and then compare three
 * things: what the delegate was told, which relations the person has and in what order, and how
 * many alerts came up. Answers must be queued before the add method runs, as the panel takes them
 * during the call. The last test uses the real file dialog instead, and others cover the list of
 * existing media, the button widget and the icons.
 */
#include "MediaTestSupport.h"

#include "media/AddMediaController.h"
#include "media/MediaPanels.h"
#include "media/MediaSelectionWidget.h"

#include "editing/EditingSupport.h"
#include "panes/AppImages.h"
#include "panes/ButtonsOptionsWidget.h"

#include "foundation/UserDefaults.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaURL.h"
#include "model/Person.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPainter>
#include <QPushButton>

namespace {

class AddMediaControllerTest : public MediaTest
{
protected:
    // The delegate keeps a pointer to the fixture. The controller is held by the test body and so
    // goes before the fixture does. Each report is appended as one list, which lets a test tell
    // one report of three media from three reports.
    std::unique_ptr<AddMediaController> controllerFor(Person* record)
    {
        auto controller = std::make_unique<AddMediaController>(record, &m_window, context(), m_window.centralWidget());
        controller->setDelegate([this](const QList<BaseMedia*>& media) { m_notified.append(media); });
        return controller;
    }

    // A relation carries the position of a medium within one record, so the same medium can have
    // another order elsewhere. -1 stands for no relation.
    static float orderOf(BaseMedia* media, Person* record)
    {
        MediaRelation* relation = media->findRelationToMediaContainer(record);
        return relation ? relation->order() : -1;
    }

    QString writePDF(const QString& name)
    {
        const QString path = m_dir.filePath(name);
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("Parish register"));
        // Ends the drawing, and with it the document, before the path is given to the caller.
        painter.end();
        return path;
    }

    // A file that exists but has no bytes, as opposed to a path with no file. EXPECT is used
    // because ASSERT cannot leave a function that returns a value.
    QString emptyFile(const QString& name)
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    }

    QList<QList<BaseMedia*>> m_notified;
};

// Covers the plain case: several files chosen at once become media in the order of the choice,
// behind what the record already has, and the delegate hears of them in a single call.
TEST_F(AddMediaControllerTest, PicturesAreAddedInChoiceOrderAfterTheLastAndReportedOnce)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    MediaPicture* first = addPicture(anna, QSize(40, 30));
    anna->orderMediaToBack(first);
    ASSERT_FLOAT_EQ(orderOf(first, anna), 1000.0f); // the first medium of a record

    const QStringList paths = {writePicture(QStringLiteral("wedding.png"), QSize(60, 40)),
                               writePicture(QStringLiteral("baptism.jpg"), QSize(50, 40), false, "JPG"),
                               writePicture(QStringLiteral("grave.png"), QSize(30, 60))};
    // An answer is the panel's result code, 1 for accepted, with the chosen paths.
    MediaPanels::setAnswersForTesting(QList<MediaPanels::Answer>{{1, paths}});
    auto controller = controllerFor(anna);
    controller->addPicture();

    const QList<MediaPanels::Request> requests = MediaPanels::requestsForTesting();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests.first().multiple);
    EXPECT_TRUE(requests.first().fileTypes.isEmpty());
    ASSERT_EQ(m_notified.size(), 1);
    const QList<BaseMedia*> added = m_notified.first();
    ASSERT_EQ(added.size(), 3);
    const QStringList titles = {QStringLiteral("wedding"), QStringLiteral("baptism"), QStringLiteral("grave")};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(dynamic_cast<MediaPicture*>(added.at(i)), nullptr);
        // The title is the file name without its suffix.
        EXPECT_EQ(added.at(i)->title(), titles.at(i));
        // New media go in steps of 100 after the last one: 1100, 1200 and 1300 behind the existing
        // 1000.
        EXPECT_FLOAT_EQ(orderOf(added.at(i), anna), 1000.0f + 100.0f * float(i + 1));
    }
    EXPECT_EQ(anna->mediaRelations().size(), 4);
    EXPECT_EQ(EditingSupport::questionsAsked(), 0);
}

// A bad file must neither stop the good ones after it nor raise an alert of its own. One alert per
// add call covers all that were skipped.
TEST_F(AddMediaControllerTest, UnreadableFilesOfEveryKindAreSkippedWithOneAlertAfterTheOthers)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    auto controller = controllerFor(anna);
    EditingSupport::setNextAnswers({1000, 1000});

    // Two readable pictures surround a path without a file and an empty file, so two media and one
    // alert are expected.
    MediaPanels::setAnswersForTesting(QList<MediaPanels::Answer>{
        {1, {writePicture(QStringLiteral("a.png"), QSize(20, 20)), m_dir.filePath(QStringLiteral("gone.png")),
             emptyFile(QStringLiteral("empty.jpg")), writePicture(QStringLiteral("b.png"), QSize(20, 20))}}});
    controller->addPicture();
    ASSERT_EQ(m_notified.size(), 1);
    EXPECT_EQ(m_notified.last().size(), 2);
    EXPECT_EQ(EditingSupport::questionsAsked(), 1);

    // The missing file comes first here, which shows that the loop goes on after a failure.
    MediaPanels::setAnswersForTesting(QList<MediaPanels::Answer>{
        {1, {m_dir.filePath(QStringLiteral("missing.pdf")), writePDF(QStringLiteral("register.pdf"))}}});
    controller->addPDF();
    // Setting new answers starts the list of requests afresh; otherwise the first entry would
    // still be the picture panel with its empty type list.
    EXPECT_EQ(MediaPanels::requestsForTesting().first().fileTypes, QStringList{QStringLiteral("pdf")});
    ASSERT_EQ(m_notified.size(), 2);
    ASSERT_EQ(m_notified.last().size(), 1);
    EXPECT_NE(dynamic_cast<MediaPDF*>(m_notified.last().first()), nullptr);
    EXPECT_EQ(EditingSupport::questionsAsked(), 2);
    // Two pictures and one PDF; skipped files leave no relation behind.
    EXPECT_EQ(anna->mediaRelations().size(), 3);
}

TEST_F(AddMediaControllerTest, CancelledPanelsAddNothingAndTellNobody)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    auto controller = controllerFor(anna);
    // Result code 0 means cancelled. A path is given all the same, to show that the code decides
    // and not the list.
    MediaPanels::setAnswersForTesting(QList<MediaPanels::Answer>{{0, {writePicture(QStringLiteral("a.png"), QSize(20, 20))}}});
    controller->addPicture();
    controller->addAudio(); // no answer queued: cancelled
    EXPECT_TRUE(m_notified.isEmpty());
    EXPECT_TRUE(anna->mediaRelations().isEmpty());
}

// A link is added without any panel and starts with no address. As the first medium of its record
// it gets order 1000.
TEST_F(AddMediaControllerTest, WebLinkHasNoAddressAndIsOrderedFirstAsThousand)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    auto controller = controllerFor(anna);
    controller->addURL();
    ASSERT_EQ(m_notified.size(), 1);
    // value(0) gives a null pointer for an empty list, so a report without media fails the next
    // assertion and does not crash.
    auto* link = dynamic_cast<MediaURL*>(m_notified.first().value(0));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->url().isEmpty());
    EXPECT_FLOAT_EQ(orderOf(link, anna), 1000.0f);
}

// Choosing a medium the record already has must move its relation to the end, while one from
// another record gets a new relation. The person starts with portrait at 1000 and house at 1100.
TEST_F(AddMediaControllerTest, ExistingMediumMovesItsRelationLastWithoutASecondOne)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    Person* karl = person(QStringLiteral("Karl"), QStringLiteral("Berg"));
    MediaPicture* portrait = addPicture(anna, QSize(20, 20));
    anna->orderMediaToBack(portrait);
    MediaPicture* house = addPicture(anna, QSize(20, 20));
    anna->orderMediaToBack(house);
    MediaPicture* letter = addPicture(karl, QSize(20, 20));
    portrait->setTitle(QStringLiteral("Portrait"));
    house->setTitle(QStringLiteral("House"));
    letter->setTitle(QStringLiteral("Letter"));
    // Lets the new media and titles take effect before the list of existing media is opened.
    context()->processPendingChanges();

    auto controller = controllerFor(anna);
    controller->addExistingMedia();
    MediaSelectionWidget* list = controller->mediaSelectionWidget();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->isOpen());
    // Committing without a selection does nothing.
    list->mediaArrayController()->setSelectedObjects({});
    controller->selectMediaDidCommit();
    EXPECT_TRUE(m_notified.isEmpty());

    list->mediaArrayController()->setSelectedObjects({portrait->variant()});
    controller->selectMediaDidCommit();
    ASSERT_EQ(m_notified.size(), 1);
    EXPECT_EQ(m_notified.first(), QList<BaseMedia*>{portrait});
    // Still two relations: portrait moved from 1000 to 1200, behind house, and was not linked a
    // second time.
    EXPECT_EQ(anna->mediaRelations().size(), 2);
    EXPECT_FLOAT_EQ(orderOf(portrait, anna), orderOf(house, anna) + 100.0f);

    list->mediaArrayController()->setSelectedObjects({letter->variant()});
    controller->selectMediaDidCommit();
    // The letter so far belonged to Karl only. Anna gains a third relation for it, 100 behind
    // portrait.
    EXPECT_EQ(anna->mediaRelations().size(), 3);
    EXPECT_FLOAT_EQ(orderOf(letter, anna), orderOf(portrait, anna) + 100.0f);
}

// Characters that are wildcards in some query languages must count as plain text in the search,
// while case and accents are ignored.
TEST_F(AddMediaControllerTest, ExistingMediaListSearchesTitlesLiterally)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    const QStringList titles = {QStringLiteral("50% done"), QStringLiteral("500 done"), QStringLiteral("Fifty Grave"),
                                QStringLiteral("Église Saint-Jean")};
    for (const QString& title : titles)
        addPicture(anna, QSize(10, 10))->setTitle(title);
    context()->processPendingChanges();
    auto controller = controllerFor(anna);
    controller->addExistingMedia();
    MediaSelectionWidget* list = controller->mediaSelectionWidget();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->mediaArrayController()->rowCount(), 4);
    const struct
    {
        const char* search;
        // Read as a wildcard, the percent sign would also find "500 done", giving 2, and the
        // underscore would find all four titles and not none. An empty search shows the whole
        // list.
        int rows;
    } cases[] = {{"50%", 1}, {"50", 2}, {"fifty", 1}, {"eglise", 1}, {"_", 0}, {"", 4}};
    for (const auto& c : cases) {
        // Setting the text filters at once, so the row count can be read on the next line.
        list->searchField()->setText(QString::fromUtf8(c.search));
        EXPECT_EQ(list->mediaArrayController()->rowCount(), c.rows) << c.search;
    }
}

// Whether a picture is reduced depends on its size in pixels and on the setting, which is written
// anew before each picture.
TEST_F(AddMediaControllerTest, LargePicturesAreReducedOnlyWhenTheSettingIsOn)
{
    const struct
    {
        QSize size;
        bool reduce;
        QSize stored;
    } cases[] = {
        {QSize(2400, 1600), true, QSize(1000, 667)},
        {QSize(2400, 1600), false, QSize(2400, 1600)},
        {QSize(800, 600), true, QSize(800, 600)},
    };
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    auto controller = controllerFor(anna);
    int n = 0;
    for (const auto& c : cases) {
        const QString path = writePicture(QStringLiteral("large%1.png").arg(++n), c.size, true);
        // Every file is above 614400 bytes, so the cases differ in pixels and setting, and none is
        // left alone just for being a small file.
        ASSERT_GT(QFileInfo(path).size(), 600 * 1024);
        UserDefaults::standardUserDefaults().setInteger(c.reduce ? 1 : 0, QStringLiteral("reduceLargePictureSizesForMedia"));
        MediaPanels::setAnswersForTesting(QList<MediaPanels::Answer>{{1, {path}}});
        controller->addPicture();
        auto* picture = dynamic_cast<MediaPicture*>(m_notified.last().value(0));
        ASSERT_NE(picture, nullptr);
        const QSize stored = picture->picture().size();
        // One pixel of tolerance, since scaling may round the shorter side either way.
        EXPECT_NEAR(stored.width(), c.stored.width(), 1) << n;
        EXPECT_NEAR(stored.height(), c.stored.height(), 1) << n;
    }
}

// Goes through the widget and its buttons in place of calling an add method, so it also covers the
// link between button and controller.
TEST_F(AddMediaControllerTest, ButtonWidgetOffersTheWaysAndClosesWhenOneStarts)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    auto controller = controllerFor(anna);
    controller->open();
    ButtonsOptionsWidget* widget = controller->createWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isOpen());
    QStringList names;
    for (QPushButton* b : widget->buttonsView()->findChildren<QPushButton*>())
        names << b->objectName();
    // Only the ways listed here are required. Further buttons may be present, as the check asks
    // for each name and not for an exact list.
    for (const char* key : {"_SharedSubView_Media_AddPictureButton", "_SharedSubView_Media_AddPDFButton",
                            "_SharedSubView_Media_AddAudioButton", "_SharedSubView_Media_AddVideoButton",
                            "_SharedSubView_Media_AddURLButton", "_SharedSubView_Media_AddExistingMedia"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(key))) << key;
    for (QPushButton* b : widget->buttonsView()->findChildren<QPushButton*>())
        if (b->objectName() == QLatin1String("_SharedSubView_Media_AddURLButton"))
            b->click();
    // The click has started the way already; the event loop gets its turn before the widget is
    // expected to be closed.
    settle();
    EXPECT_FALSE(widget->isOpen());
    EXPECT_EQ(m_notified.size(), 1);
}

// Loads each icon by name and counts the pixels that are not fully transparent, which catches both
// a missing picture and one that draws nothing.
TEST_F(AddMediaControllerTest, EveryWayToAddMediaHasAVisibleIcon)
{
    // The recording ways show only where recording is possible; their icons must draw all the same.
    for (const char* name : {"MediaAddPictureIcon.png", "MediaAddPictureFromPicturesFolderIcon.png", "MediaRecordPictureIcon.png",
                             "MediaAddPDFIcon.png", "MediaAddAudioIcon.png", "MediaRecordAudioIcon.png", "MediaAddVideoIcon.png",
                             "MediaRecordVideoIcon.png", "MediaAddURLIcon.png", "MediaAddExistingMediaIcon.png"}) {
        const QImage image = AppImages::iconNamed(QString::fromLatin1(name)).pixmap(32, 32).toImage();
        ASSERT_FALSE(image.isNull()) << name;
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        // 32 of the 1024 pixels in a 32 by 32 icon are about three percent, enough to rule out
        // stray dots while thin drawings still pass.
        EXPECT_GT(drawn, 32) << name;
    }
}

// Two folders are needed to tell reading from writing: the dialog must open in "scans" and the
// setting must name "letters" afterwards.
TEST_F(AddMediaControllerTest, ThePanelStartsInTheFolderChosenLastAndRemembersTheNewOne)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("scans")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("letters")));
    const QString letter = writePicture(QStringLiteral("letters/letter.png"), QSize(30, 20));
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("fileDialogLastFolder");
    defaults.setObject(m_dir.filePath(QStringLiteral("scans")), key);
    // Without test answers the controller opens a real dialog. addPicture() returns while it is
    // still open, which is why the dialog can be found and operated below.
    MediaPanels::setAnswersForTesting(std::nullopt); // the real panel
    auto controller = controllerFor(anna);
    controller->addPicture();
    auto* dialog = m_window.findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->directory().absolutePath(), m_dir.filePath(QStringLiteral("scans")));
    // The object name of the line edit inside Qt's own file dialog. A dialog drawn by the platform
    // has no such child, and the assertion after this would fail.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    field->setText(letter); // typed as a path (selectFile leaves a focused field as it is)
    // QFileDialog makes accept() protected, but it is public in QDialog. As the method is virtual,
    // the call through the base still runs the file dialog's version, which reads the typed path.
    static_cast<QDialog*>(dialog)->accept(); // the dialog's own accept, as its Open button
    settle();
    ASSERT_EQ(m_notified.size(), 1);
    EXPECT_EQ(m_notified.first().size(), 1);
    // The folder of the chosen file is remembered, not the file itself.
    EXPECT_EQ(defaults.stringForKey(key), m_dir.filePath(QStringLiteral("letters")));
    // The defaults are shared by the whole process, so the key is removed for the tests that
    // follow.
    defaults.removeObjectForKey(key);
}

} // namespace
