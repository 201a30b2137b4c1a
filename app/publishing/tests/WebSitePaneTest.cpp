/*
 * Exercises the route from choosing a web site's settings to publishing it. The settings pane
 * keeps its properties in the defaults under a key built from the document's path, and its Next
 * button hands them as "webSiteDescription" to a follow-up pane, which writes the site into a
 * folder or burns it to a disc. The tests act on the real widgets and then compare the stored
 * defaults, the files on disk and the alerts, notices and opened URLs that the fixture collects.
 * Settings are read back only after the panes are flushed, and a burn dialog's answer is set up
 * before the burn starts. The drive lister and the environment variables are process-wide, so the
 * tests that replace them put them back.
 */
#include "PublishingTestSupport.h"

#include "publishing/BookPane.h"
#include "publishing/BurnWebSitePane.h"
#include "publishing/DiscBurning.h"
#include "publishing/HardDiskWebSitePane.h"
#include "publishing/PublishingSupport.h"
#include "publishing/WebSitePane.h"

#include "panes/FunctionPaneContainerView.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/MyDocument.h"

#include "objectstore/ManagedObject.h"
#include "website/classic/WebSiteExport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cfloat>

using namespace Qt::StringLiterals;

namespace {

WebSitePane* webSitePane(BaseFunctionPaneController* pane)
{
    // Gives null when the pane is of another class, so callers assert on the result before using
    // it.
    return qobject_cast<WebSitePane*>(pane);
}

QString storedKey(const QString& documentPath)
{
    // An empty path, as an unsaved document has, gives the bare class-wide key. A path such as
    // "/a/b" gives "/a/b_WebSitePane_webSiteProperties". The pane must build the same keys, or
    // these tests would look in the wrong place.
    return documentPath.isEmpty() ? u"WebSitePane_webSiteProperties"_s
                                  : documentPath + u"_WebSitePane_webSiteProperties"_s;
}

// Answers the next burn set-up dialog once it is up.
void answerSetup(std::function<void(BurnSetupDialog*)> answer)
{
    // Polls because the dialog is created inside burn(), which does not return until it is
    // answered. Call this before burn(). The answer is copied but its captures by reference are
    // not, so the caller's locals must live until the dialog has been dealt with.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<BurnSetupDialog*>(w); dialog && dialog->isVisible()) {
                // Stopped before the answer runs, so that an answer which processes events cannot
                // be called a second time by the next tick. deleteLater() is used because the
                // timer is still emitting its signal here.
                timer->stop();
                timer->deleteLater();
                answer(dialog);
                return;
            }
    });
    timer->start();
}

// The volume id and the files under "/HTML" of a disc image, as xorriso reads them back.
std::pair<QString, QStringList> readImage(const QString& image)
{
    QProcess p;
    // The arguments go as a list without a shell, so the image path needs no quoting. The "stdio:"
    // prefix makes xorriso treat the path as a plain file rather than an optical drive.
    p.start(DiscBurning::program(), {u"-indev"_s, u"stdio:"_s + image, u"-pvd_info"_s, u"-find"_s, u"/HTML"_s, u"-type"_s, u"f"_s});
    p.waitForFinished(60000);
    QString volume;
    QStringList files;
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(u'\n')) {
        // The prefix, padding included, is 15 characters long, so mid(15) leaves just the volume
        // id. Each file comes on a quoted line: "'/HTML/index.html'" has 18 characters, and mid(7,
        // 10) cuts the 7 leading ones and the closing quote to give "index.html".
        if (line.startsWith(u"Volume Id    : "_s))
            volume = line.mid(15);
        else if (line.startsWith(u"'/HTML/"_s))
            files.append(line.mid(7, line.size() - 8));
    }
    // Sorted so that the order in which xorriso walks the image does not matter when the list is
    // compared with that of a folder.
    files.sort();
    return {volume, files};
}

} // namespace

TEST_F(PublishingTest, EachDatabaseFileKeepsItsOwnSiteSettings)
{
    // Two saved documents must keep separate settings, while the third, created with false, has no
    // file and so falls back to the shared key.
    MyDocument* first = newDocument(u"First"_s);
    MyDocument* second = newDocument(u"Second"_s);
    MyDocument* untitled = newDocument(u"Untitled"_s, false);
    ASSERT_TRUE(first && second && untitled);
    const QString firstPath = first->fileURL().toLocalFile();
    const QString secondPath = second->fileURL().toLocalFile();

    // A stored description lacking "showHistory", with person charts switched off.
    defaults().setObject(QVariantMap{{u"title"_s, u"Lindqvist Family"_s}, {u"showPersonCharts"_s, 0},
                                     {u"themePath"_s, WebSiteExport::availableThemePaths().last()}},
                         storedKey(secondPath));

    // The second document's settings are already stored at this point, so finding the default
    // title here shows that they do not leak into the first document.
    WebSitePane* pane = webSitePane(open(first, u"WebSitePane"_s, siteAttributes(u"HardDiskWebSitePane"_s)));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->documentFileName(), firstPath);
    EXPECT_EQ(pane->webSiteProperties().value(u"title"_s).toString(), u"Our Family History"_s);
    auto* title = pane->contentView()->findChild<QLineEdit*>(u"titleField"_s);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), u"Our Family History"_s);
    title->setText(u"Ahnen <Erste>"_s);
    // QLineEdit::setText() does not emit editingFinished, so it is sent by hand to stand for the
    // user leaving the field.
    Q_EMIT title->editingFinished();
    pane->themesView()->setCurrentRow(0);
    // Closing the pane keeps what was edited.
    first->pathPaneContainerController()->flushAllPanes();
    settle();

    // The title holds angle brackets and must come back exactly as typed: the stored value is the
    // raw text, with no HTML escaping applied.
    const QVariantMap firstStored = defaults().objectForKey(storedKey(firstPath)).toMap();
    EXPECT_EQ(firstStored.value(u"title"_s).toString(), u"Ahnen <Erste>"_s);

    WebSitePane* other = webSitePane(open(second, u"WebSitePane"_s, siteAttributes(u"HardDiskWebSitePane"_s)));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->webSiteProperties().value(u"title"_s).toString(), u"Lindqvist Family"_s);
    // The stored map has no "showHistory", so this true comes from the defaults being filled in
    // under the stored values. The stored 0 for "showPersonCharts" must survive that merge and
    // also select entry 0 of the pop-up.
    EXPECT_EQ(other->webSiteProperties().value(u"showHistory"_s), QVariant(true));
    EXPECT_EQ(other->webSiteProperties().value(u"showPersonCharts"_s).toInt(), 0);
    EXPECT_EQ(other->contentView()->findChild<QComboBox*>(u"showPersonChartsPopUp"_s)->currentIndex(), 0);
    ASSERT_EQ(other->themesView()->selectedItems().size(), 1);
    // The last theme path was stored, so the last row must be selected. This relies on the rows
    // following the order of availableThemePaths().
    EXPECT_EQ(other->themesView()->currentRow(), other->themesView()->count() - 1);

    // An unsaved document shares the class-wide set; a stored theme that is gone gives way to the first.
    defaults().setObject(QVariantMap{{u"themePath"_s, u"/no/such/theme"_s}}, storedKey({}));
    WebSitePane* shared = webSitePane(open(untitled, u"WebSitePane"_s, siteAttributes(u"HardDiskWebSitePane"_s)));
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->documentFileName().isEmpty());
    EXPECT_EQ(shared->themesView()->currentRow(), 0);
    EXPECT_EQ(shared->themesView()->selectedItems().size(), 1);
    // The value comes first and the key second, as in setObject() and setValue().
    shared->setWebSitePropertyValue(u"Class-wide"_s, u"title"_s);
    untitled->pathPaneContainerController()->flushAllPanes();
    settle();
    EXPECT_EQ(defaults().objectForKey(storedKey({})).toMap().value(u"title"_s).toString(), u"Class-wide"_s);
    EXPECT_EQ(defaults().objectForKey(storedKey(secondPath)).toMap().value(u"title"_s).toString(), u"Lindqvist Family"_s);
}

TEST_F(PublishingTest, NextHandsOnTheDescriptionWithTheActiveCharts)
{
    MyDocument* document = newDocument(u"Charts"_s);
    ASSERT_NE(document, nullptr);
    // Makes four charts, which the checks below expect as "Chart 1" to "Chart 4" in list order.
    fillFixture(document, 4);

    // Login and tree name are passed in with the opening attributes, to check that the settings
    // pane carries them through to the follow-up pane although it does not edit them.
    QVariantMap attributes = siteAttributes(u"HardDiskWebSitePane"_s);
    attributes.insert(u"loginName"_s, u"member7"_s);
    attributes.insert(u"treeName"_s, u"Ahnen"_s);
    WebSitePane* pane = webSitePane(open(document, u"WebSitePane"_s, attributes));
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->chartsView()->count(), 4);
    ASSERT_NE(pane->saveButton(), nullptr);
    // Nothing stored yet: the first theme is chosen, so Next works at once.
    ASSERT_EQ(pane->themesView()->selectedItems().size(), 1);
    EXPECT_EQ(pane->themesView()->currentRow(), 0);
    EXPECT_TRUE(pane->saveButton()->isEnabled());
    // clearSelection() leaves the current row as it was, so Next has to follow the selection and
    // not currentRow().
    pane->themesView()->clearSelection();
    EXPECT_FALSE(pane->saveButton()->isEnabled()) << "no theme chosen";
    pane->themesView()->setCurrentRow(1);
    EXPECT_TRUE(pane->saveButton()->isEnabled());
    // Items count from 0 and chart titles from 1: unchecking items 0 and 2 drops "Chart 1" and
    // "Chart 3", so "Chart 2" and "Chart 4" remain to be exported.
    pane->chartsView()->item(0)->setCheckState(Qt::Unchecked);
    pane->chartsView()->item(2)->setCheckState(Qt::Unchecked);
    pane->languagesButton()->setCurrentIndex(1);
    shoot(pane->contentView(), u"WebSitePane"_s);

    pane->saveButton()->click();
    settle();
    // Next replaces the current pane with the one named in the attributes, so the result is read
    // from the new pane's own description and not from the settings pane.
    auto* target = qobject_cast<HardDiskWebSitePane*>(current(document));
    ASSERT_NE(target, nullptr);
    const QVariantMap handedOn = target->functionPaneDescription()->localFunctionPaneAttributes();
    const QVariantMap description = handedOn.value(u"webSiteDescription"_s).toMap();
    EXPECT_EQ(description.value(u"themePath"_s).toString(), WebSiteExport::availableThemePaths().at(1));
    EXPECT_EQ(description.value(u"localization"_s).toString(), u"de"_s);
    QStringList charts;
    for (const QVariant& v : description.value(u"graphicsViewsToExport"_s).toList())
        charts.append(ManagedObject::fromVariant(v)->value(u"title"_s).toString());
    EXPECT_EQ(charts, (QStringList{u"Chart 2"_s, u"Chart 4"_s}));
    EXPECT_EQ(handedOn.value(u"loginName"_s).toString(), u"member7"_s);
    EXPECT_EQ(handedOn.value(u"treeName"_s).toString(), u"Ahnen"_s);
    // No password was passed in, so the key must be missing altogether, not present with an empty
    // value.
    EXPECT_FALSE(handedOn.contains(u"loginPassword"_s));

    const QVariantMap stored = defaults().objectForKey(storedKey(document->fileURL().toLocalFile())).toMap();
    // The chosen charts belong to this one hand-over and are left out of the stored settings,
    // whereas the language is kept. That is why a later opening shows each chart checked again.
    EXPECT_FALSE(stored.contains(u"graphicsViewsToExport"_s));
    EXPECT_EQ(stored.value(u"localization"_s).toString(), u"de"_s);
    shoot(target->contentView(), u"HardDiskWebSitePane"_s);

    // Back, then a new opening: every chart active again, the language kept.
    document->pathPaneContainerController()->removeLastFunctionPane();
    settle();
    ASSERT_NE(webSitePane(current(document)), nullptr);
    // Going back shows the earlier settings pane with its state intact. It has to be flushed away
    // first, so that the next opening builds its state from the defaults.
    document->pathPaneContainerController()->flushAllPanes();
    settle();
    WebSitePane* again = webSitePane(open(document, u"WebSitePane"_s, siteAttributes(u"HardDiskWebSitePane"_s)));
    ASSERT_NE(again, nullptr);
    for (int i = 0; i < again->chartsView()->count(); ++i)
        EXPECT_EQ(again->chartsView()->item(i)->checkState(), Qt::Checked) << i;
    EXPECT_EQ(again->languagesButton()->currentIndex(), 1);
    EXPECT_EQ(again->themesView()->currentRow(), 1);
}

TEST_F(PublishingTest, RowsAndNextNeedTheFollowUpPane)
{
    MyDocument* document = newDocument(u"Rows"_s);
    ASSERT_NE(document, nullptr);
    MainWindowFunctionsListCategory* publish = document->functionsList()->categoryForIdentifier(u"publishCategory"_s);
    ASSERT_NE(publish, nullptr);
    EXPECT_TRUE(MainWindowFunctionsList::isItemShown(publish->itemForFunctionIdentifier(u"HardDiskWebsite"_s)));
    EXPECT_TRUE(MainWindowFunctionsList::isItemShown(publish->itemForFunctionIdentifier(u"BurnWebsite"_s)));
    // A follow-up that is not part of the program keeps both the row and Next off.
    const bool webDisk = FunctionPaneClass::classNamed(u"DotMacWebSitePane"_s) != nullptr;
    EXPECT_EQ(MainWindowFunctionsList::isItemShown(publish->itemForFunctionIdentifier(u"MobileMeWebsite"_s)), webDisk);
    WebSitePane* pane = webSitePane(open(document, u"WebSitePane"_s, siteAttributes(u"NoSuchPane"_s)));
    ASSERT_NE(pane, nullptr);
    pane->themesView()->setCurrentRow(0);
    EXPECT_FALSE(pane->saveButton()->isEnabled());
    // Called directly because the disabled button would swallow a click. The method itself must
    // also refuse to move on when the follow-up class does not exist, leaving the current pane in
    // place.
    pane->openSavePane();
    EXPECT_EQ(current(document), pane);
}

TEST_F(PublishingTest, FolderTargetWritesTheSiteAndOpensItOnlyWhenAsked)
{
    MyDocument* document = newDocument(u"Folder"_s);
    ASSERT_NE(document, nullptr);
    fillFixture(document);
    const QVariantMap description{{u"title"_s, u"Site"_s}, {u"themePath"_s, WebSiteExport::availableThemePaths().first()},
                                  {u"localization"_s, u"en"_s}};
    auto* pane = qobject_cast<HardDiskWebSitePane*>(
        open(document, u"HardDiskWebSitePane"_s, {{u"webSiteDescription"_s, description}}));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->pathTextField()->text().endsWith(u"/Website"_s));

    // The first case needs several missing parent folders to be created and asks for the site to
    // be opened; the second asks for neither.
    const struct {
        const char* folder;
        bool openAfter;
    } cases[] = {{"new/nested/site", true}, {"quiet", false}};
    for (const auto& c : cases) {
        // Cleared on each round so that the counts below concern one export only. The notice left
        // by the last round is the one still counted at the end of the test.
        m_opened.clear();
        m_notices.clear();
        // Sets the answer that the fixture gives to the next save panel, which changePath() asks
        // for. An empty path stands for a cancelled panel.
        m_nextSavePath = m_dir.filePath(QString::fromLatin1(c.folder));
        pane->changePath();
        EXPECT_EQ(pane->pathTextField()->text(), m_nextSavePath);
        pane->setValue(c.openAfter, u"openInSafariAfterExport"_s);
        EXPECT_TRUE(pane->startExport()) << c.folder << " " << m_alerts.join(u'|').toStdString();
        const QString index = QDir(m_nextSavePath).filePath(u"index.html"_s);
        EXPECT_TRUE(QFile::exists(index)) << c.folder;
        EXPECT_EQ(m_opened, c.openAfter ? QList<QUrl>{QUrl::fromLocalFile(index)} : QList<QUrl>{}) << c.folder;
        // Done is said, with where and how many pages.
        ASSERT_EQ(m_notices.size(), 1) << c.folder;
        EXPECT_TRUE(m_notices.first().contains(m_nextSavePath)) << m_notices.first().toStdString();
        // Counts the HTML files on disk, subfolders included, so the number in the notice is
        // checked against what was really written. With 12 files the notice must contain "12
        // pages".
        int pages = 0;
        for (QDirIterator it(m_nextSavePath, {u"*.html"_s}, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
            ++pages;
        EXPECT_GT(pages, 1);
        EXPECT_TRUE(m_notices.first().contains(QString::number(pages) + u" pages"_s)) << m_notices.first().toStdString();
    }
    EXPECT_TRUE(m_alerts.isEmpty());

    // A cancelled panel changes nothing; "~" is the home folder.
    m_nextSavePath.clear();
    pane->changePath();
    EXPECT_EQ(pane->valueForKey(u"exportPath"_s).toString(), m_dir.filePath(u"quiet"_s));

    // A folder that cannot be made: the alert names it and nothing opens.
    QFile blocker(m_dir.filePath(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // No editingFinished is sent here, so the typed path has to reach startExport() without it;
    // otherwise the export would go to the earlier "quiet" folder and succeed.
    pane->pathTextField()->setText(m_dir.filePath(u"blocker/site"_s));
    // Opening is switched on so that the empty list of opened URLs shows the failure prevented it,
    // and not the setting.
    pane->setValue(true, u"openInSafariAfterExport"_s);
    m_opened.clear();
    EXPECT_FALSE(pane->startExport());
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().contains(u"blocker"_s)) << m_alerts.first().toStdString();
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(m_notices.size(), 1); // only the earlier success
}

TEST_F(PublishingTest, DiscTargetBurnsTheSiteIntoHTMLAndAlwaysRemovesTheBurnFolder)
{
    if (QStandardPaths::findExecutable(DiscBurning::program()).isEmpty())
        GTEST_SKIP() << "xorriso is not installed";
    MyDocument* document = newDocument(u"Disc"_s);
    ASSERT_NE(document, nullptr);
    fillFixture(document);
    const QVariantMap description{{u"title"_s, u"Site"_s}, {u"themePath"_s, WebSiteExport::availableThemePaths().first()},
                                  {u"localization"_s, u"en"_s}, {u"exportGraphicsViews"_s, false}};
    // The same site written into a folder, for comparison.
    const QString reference = m_dir.filePath(u"reference"_s);
    WebSiteExport exporter(reference + u'/', document->managedObjectContext(), description);
    // The exporter's result tests false on success, the opposite of the folder pane's
    // startExport(), which returns true.
    ASSERT_FALSE(exporter.startExport());

    auto* pane = qobject_cast<BurnWebSitePane*>(open(document, u"BurnWebSitePane"_s, {{u"webSiteDescription"_s, description}}));
    ASSERT_NE(pane, nullptr);
    auto* name = pane->contentView()->findChild<QLineEdit*>(u"cdNameField"_s);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), u"Family Web Site"_s);
    // A leading dash could be read as an option, and the semicolon and star mean something to a
    // shell. The name must reach the disc as these eight literal characters.
    name->setText(u"-x; rm *"_s);
    Q_EMIT name->editingFinished();
    shoot(pane->contentView(), u"BurnWebSitePane"_s);

    const QString image = m_dir.filePath(u"disc.iso"_s);
    const QString unwritable = m_dir.filePath(u"no/such/folder/disc.iso"_s);
    // Replaces the search for real drives with two image files: row 0 can be written, row 1 lies
    // in a folder that does not exist. The lambda refers to local variables, so it must be removed
    // before they go out of scope.
    DiscBurning::setDriveListerForTesting([&] {
        return QList<DiscBurning::Drive>{{u"stdio:"_s + image, u"Image file"_s}, {u"stdio:"_s + unwritable, u"Nowhere"_s}};
    });

    // Cancel at set-up.
    QString burnFolder;
    // The site is already exported when the dialog appears, which is why index.html can be checked
    // here. The folder's path is noted now because the pane forgets it once the burn is over.
    answerSetup([&](BurnSetupDialog* dialog) {
        burnFolder = pane->burnFolderPath();
        EXPECT_TRUE(QFile::exists(burnFolder + u"/HTML/index.html"_s));
        dialog->reject();
    });
    pane->burn();
    EXPECT_FALSE(burnFolder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(burnFolder));
    EXPECT_TRUE(pane->burnFolderPath().isEmpty());

    // A real burn into an image file.
    QSignalSpy ended(pane, &BurnWebSitePane::burnDidEnd);
    answerSetup([&](BurnSetupDialog* dialog) {
        burnFolder = pane->burnFolderPath();
        shoot(dialog, u"BurnSetupDialog"_s);
        dialog->drivesView()->setCurrentRow(0);
        dialog->burnButton()->click();
    });
    pane->burn();
    // burn() returns once the dialog is answered, while the writing goes on in the background.
    // wait() sees only signals sent after it starts, so the end must be reported through the event
    // loop. The limit is two minutes.
    ASSERT_TRUE(ended.wait(120000));
    EXPECT_TRUE(ended.first().first().toBool()) << m_alerts.join(u'|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(burnFolder));
    const auto [volume, files] = readImage(image);
    EXPECT_EQ(volume, u"-x; rm *"_s);
    // The disc must hold the same set of relative paths as the reference folder. Names are
    // compared here, not file contents.
    EXPECT_EQ(files, fileList(reference));
    EXPECT_TRUE(QFile::exists(m_dir.filePath(u"reference"_s))) << "the literal name removed nothing";

    // A drive that cannot be written: the error shows and the folder goes.
    ended.clear();
    m_alerts.clear();
    answerSetup([&](BurnSetupDialog* dialog) {
        burnFolder = pane->burnFolderPath();
        dialog->drivesView()->setCurrentRow(1);
        dialog->accept();
    });
    pane->burn();
    ASSERT_TRUE(ended.wait(120000));
    EXPECT_FALSE(ended.first().first().toBool());
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().startsWith(u"The disc could not be burned."_s)) << m_alerts.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(burnFolder));
    // An empty function takes the replacement away, so later tests do not call a lambda whose
    // captured locals are gone.
    DiscBurning::setDriveListerForTesting({});
}

TEST_F(PublishingTest, DiscTargetBurnsNothingWhenTheExportFails)
{
    MyDocument* document = newDocument(u"NoTheme"_s);
    ASSERT_NE(document, nullptr);
    // "/etc" is an existing folder but not a theme, so the export must fail on what the folder
    // contains and not merely on a missing path.
    const QVariantMap description{{u"themePath"_s, u"/etc"_s}};
    auto* pane = qobject_cast<BurnWebSitePane*>(open(document, u"BurnWebSitePane"_s, {{u"webSiteDescription"_s, description}}));
    ASSERT_NE(pane, nullptr);
    bool asked = false;
    // Records whether drives were looked up at all. No dialog answer is prepared, since the failed
    // export has to end burn() before the set-up stage.
    DiscBurning::setDriveListerForTesting([&] {
        asked = true;
        return QList<DiscBurning::Drive>{};
    });
    pane->burn();
    DiscBurning::setDriveListerForTesting({});
    EXPECT_FALSE(asked);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.first().contains(u"/etc"_s)) << m_alerts.first().toStdString();
    EXPECT_TRUE(pane->burnFolderPath().isEmpty());
    // Besides the pane forgetting its path, the test's temporary folder must hold no leftover burn
    // folder.
    EXPECT_TRUE(QDir(m_dir.filePath(u"tmp"_s)).entryList({u"Burn*"_s}, QDir::Dirs).isEmpty());
}

TEST(DiscBurningTest, ArgumentsAndOutputLines)
{
    const QStringList args = DiscBurning::burnArguments(u"/dev/sr0"_s, u"A name much longer than thirty-two characters"_s, u"/tmp/x/HTML"_s);
    // The volume id is cut to 32 characters: "A name much longer than " takes 24 and "thirty-t"
    // the other 8.
    EXPECT_EQ(args.at(args.indexOf(u"-volid"_s) + 1), u"A name much longer than thirty-t"_s);
    EXPECT_EQ(args.at(args.indexOf(u"-outdev"_s) + 1), u"/dev/sr0"_s);
    const int map = int(args.indexOf(u"-map"_s));
    EXPECT_EQ(args.mid(map, 3), (QStringList{u"-map"_s, u"/tmp/x/HTML"_s, u"/HTML"_s}));
    // xorriso carries out its commands in order and -commit writes the pending changes, so it has
    // to follow -map.
    EXPECT_EQ(args.last(), u"-commit"_s);

    // The opening line names no device and must be skipped, leaving two drives. The title joins
    // the quoted vendor and model with a space, dropping the quotes.
    const auto drives = DiscBurning::drivesFromDevicesOutput(
        u"Beginning to scan for devices ...\n0  -dev '/dev/sr0' rwrw-- :  'HL-DT-ST' 'DVDRAM GH24NSD1'\n"
        "1  -dev '/dev/sr1' rwrw-- :  'ASUS    ' 'BW-16D1HT'\n"_s);
    ASSERT_EQ(drives.size(), 2);
    EXPECT_EQ(drives[0].address, u"/dev/sr0"_s);
    EXPECT_EQ(drives[0].title, u"HL-DT-ST DVDRAM GH24NSD1"_s);
    EXPECT_EQ(drives[1].address, u"/dev/sr1"_s);

    // The line holds three percentages, 42.5, 0 and 50, and the one for writing must be picked,
    // not the fifo or buffer level. 42.5 is exact in binary, so comparing with equality works. The
    // next line shows that a percent sign alone does not count as progress.
    EXPECT_EQ(DiscBurning::progressFromLine(u"xorriso : UPDATE : Writing:  192s  42.5%   fifo   0%  buf  50%"_s), 42.5);
    EXPECT_EQ(DiscBurning::progressFromLine(u"xorriso : NOTE : 10% of nothing"_s), std::nullopt);
}

TEST_F(PublishingTest, BookPaneOpensByNameWithItsTwoFixedParts)
{
    MyDocument* document = newDocument(u"Book"_s);
    ASSERT_NE(document, nullptr);
    auto* pane = qobject_cast<BookPane*>(open(document, u"BookPane"_s));
    ASSERT_NE(pane, nullptr);
    FunctionPaneContainerView* view = pane->containerView();
    ASSERT_NE(view, nullptr);
    settle();
    // The parts are looked up by the names they are registered under, the same names used below to
    // fetch their classes.
    auto* pages = view->functionPaneSubViewControllerWithName(u"BookPane_Pages"_s);
    auto* preview = view->functionPaneSubViewControllerWithName(u"BookPane_Preview"_s);
    ASSERT_TRUE(pages && preview);
    const QRectF p = pages->containerFrame();
    const QRectF v = preview->containerFrame();
    EXPECT_GT(p.left(), v.left()) << "pages at the right";
    EXPECT_GE(p.width(), 150);
    EXPECT_LE(p.width(), 250);
    EXPECT_GE(v.width(), 200);
    EXPECT_GE(v.height(), 200);
    // A limit near the largest float, about 3.4e38, passes, while any real pixel height fails.
    EXPECT_GT(pages->maxFrameSize().height(), 1e38) << "unbounded height";
    for (const char* name : {"BookPane_Pages", "BookPane_Preview"}) {
        // Whether a part can be closed or moved is a property of its registered class, so it is
        // read there and not from the open view.
        const SubViewClass* c = SubViewClass::classNamed(QString::fromLatin1(name));
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->canClose()) << name;
        EXPECT_FALSE(c->canBeMoved()) << name;
    }
    EXPECT_EQ(pane->valueForKey(u"BookPane_Pages_layoutGridPath"_s).toString(), u"R;0.25;V"_s);
    EXPECT_FALSE(FunctionPaneClass::classNamed(u"BookPane"_s)->displayLoadingScreenPriorToOpen());
}

TEST(PublishingSupportTest, NewSitesHideLivingPersonsDetails)
{
    // A missing key would also read as false, so this fails both when the default is switched off
    // and when it is dropped.
    EXPECT_TRUE(WebSitePane::defaultWebSiteProperties().value(u"hideLivingPersonDetails"_s).toBool());
}

// "Opens in your browser" is said only where a browser can be started.
TEST(PublishingSupportTest, AWebBrowserIsFoundOnlyWhereTheDesktopNamesOne)
{
    // Saved first because the environment belongs to the whole process, and other tests need the
    // real PATH to find programs such as xorriso.
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // With PATH pointing at an empty folder and BROWSER unset, there is nothing left to find.
    // Either one left as it was could turn the answer to true on the machine running the test.
    qputenv("PATH", QFile::encodeName(bin.path()));
    qunsetenv("BROWSER");
    EXPECT_FALSE(PublishingSupport::hasWebBrowser());
    EXPECT_FALSE(PublishingSupport::openURL(QUrl::fromLocalFile(bin.filePath(u"index.html"_s))));

    QFile program(bin.filePath(u"x-www-browser"_s));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nexit 0\n");
    program.close();
    // The execute bit is needed, since a search for programs passes over files that cannot be run.
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(PublishingSupport::hasWebBrowser());
    ASSERT_TRUE(program.remove());

    // The script has been removed and PATH still names the empty folder, so BROWSER being set is
    // enough by itself: the program it names is not looked up.
    qputenv("BROWSER", "surf");
    EXPECT_TRUE(PublishingSupport::hasWebBrowser());
    qputenv("PATH", path);
    // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
    // nothing. Testing isNull() restores each case as it was.
    if (browser.isNull())
        qunsetenv("BROWSER");
    else
        qputenv("BROWSER", browser);
}
