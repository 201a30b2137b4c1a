/*
 * Tests the web generation pane: settings kept per database, the choice of theme and preset, the
 * colour rows and the export to a folder. What a form or row changes lands in webSiteProperties(),
 * from which webGenerationProperties() makes the generator's input, and it is found in the
 * settings once the pane is closed. Tests that need known layouts call useTestTemplates before
 * opening the pane. The question before a folder is replaced is answered by m_confirm, the one
 * before a preset is overwritten by answerQuestion.
 */
#include "PublishingTestSupport.h"

#include "publishing/HardDiskWebGenerationExportDialog.h"
#include "publishing/PublishingSupport.h"
#include "publishing/WebGenerationPane.h"
#include "publishing/WebGenerationPane_Themes.h"

#include "panes/PathPaneContainerController.h"
#include "shell/MyDocument.h"

#include "VTColorsHelper.h"
#include "website/WebSiteGeneration.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A property list file from a small XML body.
void writePlist(const QString& path, const QString& body)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The body is inserted as it stands, so it must already be well-formed XML.
    file.write(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>%1</dict></plist>\n"_s.arg(body).toUtf8());
}

QString colorParameter(const QString& key, const QString& defaultValue)
{
    // The key also makes the title, so BackColor is shown as "BackColor title". A colour is a text
    // of three parts from 0 to 1 for red, green and blue; 1.000000;0.000000;0.000000 is red.
    return u"<key>%1</key><dict><key>Type</key><string>Color</string><key>Title</key><string>%1 title</string>"
           u"<key>DefaultValue</key><string>%2</string></dict>"_s.arg(key, defaultValue);
}

// Layout Alpha: colours BackColor, MainColor, TextColor and a number Spacing; theme One with presets
// P1 and P2, theme Two with none. Layout Beta: theme Three.
QString writeTemplates(const QString& base)
{
    const QString layouts = base + u"/Layouts"_s;
    writePlist(layouts + u"/Alpha/Info.plist"_s,
               u"<key>Title</key><string>Alpha</string><key>Parameters</key><dict>"_s
                   + colorParameter(u"BackColor"_s, u"1.000000;1.000000;1.000000"_s)
                   + colorParameter(u"MainColor"_s, u"1.000000;0.000000;0.000000"_s)
                   + u"<key>Spacing</key><dict><key>Type</key><string>Number</string><key>Title</key><string>Spacing</string>"
                     u"<key>DefaultValue</key><integer>4</integer></dict></dict>"_s);
    // One adds TextColor to the parameters of its layout, so with this theme the inspector has
    // rows from both levels: BackColor and MainColor from Alpha, TextColor from One.
    writePlist(layouts + u"/Alpha/Themes/One/Info.plist"_s,
               u"<key>Title</key><string>One</string><key>Parameters</key><dict>"_s
                   + colorParameter(u"TextColor"_s, u"0.000000;0.000000;0.000000"_s)
                   + u"</dict><key>Presets</key><array>"
                     u"<dict><key>ID</key><string>P1</string><key>Title</key><string>Preset one</string><key>Parameters</key>"
                     u"<dict><key>MainColor</key><string>0.000000;0.000000;1.000000</string><key>Spacing</key><integer>8</integer></dict></dict>"
                     u"<dict><key>ID</key><string>P2</string><key>Title</key><string>Preset two</string><key>Parameters</key>"
                     u"<dict><key>MainColor</key><string>0.000000;1.000000;0.000000</string></dict></dict></array>"_s);
    writePlist(layouts + u"/Alpha/Themes/Two/Info.plist"_s, u"<key>Title</key><string>Two</string>"_s);
    writePlist(layouts + u"/Beta/Info.plist"_s, u"<key>Title</key><string>Beta</string>"_s);
    writePlist(layouts + u"/Beta/Themes/Three/Info.plist"_s, u"<key>Title</key><string>Three</string>"_s);
    return base;
}

class WebGenerationPaneTest : public PublishingTest
{
protected:
    void SetUp() override
    {
        PublishingTest::SetUp();
        // The trash of this test: under its own data folder.
        QDir().mkpath(m_dir.filePath(u"xdg-data"_s));
        qputenv("XDG_DATA_HOME", m_dir.filePath(u"xdg-data"_s).toUtf8());
        // m_confirm is read when the question comes up, so a test can change the answer between
        // two exports.
        PublishingSupport::setConfirmationAnswerForTesting([this](const QString& message) {
            m_questions.append(message);
            return m_confirm;
        });
    }
    void TearDown() override
    {
        // Both functions are taken out before the base TearDown: one may hold a path in this
        // test's folder, the other holds this fixture.
        WebGenerationPane_Themes::setLayoutsProviderForTesting({});
        PublishingSupport::setConfirmationAnswerForTesting({});
        PublishingTest::TearDown();
    }

    void useTestTemplates()
    {
        const QString base = writeTemplates(m_dir.filePath(u"templates"_s));
        // base is captured by value because the function is called long after this method has
        // returned.
        WebGenerationPane_Themes::setLayoutsProviderForTesting([base] { return WebSiteGeneration::layoutsFromResources(base); });
    }

    WebGenerationPane* openPane(MyDocument* document)
    {
        auto* pane = qobject_cast<WebGenerationPane*>(open(document, u"WebGenerationPane"_s));
        EXPECT_NE(pane, nullptr);
        return pane;
    }

    static void closePane(MyDocument* document)
    {
        // Tests look at the stored settings or open the pane again after this. Pointers to the old
        // pane and its views must not be used any more, as settle carries out pending deletions.
        document->pathPaneContainerController()->flushAllPanes();
        settle();
    }

    static QString storedKey(MyDocument* document)
    {
        // The identifier follows the prefix directly. This has to be the key under which the pane
        // stores its settings, or the checks would look in the wrong place.
        return u"WebGenerationPaneV5_savedWebSiteProperties"_s + document->databaseIdentifier();
    }

    static void choosePreset(WebGenerationPane_Themes* themes, int index)
    {
        themes->presetsPopUpButton()->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated, which Qt keeps for a choice by the user, so
        // the signal is sent by hand.
        Q_EMIT themes->presetsPopUpButton()->activated(index);
    }

    static WebGenerationPane_ColorWell* well(WebGenerationPane_Themes* themes, const QString& key)
    {
        // A view that has been deleted leaves a null entry, which is skipped. The static cast
        // relies on rows existing for colour parameters only. Without a row for the key the result
        // is null, and callers use it unchecked, so the key must be one of the theme's colours.
        for (const auto& view : themes->inspectorView()->views())
            if (view && view->key() == key)
                return static_cast<WebGenerationPane_ThemePropertiesInspectorViewColorPropertyView*>(view.data())->colorWell();
        return nullptr;
    }

    static QStringList rowKeys(WebGenerationPane_Themes* themes)
    {
        QStringList keys;
        for (const auto& view : themes->inspectorView()->views())
            if (view)
                keys.append(view->key());
        return keys;
    }

    static void answerQuestion(WebGenerationPane_Themes* themes, bool overwrite)
    {
        QMessageBox* box = themes->overwriteQuestion();
        ASSERT_NE(box, nullptr);
        const QList<QAbstractButton*> buttons = box->buttons();
        // For overwrite true this clicks the first button with AcceptRole, for false the first
        // with another role. The loop stops there, because the click answers the question and the
        // box may go away.
        for (QAbstractButton* button : buttons)
            if ((box->buttonRole(button) == QMessageBox::AcceptRole) == overwrite) {
                button->click();
                break;
            }
        settle();
    }

    QObject* startExport(WebGenerationPane* pane)
    {
        // The export goes through the bottom bar as it does for a user. exportToHardDisk gives
        // null when there is no theme, and then nothing is started. The tests judge an export by
        // its files, alerts and opened addresses, not by the returned dialog.
        auto* bar = qobject_cast<WebGenerationPane_BottomBar*>(pane->subView(u"WebGenerationPane_BottomBar"_s));
        EXPECT_NE(bar, nullptr);
        auto* dialog = qobject_cast<HardDiskWebGenerationExportDialog*>(bar ? bar->exportToHardDisk() : nullptr);
        EXPECT_NE(dialog, nullptr);
        if (dialog)
            dialog->startExport();
        settle();
        return dialog;
    }

    QStringList m_questions;
    // False answers a question with Cancel, so a test that expects a replacement has to set it to
    // true first.
    bool m_confirm = false;
};

TEST_F(WebGenerationPaneTest, SettingsAreFilledOnceAndKeptPerDatabase)
{
    MyDocument* first = newDocument(u"first"_s);
    MyDocument* second = newDocument(u"second"_s);
    // The settings key is built from the identifier; equal ones would let the two documents share
    // their settings.
    ASSERT_NE(first->databaseIdentifier(), second->databaseIdentifier());

    WebGenerationPane* pane = openPane(first);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->webSiteProperties().value(u"webGenerationTitle"_s).toString(),
              PublishingSupport::localized(u"_WebGenerationPane_DefaultTitle"_s));
    EXPECT_EQ(pane->webSiteProperties().value(u"webGenerationDescription"_s).toString(),
              PublishingSupport::localized(u"_WebGenerationPane_DefaultDescription"_s));
    EXPECT_EQ(pane->webSiteProperties().value(u"webGenerationMaxListLength"_s).toInt(), 100);

    // The forms edit the dictionary.
    auto* title = pane->subView(u"WebGenerationPane_General"_s)->contentView()->findChild<QLineEdit*>(u"firstKeyView"_s);
    auto* length = pane->subView(u"WebGenerationPane_Other"_s)->contentView()->findChild<QSpinBox*>(u"firstKeyView"_s);
    ASSERT_TRUE(title && length);
    // The characters & and < have a meaning in XML, and the title must still come back unchanged
    // from the settings.
    title->setText(u"Lindqvist & <Co>"_s);
    // setText() does not emit editingFinished, whereas setValue() on the spin box emits
    // valueChanged by itself.
    Q_EMIT title->editingFinished();
    // Zero is a valid choice here and not a missing value: reopening the pane must not turn it
    // back into 100.
    length->setValue(0);
    EXPECT_EQ(pane->webSiteProperties().value(u"webGenerationMaxListLength"_s).toInt(), 0);

    // The generator gets exactly these keys; the title is not one of them.
    const QVariantMap generator = pane->webGenerationProperties();
    // QVariantMap sorts its keys, so the expected list is in alphabetical order.
    EXPECT_EQ(generator.keys(), (QStringList{u"Description"_s, u"Layout"_s, u"MaxListLength"_s, u"Theme"_s, u"ThemeParameters"_s}));
    EXPECT_EQ(generator.value(u"Layout"_s).toString(), u"Column"_s);
    EXPECT_EQ(generator.value(u"Theme"_s).toStringList(), QStringList{u"Daylight"_s});
    EXPECT_EQ(generator.value(u"MaxListLength"_s).toInt(), 0);
    // The generator receives a QColor, while presets and stored values hold colours as text.
    EXPECT_TRUE(generator.value(u"ThemeParameters"_s).toMap().value(u"MainColor"_s).canConvert<QColor>());
    closePane(first);

    const QVariantMap stored = defaults().objectForKey(storedKey(first)).toMap();
    EXPECT_EQ(stored.value(u"webGenerationTitle"_s).toString(), u"Lindqvist & <Co>"_s);
    EXPECT_EQ(stored.value(u"webGenerationMaxListLength"_s).toInt(), 0);
    EXPECT_FALSE(defaults().objectForKey(storedKey(second)).isValid());

    // The other database starts from the defaults; the first keeps its 0.
    pane = openPane(second);
    EXPECT_EQ(pane->webSiteProperties().value(u"webGenerationMaxListLength"_s).toInt(), 100);
    EXPECT_EQ(pane->webSiteProperties().value(u"webGenerationTitle"_s).toString(),
              PublishingSupport::localized(u"_WebGenerationPane_DefaultTitle"_s));
    closePane(second);
    pane = openPane(first);
    EXPECT_EQ(pane->webSiteProperties().value(u"webGenerationMaxListLength"_s).toInt(), 0);
    EXPECT_EQ(pane->webSiteProperties().value(u"webGenerationTitle"_s).toString(), u"Lindqvist & <Co>"_s);
    shoot(first->window(), u"web-generation-pane"_s);
    QWidget* themes = pane->themesSubView()->contentView();
    themes->resize(700, 360);
    shoot(themes, u"web-generation-themes-shipped"_s);
}

TEST_F(WebGenerationPaneTest, ChooserRestoresThemesAndPresets)
{
    useTestTemplates();
    MyDocument* document = newDocument(u"chooser"_s);
    WebGenerationPane* pane = openPane(document);
    WebGenerationPane_Themes* themes = pane->themesSubView();
    ASSERT_NE(themes, nullptr);

    // Nothing stored: the first theme of the first layout, its first preset.
    EXPECT_EQ(pane->webSiteProperties().value(u"layoutID"_s).toString(), u"Alpha"_s);
    EXPECT_EQ(pane->webSiteProperties().value(u"themePath"_s).toStringList(), QStringList{u"One"_s});
    EXPECT_EQ(themes->presetsPopUpButton()->currentText(), u"Preset one"_s);
    EXPECT_EQ(pane->webSiteProperties().value(WebGenerationPane_Themes::presetKey({u"One"_s}, u"Alpha"_s)).toString(), u"P1"_s);

    // Layout rows are headings: a click leaves the theme chosen.
    QStandardItem* layoutRow = themes->layoutsModel()->item(1, 1);
    EXPECT_FALSE(layoutRow->flags() & Qt::ItemIsSelectable);
    QTreeView* outline = themes->layoutsOutlineView();
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(layoutRow->index()).center());
    EXPECT_EQ(themes->selectedTheme().value(u"Title"_s).toString(), u"One"_s);
    EXPECT_EQ(outline->visualRect(layoutRow->index()).height(), 20);
    // Themes are children of the item in column 0, even when the cell wanted is in column 1; this
    // one is One under Alpha.
    EXPECT_EQ(outline->visualRect(themes->layoutsModel()->item(0, 0)->child(0, 1)->index()).height(), 64);

    // P2 chosen, then a theme without presets: only the separator and the own colours, stored as such.
    choosePreset(themes, 1);
    ASSERT_TRUE(themes->selectTheme(u"Alpha"_s, {u"Two"_s}));
    QComboBox* presets = themes->presetsPopUpButton();
    ASSERT_EQ(presets->count(), 2);
    EXPECT_TRUE(presets->itemText(0).isEmpty()); // the separator
    EXPECT_EQ(presets->currentIndex(), 1);
    // The choice is kept under a key made of theme and layout, so this entry for Two leaves the P2
    // stored for One alone.
    EXPECT_EQ(pane->webSiteProperties().value(WebGenerationPane_Themes::presetKey({u"Two"_s}, u"Alpha"_s)).toString(),
              WebGenerationPane_Themes::CustomPresetID);

    // Back to One: its own choice and values return.
    ASSERT_TRUE(themes->selectTheme(u"Alpha"_s, {u"One"_s}));
    EXPECT_EQ(presets->currentText(), u"Preset two"_s);
    EXPECT_EQ(themes->inspectorView()->propertyValues().value(u"MainColor"_s).toString(), u"0.000000;1.000000;0.000000"_s);

    // A non-colour parameter has no row but reaches the generator with the preset's, then the default value.
    EXPECT_EQ(rowKeys(themes), (QStringList{u"BackColor"_s, u"MainColor"_s, u"TextColor"_s}));
    choosePreset(themes, 0);
    EXPECT_EQ(pane->webGenerationProperties().value(u"ThemeParameters"_s).toMap().value(u"Spacing"_s).toInt(), 8);
    choosePreset(themes, 1);
    // P2 names no Spacing, so the layout's default of 4 applies and the 8 from P1 must not linger.
    EXPECT_EQ(pane->webGenerationProperties().value(u"ThemeParameters"_s).toMap().value(u"Spacing"_s).toInt(), 4);

    // Beta/Three stored, and a preset ID that no longer exists for One.
    ASSERT_TRUE(themes->selectTheme(u"Beta"_s, {u"Three"_s}));
    // Three is selected by now, so the unknown ID is written for a theme that is not on show and
    // is met only when One is selected again.
    pane->setWebSiteProperty(u"Gone"_s, WebGenerationPane_Themes::presetKey({u"One"_s}, u"Alpha"_s));
    closePane(document);
    pane = openPane(document);
    themes = pane->themesSubView();
    EXPECT_EQ(themes->selectedTheme().value(u"Title"_s).toString(), u"Three"_s);
    // The ID Gone matches no preset of One. The chooser falls back to the first preset and also
    // stores P1 in place of the unknown ID.
    ASSERT_TRUE(themes->selectTheme(u"Alpha"_s, {u"One"_s}));
    EXPECT_EQ(themes->presetsPopUpButton()->currentText(), u"Preset one"_s);
    EXPECT_EQ(pane->webSiteProperties().value(WebGenerationPane_Themes::presetKey({u"One"_s}, u"Alpha"_s)).toString(), u"P1"_s);
}

TEST_F(WebGenerationPaneTest, KeysKeepFolderNamesApart)
{
    // "." and "_" inside names cannot be mistaken for separators; "/" joins the levels.
    const struct
    {
        QStringList path;
        QString layout;
        QString key;
    } cases[] = {
        {{u"Evening"_s, u"Night"_s}, u"Column"_s, u"selectedPresetID_Evening/Night_Column"_s},
        {{u"a_b"_s}, u"c"_s, u"selectedPresetID_a%5Fb_c"_s},
        {{u"a"_s}, u"b_c"_s, u"selectedPresetID_a_b%5Fc"_s},
        {{u"v1.2"_s, u"50%"_s}, u"L"_s, u"selectedPresetID_v1%2E2/50%25_L"_s},
    };
    // Without the encoding, a_b with c and a with b_c would both end in a_b_c and share one stored
    // preset. They become a%5Fb_c and a_b%5Fc instead. The percent sign is encoded as well, so 50%
    // turns into 50%25 and cannot be taken for an escape.
    for (const auto& c : cases)
        EXPECT_EQ(WebGenerationPane_Themes::presetKey(c.path, c.layout), c.key);
    EXPECT_EQ(WebGenerationPane_Themes::customValuesKey({u"a"_s}, u"b"_s), u"customPresetValues_a_b"_s);
}

TEST_F(WebGenerationPaneTest, InspectorRowsAndEdits)
{
    useTestTemplates();
    MyDocument* document = newDocument(u"inspector"_s);
    WebGenerationPane* pane = openPane(document);
    WebGenerationPane_Themes* themes = pane->themesSubView();
    ASSERT_NE(themes, nullptr);
    WebGenerationPane_ThemePropertiesInspectorView* inspector = themes->inspectorView();
    // Lets pending layout work finish, since the width read next is the base for the expected row
    // geometry.
    settle();
    const int width = inspector->width();
    int expectedY = 4;
    for (const auto& view : inspector->views()) {
        EXPECT_EQ(view->geometry(), QRect(4, expectedY, width - 8, 32)) << view->key().toStdString();
        EXPECT_LE(view->titleTextField()->geometry().right(), view->width() / 2);
        expectedY += 36;
    }
    // Rows of 32 with a gap of 4 start at 4, 40 and 76, which leaves 112 after the third. An
    // inspector with no rows would pass through the loop unchecked and fail here.
    EXPECT_EQ(expectedY, 4 + 3 * 36);
    shoot(themes->contentView(), u"web-generation-themes"_s);

    const QString presetKey = WebGenerationPane_Themes::presetKey({u"One"_s}, u"Alpha"_s);
    const QString customKey = WebGenerationPane_Themes::customValuesKey({u"One"_s}, u"Alpha"_s);
    const QColor edited = QColor::fromRgbF(0.5f, 0.25f, 0.75f);

    // Under a preset an edit asks; Cancel stores nothing and the rows show the preset again.
    well(themes, u"MainColor"_s)->chooseColor(edited);
    answerQuestion(themes, false);
    EXPECT_EQ(pane->webSiteProperties().value(presetKey).toString(), u"P1"_s);
    EXPECT_FALSE(pane->webSiteProperties().contains(customKey));
    // The row must drop the edited colour and show P1's blue again.
    EXPECT_EQ(well(themes, u"MainColor"_s)->color(), QColor::fromRgbF(0, 0, 1));
    themes->updatePresetsPopup();
    EXPECT_EQ(inspector->propertyValues().value(u"MainColor"_s).toString(), u"0.000000;0.000000;1.000000"_s);

    // Overwrite: the own colours are the preset's with the edit, and the menu shows them.
    well(themes, u"MainColor"_s)->chooseColor(edited);
    answerQuestion(themes, true);
    EXPECT_EQ(pane->webSiteProperties().value(presetKey).toString(), WebGenerationPane_Themes::CustomPresetID);
    // The entry for the own colours is the last one in the menu, behind the presets and the
    // separator.
    EXPECT_EQ(themes->presetsPopUpButton()->currentIndex(), themes->presetsPopUpButton()->count() - 1);
    QVariantMap custom = pane->webSiteProperties().value(customKey).toMap();
    EXPECT_EQ(custom.value(u"MainColor"_s).toString(), VTColorsHelper::stringFromPlattformColor(edited));
    // Spacing has no row to edit, yet P1's 8 must be copied along. A 4 would mean that only the
    // edited colour was stored and the rest came from the defaults.
    EXPECT_EQ(custom.value(u"Spacing"_s).toInt(), 8);
    // The colour is compared with the stored text read back, not with edited, so rounding in the
    // conversion to text does not matter.
    EXPECT_EQ(well(themes, u"MainColor"_s)->color(), VTColorsHelper::plattformColorFromString(custom.value(u"MainColor"_s).toString()));

    // Under the own colours an edit is stored at once.
    well(themes, u"TextColor"_s)->chooseColor(Qt::white);
    EXPECT_EQ(themes->overwriteQuestion(), nullptr);
    custom = pane->webSiteProperties().value(customKey).toMap();
    EXPECT_EQ(custom.value(u"TextColor"_s).toString(), u"1.000000;1.000000;1.000000"_s);

    // An unreadable colour text gives the generator the default colour.
    custom.insert(u"MainColor"_s, u"not a colour"_s);
    // Written past the rows, which could not produce such a text themselves.
    pane->setWebSiteProperty(custom, customKey);
    const QVariantMap parameters = pane->webGenerationProperties().value(u"ThemeParameters"_s).toMap();
    // Alpha's default for MainColor is red. Only the unreadable value is replaced: TextColor keeps
    // the white stored before.
    EXPECT_EQ(parameters.value(u"MainColor"_s).value<QColor>(), QColor::fromRgbF(1, 0, 0));
    EXPECT_EQ(parameters.value(u"TextColor"_s).value<QColor>(), QColor(Qt::white));
}

TEST_F(WebGenerationPaneTest, NoThemeDisablesExportAndPreview)
{
    // The layout has an ID and a title but no themes, so there is nothing the chooser could
    // select.
    WebGenerationPane_Themes::setLayoutsProviderForTesting([] { return QVariantList{QVariantMap{{u"ID"_s, u"Empty"_s}, {u"Title"_s, u"Empty"_s}}}; });
    MyDocument* document = newDocument(u"empty"_s);
    WebGenerationPane* pane = openPane(document);
    auto* bar = qobject_cast<WebGenerationPane_BottomBar*>(pane->subView(u"WebGenerationPane_BottomBar"_s));
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(pane->hasTheme());
    EXPECT_FALSE(bar->exportButton()->isEnabled());
    EXPECT_FALSE(bar->previewButton()->isEnabled());
    // Calling the methods directly passes by the disabled buttons, so they have to refuse for
    // themselves.
    EXPECT_EQ(bar->exportToHardDisk(), nullptr);
    EXPECT_FALSE(bar->preview());
}

TEST_F(WebGenerationPaneTest, ExportReplacesOnlyWhatItMayReplace)
{
    MyDocument* document = newDocument(u"export"_s);
    fillFixture(document, 1);
    WebGenerationPane* pane = openPane(document);
    ASSERT_NE(pane, nullptr);
    const QString target = m_dir.filePath(u"site"_s);
    pane->setValue(target, u"targetHardDiskPath"_s);

    // A new folder, opened afterwards.
    startExport(pane);
    EXPECT_TRUE(m_alerts.isEmpty()) << m_alerts.join(u'|').toStdString();
    EXPECT_TRUE(QFile::exists(target + u"/index.html"_s));
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened.constFirst(), QUrl::fromLocalFile(target + u"/index.html"_s));
    // Names with a leading dot are listed only with QDir::Hidden; without it this check for
    // remains beside the target would pass even if some were there.
    EXPECT_TRUE(QDir(m_dir.path()).entryList({u".site.*"_s}, QDir::AllEntries | QDir::Hidden).isEmpty());

    // Over the site written before: replaced without a question, nothing of the old one left.
    QFile stale(target + u"/stale.txt"_s);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    pane->setValue(false, u"targetHardDiskOpenAfterExport"_s);
    startExport(pane);
    EXPECT_TRUE(m_questions.isEmpty());
    EXPECT_FALSE(QFile::exists(target + u"/stale.txt"_s));
    EXPECT_TRUE(QFile::exists(target + u"/index.html"_s));
    EXPECT_EQ(m_opened.size(), 1); // not opened this time

    // A folder of the user's: asked first; Cancel leaves it, Replace moves it to the trash.
    const QString mine = m_dir.filePath(u"mine"_s);
    QDir().mkpath(mine);
    QFile keep(mine + u"/keep.txt"_s);
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.write("mine");
    keep.close();
    pane->setValue(mine, u"targetHardDiskPath"_s);
    m_confirm = false;
    startExport(pane);
    EXPECT_EQ(m_questions.size(), 1);
    EXPECT_TRUE(QFile::exists(mine + u"/keep.txt"_s));
    EXPECT_FALSE(QFile::exists(mine + u"/index.html"_s));
    m_confirm = true;
    startExport(pane);
    // The earlier answer is not remembered: the same target is asked about again.
    EXPECT_EQ(m_questions.size(), 2);
    EXPECT_TRUE(m_alerts.isEmpty()) << m_alerts.join(u'|').toStdString();
    EXPECT_FALSE(QFile::exists(mine + u"/keep.txt"_s));
    EXPECT_TRUE(QFile::exists(mine + u"/index.html"_s));
    // The trash lies below XDG_DATA_HOME, which SetUp points into the test folder. The old folder
    // must arrive there under its own name with its contents.
    EXPECT_TRUE(QFile::exists(m_dir.filePath(u"xdg-data/Trash/files/mine/keep.txt"_s)))
        << fileList(m_dir.path()).join(u' ').toStdString();

    // A parent that cannot hold a folder: the generator's error, nothing opened.
    QFile blocker(m_dir.filePath(u"afile"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    pane->setValue(m_dir.filePath(u"afile/site"_s), u"targetHardDiskPath"_s);
    startExport(pane);
    ASSERT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(m_alerts.constFirst().startsWith(PublishingSupport::localized(u"_WebGenerationPane_ExportFailedMessage"_s)));
    // An alert is kept as message, newline and informative text. A size above the message plus 1
    // shows that the informative text is not empty.
    EXPECT_GT(m_alerts.constFirst().size(), PublishingSupport::localized(u"_WebGenerationPane_ExportFailedMessage"_s).size() + 1);
    EXPECT_EQ(m_opened.size(), 1);
}

} // namespace
