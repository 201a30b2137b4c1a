// The generator's frame: layouts and themes, templates and markers, the output queue, paging, the
// search index, progress and whole runs. Page writers are replaced where a test needs them to fail.
#include "WebSiteFixture.h"

#include "website/WebSiteGeneration_p.h"

#include "TestSupport.h"
#include "objectstore/ManagedObjectContext.h"
#include "templates/TemplateEngine.h"

#include <QColor>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <tuple>

using namespace WebSiteTest;

namespace {

// A generator whose record sections write nothing, so the frame is tested alone.
class FrameGeneration : public WebSiteGeneration
{
public:
    using WebSiteGeneration::WebSiteGeneration;
    bool writePersonPages(Error* error) override { return step(0, error); }
    bool writeFamilyPages(Error* error) override { return step(1, error); }
    bool writePlacePages(Error* error) override { return step(2, error); }
    bool writeSourcePages(Error* error) override { return step(3, error); }
    bool writeMediaPages(Error* error) override { return step(4, error); }
    bool writeCustomDiagramPages(Error* error) override { return step(5, error); }
    bool writeStatisticPages(Error* error) override { return step(6, error); }

    int failAt = -1;
    bool failWithError = true;
    QList<int> called;
    QList<float> progressAfterObjects;

private:
    bool step(int index, Error* error)
    {
        called.append(index);
        if (index == 5)
            progressAfterObjects.append(overallProgress());
        if (index != failAt)
            return true;
        if (failWithError && error)
            *error = Error(QStringLiteral("Test"), 7, QStringLiteral("writer %1 failed").arg(index));
        return false;
    }
};

class WebSiteFrame : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString tree(const QMap<QString, QByteArray>& files = {}) { return makeTemplateTree(m_dir.path(), files); }
    std::unique_ptr<FrameGeneration> generator(const QVariantMap& properties, const QString& base)
    {
        auto g = std::make_unique<FrameGeneration>(nullptr, properties);
        g->setTemplatesBasePath(base);
        return g;
    }
    QString out(const QString& name = QStringLiteral("site")) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

const QVariantMap DeepTheme{{QStringLiteral("Layout"), QStringLiteral("L")},
                            {QStringLiteral("Theme"),
                             QStringList{QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")}}};

} // namespace

// ---- Layouts, themes and lookup

TEST_F(WebSiteFrame, ListsOnlyLeafThemesWithInheritedValues)
{
    const QString base = tree();
    const QVariantList layouts = WebSiteGeneration::layoutsFromResources(base);
    ASSERT_EQ(layouts.size(), 1) << "layouts without Info.plist and plain files are not offered";
    const QVariantMap layout = layouts.first().toMap();
    EXPECT_EQ(layout.value(QStringLiteral("ID")).toString(), QStringLiteral("L"));
    const QVariantList themes = layout.value(QStringLiteral("Themes")).toList();
    ASSERT_EQ(themes.size(), 2);
    // Folder-name order: Other before T1's leaf.
    EXPECT_EQ(themes[0].toMap().value(QStringLiteral("Path")).toStringList(), QStringList{QStringLiteral("Other")});
    const QVariantMap t3 = themes[1].toMap();
    EXPECT_EQ(t3.value(QStringLiteral("Path")).toStringList(),
              (QStringList{QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3")}));
    const QVariantMap parameters = t3.value(QStringLiteral("Parameters")).toMap();
    EXPECT_EQ(parameters.keys(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(parameters.value(QStringLiteral("A")).toMap().value(QStringLiteral("DefaultValue")).toString(),
              QStringLiteral("layout-a"));
    EXPECT_EQ(parameters.value(QStringLiteral("B")).toMap().value(QStringLiteral("DefaultValue")).toString(),
              QStringLiteral("t1-b"));
    EXPECT_EQ(t3.value(QStringLiteral("PreviewImageName")).toString(), QStringLiteral("T1.png"));
    EXPECT_TRUE(t3.value(QStringLiteral("PreviewImagePath")).toString().endsWith(QStringLiteral("/Themes/T1/T1.png")));
    // The layout's own preview reaches a theme with none above it.
    EXPECT_TRUE(themes[0].toMap().value(QStringLiteral("PreviewImagePath")).toString().endsWith(QStringLiteral("L/L.png")));
}

TEST_F(WebSiteFrame, ThemesWithoutPresetsTakeThoseAboveThem)
{
    const auto info = [](const char* title, const char* presetID) {
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                              "<key>Title</key><string>%1</string><key>Presets</key><array><dict>"
                              "<key>ID</key><string>%2</string><key>Parameters</key><dict/></dict></array>"
                              "</dict></plist>")
            .arg(QLatin1String(title), QLatin1String(presetID))
            .toUtf8();
    };
    const QString base = tree({{QStringLiteral("Layouts/L/Info.plist"), info("Layout L", "LayoutPreset")},
                               {QStringLiteral("Layouts/L/Themes/T1/Themes/T2/Info.plist"), info("T2", "OwnPreset")}});
    const QVariantList layouts = WebSiteGeneration::layoutsFromResources(base);
    ASSERT_EQ(layouts.size(), 1);
    const auto presetIDs = [](const QVariant& theme) {
        QStringList ids;
        for (const QVariant& preset : theme.toMap().value(QStringLiteral("Presets")).toList())
            ids.append(preset.toMap().value(QStringLiteral("ID")).toString());
        return ids;
    };
    const QVariantList themes = layouts.first().toMap().value(QStringLiteral("Themes")).toList();
    ASSERT_EQ(themes.size(), 2);
    EXPECT_EQ(presetIDs(themes[0]), QStringList{QStringLiteral("LayoutPreset")}); // Other, straight below the layout
    EXPECT_EQ(presetIDs(themes[1]), QStringList{QStringLiteral("OwnPreset")});    // T3, below T2's own

    // The shipped layout's presets reach each of its themes.
    bool shippedPresets = false;
    for (const QVariant& layout : WebSiteGeneration::availableLayouts()) {
        const QVariantMap shipped = layout.toMap();
        const QStringList ids = presetIDs(QVariantMap{{QStringLiteral("Presets"), shipped.value(QStringLiteral("Presets"))}});
        if (ids.isEmpty())
            continue;
        shippedPresets = true;
        for (const QVariant& theme : shipped.value(QStringLiteral("Themes")).toList())
            EXPECT_EQ(presetIDs(theme), ids) << theme.toMap().value(QStringLiteral("Title")).toString().toStdString();
    }
    EXPECT_TRUE(shippedPresets);
}

TEST_F(WebSiteFrame, ResourceLookupTakesTheDeepestFolderAndCachesMisses)
{
    const QString base = tree();
    struct Row
    {
        QVariantMap properties;
        QString name;
        QString expected; // file content, empty for none
    };
    const QVariantMap broken{{QStringLiteral("Layout"), QStringLiteral("L")},
                             {QStringLiteral("Theme"), QStringList{QStringLiteral("T1"), QStringLiteral("Gone"),
                                                                    QStringLiteral("T3")}}};
    const QList<Row> rows = {
        {DeepTheme, QStringLiteral("name.html"), QStringLiteral("t3")},
        {DeepTheme, QStringLiteral("/name.html"), QStringLiteral("t3")},
        {DeepTheme, QStringLiteral("first.html"), QStringLiteral("t1")},
        {DeepTheme, QStringLiteral("only-base.html"), QStringLiteral("base")},
        {broken, QStringLiteral("name.html"), QStringLiteral("t1")},
        {{{QStringLiteral("Layout"), QStringLiteral("Nope")}}, QStringLiteral("name.html"), QStringLiteral("base")},
        {{{QStringLiteral("Layout"), QStringLiteral("L")}}, QStringLiteral("name.html"), QStringLiteral("layout")},
        {{}, QStringLiteral("name.html"), QStringLiteral("base")},
        {DeepTheme, QStringLiteral("missing.html"), QString()},
    };
    for (const Row& row : rows) {
        auto g = generator(row.properties, base);
        Error error;
        const QString path = g->pathForResource(row.name, &error);
        if (row.expected.isEmpty()) {
            EXPECT_TRUE(path.isEmpty());
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to find resource %1").arg(row.name));
            EXPECT_EQ(error.domain(), QStringLiteral("WebSiteGeneration"));
            const int lookups = g->resourceDiskLookups();
            EXPECT_TRUE(g->pathForResource(row.name, &error).isEmpty());
            EXPECT_FALSE(error.isNull());
            EXPECT_EQ(g->resourceDiskLookups(), lookups) << "a miss is answered from the cache";
        } else {
            EXPECT_EQ(QString::fromUtf8(readFile(path)), row.expected) << row.name.toStdString();
            EXPECT_TRUE(error.isNull());
        }
    }
}

TEST_F(WebSiteFrame, HostileLayoutThemeNamesAndTargetsAreRefused)
{
    const QString base = tree({{QStringLiteral("index.html"),
                                "{% copy name.html ../../escaped.html %}{% render name.html /../escaped2.html %}"
                                "{% copy ../outside.txt copied.txt %}home"}});
    writeFile(m_dir.filePath(QStringLiteral("outside.txt")), "secret");
    // A refused layout leaves the base folder, a refused theme the layout.
    EXPECT_EQ(QString::fromUtf8(readFile(generator({{QStringLiteral("Layout"), QStringLiteral("../Layouts/L")}}, base)
                                             ->pathForResource(QStringLiteral("name.html")))),
              QStringLiteral("base"));
    EXPECT_EQ(QString::fromUtf8(readFile(generator({{QStringLiteral("Layout"), QStringLiteral("L")},
                                                    {QStringLiteral("Theme"), QStringList{QStringLiteral("../../L/Themes/T1")}}},
                                                   base)
                                             ->pathForResource(QStringLiteral("name.html")))),
              QStringLiteral("layout"));
    auto g = generator({}, base);
    EXPECT_TRUE(g->pathForResource(QStringLiteral("../outside.txt")).isEmpty());
    EXPECT_TRUE(g->pathForResource(QStringLiteral("a/../../outside.txt")).isEmpty());

    const QString site = out();
    Error error;
    ASSERT_TRUE(g->generatePreviewWithURLPath(QStringLiteral("/index.html"), site, &error)) << error.toString().toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("escaped.html"))));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("escaped2.html"))));
    EXPECT_FALSE(QFileInfo::exists(site + QStringLiteral("/copied.txt")));
    EXPECT_EQ(readFile(site + QStringLiteral("/index.html")), QByteArray("home"));
}

// ---- Markers and filters

TEST(WebSiteLinks, RelativePathsAndEscapes)
{
    const struct
    {
        const char* from;
        const char* to;
        const char* expected;
    } rows[] = {
        {"/persons/", "/persons/a.html", "./a.html"},
        {"/persons/", "/families/index.html", "../families/index.html"},
        {"/", "/index.html", "index.html"},
        {"/persons/index/name/ASC/", "/index.html", "../../../../index.html"},
        {"/persons/", "other.html", "other.html"},
        {"/persons/", "/persons/", "./"},
        {"/search/", "/searchindex.js", "../searchindex.js"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(WebSiteGeneration::relativeFromPath(QString::fromUtf8(row.from), QString::fromUtf8(row.to)),
                  QString::fromUtf8(row.expected))
            << row.from << " -> " << row.to;
    }
    EXPECT_EQ(WebSiteGeneration::escapedURLPath(QStringLiteral("../a b/Who? #1 100%&'\"x\".html")),
              QStringLiteral("../a%20b/Who%3F%20%231%20100%25%26%27%22x%22.html"));
    EXPECT_EQ(WebSiteGeneration::escapedURLPath(QStringLiteral("A&lt;B-7.html")), QStringLiteral("A%26lt%3BB-7.html"));
}

TEST_F(WebSiteFrame, MarkersAndFiltersInAPage)
{
    const QString base = tree({
        {QStringLiteral("index.html"),
         "[{% url .homeVirtualPath %}][{% url /persons/a b?.html %}][{% url \"/persons/a b?#%&'.html\" %}]"
         "[{% url plain.html %}][{% url a b %}][{{ \"/persons/x.html\"|relativeurl }}]"
         "[{{ text|jstring }}][{{ orange|htmlcolor }}][{{ \"no colour\"|htmlcolor }}]"
         "{% brighter blue light %}{% darker blue dark %}[{{ light|htmlcolor }}][{{ dark|htmlcolor }}]"
         "{% brighter text none %}[{{ none }}][{{ maincolor|htmlcolor }}][{{ MainColor|htmlcolor }}]"
         "[{% runid %}][{% runid %}]{% include part.html %}{% include broken.html %}[after]"},
        {QStringLiteral("part.html"), "<{{ current_path }}|{{ target }}>"},
        {QStringLiteral("other.html"), "other"},
        {QStringLiteral("broken.html"), "{% if %}"},
    });
    const QVariantMap parameters{{QStringLiteral("MainColor"), QColor::fromRgbF(1.0f, 0.5f, 0.0f)}};
    auto g = generator({{QStringLiteral("ThemeParameters"), parameters}}, base);
    Error error;
    // Variables reach the page through a parameter-free lookup: render directly to give it some.
    g->pushPath(QStringLiteral("/persons/"));
    const QString text = g->renderTemplateNamed(
        QStringLiteral("index.html"),
        {{QStringLiteral("text"), QStringLiteral("it's a </script>\nline")},
         {QStringLiteral("orange"), QColor::fromRgbF(1.0f, 0.5f, 0.0f)},
         {QStringLiteral("blue"), QColor::fromRgbF(0.2f, 0.4f, 0.6f)},
         {QStringLiteral("maincolor"), QStringLiteral("caller's")}},
        &error);
    g->popPath();
    ASSERT_FALSE(text.isNull()) << error.toString().toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[../index.html][][./a%20b%3F%23%25%26%27.html]"
                                               "[plain.html][][./x.html]")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[it\\u0027s a \\u003c\\u002fscript\\u003e\\nline]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[#ff7f00][#000000]")));
    // (0.2, 0.4, 0.6) half way to white is (0.6, 0.7, 0.8), to black (0.1, 0.2, 0.3).
    EXPECT_TRUE(text.contains(QStringLiteral("[#99b2cc][#19334c]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[][#ff7f00][#ff7f00]"))) << "theme parameters win, also lower-cased";
    EXPECT_TRUE(g->logMessages().contains(QStringLiteral("invalid url arguments")));
    EXPECT_TRUE(g->logMessages().contains(QStringLiteral("not a color")));
    EXPECT_TRUE(g->logMessages().contains(QStringLiteral("invalid color")));
    const QRegularExpression runIds(QStringLiteral("\\[(\\d+)\\]\\[(\\d+)\\]"));
    const auto match = runIds.match(text);
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(match.captured(1), g->runID());
    EXPECT_EQ(match.captured(2), g->runID());
    EXPECT_TRUE(text.endsWith(QStringLiteral("</persons/|>[after]"))) << "a fatal error in an include spares the page";
}

TEST_F(WebSiteFrame, CopyAndRenderWriteOnceAndIncludeSuperClimbs)
{
    const QString base = tree({
        {QStringLiteral("index.html"),
         "{% copy name.html /copied.html %}{% copy name.html /copied.html %}"
         "{% render part.html /rendered.txt %}{% render other.html /rendered.txt %}{% include media/details.html %}"},
        {QStringLiteral("part.html"), "{{ target }}"},
        {QStringLiteral("other.html"), "other"},
        {QStringLiteral("media/details.html"), "base"},
        {QStringLiteral("Layouts/L/media/details.html"), "layout({% include_super %})"},
        {QStringLiteral("Layouts/L/Themes/T1/Themes/T2/media/details.html"), "t2({% include_super %})"},
        {QStringLiteral("Layouts/L/Themes/T1/Themes/T2/Themes/T3/media/details.html"), "t3({% include_super %})"},
    });
    auto g = generator(DeepTheme, base);
    Error error;
    ASSERT_TRUE(g->generatePreviewWithURLPath(QStringLiteral("/index.html"), out(), &error));
    EXPECT_EQ(readFile(out() + QStringLiteral("/index.html")), QByteArray("t3(t2(layout(base)))"));
    EXPECT_EQ(readFile(out() + QStringLiteral("/copied.html")), QByteArray("t3"));
    EXPECT_EQ(readFile(out() + QStringLiteral("/rendered.txt")), QByteArray("/rendered.txt"));
    EXPECT_FALSE(g->logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("already written")));
}

TEST_F(WebSiteFrame, UnknownGeneratorPropertyEndsTheRun)
{
    const QString base = tree({{QStringLiteral("index.html"), "{% url .noSuchPath %}"}});
    auto g = generator({}, base);
    Error error;
    EXPECT_FALSE(g->generateAtPath(out(), &error));
    EXPECT_EQ(error.domain(), QStringLiteral("Genorra"));
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("noSuchPath")));
}

// ---- Output queue

TEST(WebSitePaths, TheSetHoldsEveryPathThroughItsGrowthAndTellsNewFromOld)
{
    WebSitePathSet set;
    const auto path = [](int i) { return QStringLiteral("/persons/Name_%1-%2.html").arg(i % 97).arg(i); };
    constexpr int Count = 20'000; // from an empty table through many doublings
    for (int i = 0; i < Count; ++i)
        ASSERT_TRUE(set.insertNew(WebSitePathSet::digest(path(i)))) << i;
    EXPECT_EQ(set.size(), Count);
    for (int i = 0; i < Count; ++i) {
        ASSERT_TRUE(set.contains(path(i))) << i;
        ASSERT_FALSE(set.insertNew(WebSitePathSet::digest(path(i)))) << i;
        ASSERT_FALSE(set.contains(path(i + Count))) << i;
    }
    set.reserve(4 * Count); // room made afterwards keeps what is in
    EXPECT_TRUE(set.contains(path(Count - 1)));
    EXPECT_EQ(set.size(), Count);
    // The digest that marks a free slot is a path like any other.
    const WebSitePathSet::Digest zero{0, 0};
    EXPECT_FALSE(set.contains(zero));
    EXPECT_TRUE(set.insertNew(zero));
    EXPECT_TRUE(set.contains(zero));
    EXPECT_FALSE(set.insertNew(zero));
    EXPECT_EQ(set.size(), Count + 1);
    // Digests that share their first half (the slot they start from) are still told apart.
    WebSitePathSet crowded;
    for (quint64 second = 1; second <= 300; ++second)
        ASSERT_TRUE(crowded.insertNew({42, second}));
    for (quint64 second = 1; second <= 300; ++second)
        ASSERT_TRUE(crowded.contains(WebSitePathSet::Digest{42, second}));
    EXPECT_FALSE(crowded.contains(WebSitePathSet::Digest{42, 301}));
    EXPECT_FALSE(crowded.contains(WebSitePathSet::Digest{43, 1}));
}

TEST_F(WebSiteFrame, QueueWritesEachPathOnceAndReportsFailedWrites)
{
    const QString base = tree({{QStringLiteral("index.html"), "{% include twice.html %}home"},
                               {QStringLiteral("twice.html"), "{% render other.html /a/b/c.txt %}"},
                               {QStringLiteral("other.html"), "x"}});
    auto g = generator({}, base);
    Error error;
    ASSERT_TRUE(g->generatePreviewWithURLPath(QStringLiteral("/index.html"), out(), &error));
    EXPECT_EQ(readFile(out() + QStringLiteral("/a/b/c.txt")), QByteArray("x"));
    // The same page again: refused without an error, which for a preview means "not mine".
    EXPECT_FALSE(g->generatePreviewWithURLPath(QStringLiteral("/index.html"), out(), &error));
    EXPECT_TRUE(g->logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("already written")));

    // A file name longer than the file system allows fails the run with an error naming it.
    const QString longName = QString(300, QLatin1Char('n')) + QStringLiteral(".html");
    class LongNames : public FrameGeneration
    {
    public:
        using FrameGeneration::FrameGeneration;
        QString name;
        bool writeStatisticPages(Error* error) override
        {
            return writeMasterPageWithContent(QStringLiteral("x"), QLatin1Char('/') + name, error);
        }
    };
    LongNames longRun(nullptr, {});
    longRun.setTemplatesBasePath(base);
    longRun.name = longName;
    const QString site = out(QStringLiteral("long"));
    EXPECT_FALSE(longRun.generateAtPath(site, &error));
    EXPECT_EQ(error.domain(), QStringLiteral("Genorra"));
    EXPECT_TRUE(error.localizedDescription().contains(longName)) << error.toString().toStdString();

    // A folder that cannot be made (a file in its way here, a full disk for a user) fails the run
    // with the folder and the system's reason, not only the page.
    class Blocked : public FrameGeneration
    {
    public:
        using FrameGeneration::FrameGeneration;
        QString site;
        bool block = true;
        bool writeStatisticPages(Error* error) override
        {
            const QString page = QStringLiteral("/blocked/deeper/page.html");
            if (block)
                writeFile(site + QStringLiteral("/blocked"), "in the way");
            else if (!writeMasterPageWithContent(QStringLiteral("x"), page, error))
                return false;
            return writeMasterPageWithContent(QStringLiteral("x"), page, error);
        }
    };
    Blocked blocked(nullptr, {});
    blocked.setTemplatesBasePath(base);
    blocked.site = out(QStringLiteral("blocked"));
    EXPECT_FALSE(blocked.generateAtPath(blocked.site, &error));
    QString said = error.localizedDescription();
    EXPECT_TRUE(said.contains(QStringLiteral("/blocked/deeper/page.html"))) << said.toStdString();
    EXPECT_TRUE(said.contains(blocked.site + QStringLiteral("/blocked/deeper"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR)))) << said.toStdString();
    // The next run of the same generator fails for another reason (a page written twice): the
    // folder's reason is not carried over.
    blocked.block = false;
    blocked.site = out(QStringLiteral("blocked-again"));
    EXPECT_FALSE(blocked.generateAtPath(blocked.site, &error));
    said = error.localizedDescription();
    EXPECT_TRUE(said.contains(QStringLiteral("/blocked/deeper/page.html"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("could not be made"))) << said.toStdString();
}

// ---- Paging

TEST(WebSitePaging, CutsListsIntoWholePages)
{
    struct Row
    {
        int count;
        QVariant length;
        QList<int> sizes;
    };
    const QList<Row> rows = {
        {25, 10, {10, 10, 5}}, {25, {}, {9, 9, 7}}, {18, 9, {9, 9}}, {0, {}, {0}}, {9, 0, {9}},
    };
    for (const Row& row : rows) {
        QVariantMap properties;
        if (row.length.isValid())
            properties.insert(QStringLiteral("MaxListLength"), row.length);
        WebSiteGeneration g(nullptr, properties);
        QVariantList objects;
        for (int i = 0; i < row.count; ++i)
            objects.append(i);
        QList<QVariantMap> pages;
        QStringList paths;
        g.generateTemplateVariables(&pages, {{QStringLiteral("items"), objects}}, &paths,
                                    QStringLiteral("/persons/index.html"), QStringLiteral("items"));
        ASSERT_EQ(pages.size(), row.sizes.size()) << row.count;
        for (qsizetype p = 0; p < pages.size(); ++p) {
            EXPECT_EQ(pages[p].value(QStringLiteral("items")).toList().size(), row.sizes[p]);
            EXPECT_EQ(pages[p].value(QStringLiteral("firstPage")).toBool(), p == 0);
            EXPECT_EQ(pages[p].value(QStringLiteral("lastPage")).toBool(), p == pages.size() - 1);
            EXPECT_EQ(pages[p].contains(QStringLiteral("nextPagePath")), p < pages.size() - 1);
            EXPECT_EQ(pages[p].contains(QStringLiteral("previousPagePath")), p > 0);
        }
        if (row.count == 25 && row.length == 10) {
            EXPECT_EQ(paths, (QStringList{QStringLiteral("/persons/index.html"), QStringLiteral("/persons/index-page-2.html"),
                                          QStringLiteral("/persons/index-page-3.html")}));
        }
        if (row.count == 0) {
            EXPECT_EQ(pages[0].value(QStringLiteral("pages")).toList(),
                      (QVariantList{QVariantMap{{QStringLiteral("number"), 1}}}));
        }
    }
}

TEST(WebSitePaging, PageLinksAroundTheCurrentPage)
{
    WebSiteGeneration g(nullptr, {{QStringLiteral("MaxListLength"), 1}});
    QVariantList objects;
    for (int i = 0; i < 20; ++i)
        objects.append(i);
    QList<QVariantMap> pages;
    g.generateTemplateVariables(&pages, {{QStringLiteral("items"), objects}}, nullptr, QStringLiteral("/x/index.html"),
                                QStringLiteral("items"));
    ASSERT_EQ(pages.size(), 20);
    const QVariantList links = pages[7].value(QStringLiteral("pages")).toList();
    ASSERT_EQ(links.size(), 10);
    for (int i = 0; i < 10; ++i) {
        const QVariantMap link = links[i].toMap();
        EXPECT_EQ(link.value(QStringLiteral("number")).toInt(), i + 3);
        EXPECT_EQ(link.contains(QStringLiteral("path")), i + 3 != 8);
    }
    EXPECT_EQ(links[0].toMap().value(QStringLiteral("path")).toString(), QStringLiteral("/x/index-page-3.html"));
}

// ---- Search index

TEST(WebSiteSearch, IndexesEveryPrefixOfEveryWord)
{
    WebSiteGeneration g(nullptr, {});
    g.indexDocument(QStringLiteral("Anna  Andersen\nA"), QStringLiteral("Anna Andersen"), QStringLiteral("/persons/a.html"));
    g.indexDocument(QStringLiteral("no title"), QString(), QStringLiteral("/x.html"));
    g.indexDocument(QStringLiteral("Berg Andersen"), QStringLiteral("Berg"), QStringLiteral("/persons/b.html"));
    EXPECT_EQ(g.searchTermDocuments(QStringLiteral("a")), (QList<quint32>{0, 0, 0, 1}));
    EXPECT_EQ(g.searchTermDocuments(QStringLiteral("an")), (QList<quint32>{0, 0, 1}));
    EXPECT_EQ(g.searchTermDocuments(QStringLiteral("anna")), (QList<quint32>{0}));
    EXPECT_EQ(g.searchTermDocuments(QStringLiteral("andersen")), (QList<quint32>{0, 1}));
    EXPECT_FALSE(g.hasSearchTerm(QString()));
    EXPECT_FALSE(g.hasSearchTerm(QStringLiteral("Anna")));
    EXPECT_EQ(g.searchDocuments().size(), 2) << "a document without title takes no id";

    // Titles and URLs are kept in blocks, in Latin-1 where they can: one beyond Latin-1 (after an odd
    // number of bytes), one longer than a block, and those around them come back whole.
    const QString wideTitle = QStringLiteral("\u0141ukasz \U0001D504 ") + QChar(0xD800);
    g.indexDocument(QStringLiteral("wide"), wideTitle, QStringLiteral("/persons/\u00f8.html"));
    const QString longTitle(1'000'000, u'x');
    g.indexDocument(QStringLiteral("long"), longTitle, QStringLiteral("/persons/l.html"));
    g.indexDocument(QStringLiteral("empty"), QStringLiteral(""), QStringLiteral("/persons/e.html"));
    const QList<std::pair<QString, QString>> expected{{QStringLiteral("Anna Andersen"), QStringLiteral("/persons/a.html")},
                                                      {QStringLiteral("Berg"), QStringLiteral("/persons/b.html")},
                                                      {wideTitle, QStringLiteral("/persons/\u00f8.html")},
                                                      {longTitle, QStringLiteral("/persons/l.html")},
                                                      {QStringLiteral(""), QStringLiteral("/persons/e.html")}};
    const QVariantList documents = g.searchDocuments();
    ASSERT_EQ(documents.size(), expected.size());
    for (qsizetype i = 0; i < documents.size(); ++i) {
        const QVariantMap document = documents[i].toMap();
        EXPECT_EQ(document.value(QStringLiteral("id")).toUInt(), quint32(i));
        EXPECT_EQ(document.value(QStringLiteral("title")).toString(), expected[i].first) << i;
        EXPECT_EQ(document.value(QStringLiteral("url")).toString(), expected[i].second) << i;
    }
}

TEST(WebSiteSearch, ALongWordAddsBoundedPrefixesAndItselfCut)
{
    // Words up to the prefix length add every prefix as before; a longer one adds the prefixes up to
    // it and itself cut, so that an endless name costs no more than a few ordinary ones.
    WebSiteGeneration g(nullptr, {});
    const qsizetype prefixes = WebSiteGeneration::MaximumSearchPrefixLength;
    const qsizetype whole = WebSiteGeneration::MaximumSearchWordLength;
    const QString exact(prefixes, u'e');
    const QString longer = QString(prefixes + 6, u'L');
    const QString endless(100'000, u'x');
    g.indexDocument(exact + u' ' + longer + u' ' + endless, QStringLiteral("t"), QStringLiteral("/p/0.html"));
    EXPECT_TRUE(g.hasSearchTerm(exact));
    EXPECT_TRUE(g.hasSearchTerm(longer.toLower().left(prefixes)));
    EXPECT_FALSE(g.hasSearchTerm(longer.toLower().left(prefixes + 1)));
    EXPECT_TRUE(g.hasSearchTerm(longer.toLower())) << "a word past the prefixes is found whole";
    EXPECT_TRUE(g.hasSearchTerm(endless.left(whole)));
    EXPECT_FALSE(g.hasSearchTerm(endless.left(whole + 1)));
    EXPECT_FALSE(g.hasSearchTerm(endless));
    EXPECT_EQ(g.searchTermEntryCount(), 3 * prefixes + 2);

    // A cut never ends inside a surrogate pair.
    WebSiteGeneration h(nullptr, {});
    const QString pair = QStringLiteral("𝔄");
    const QString wide = QString(prefixes - 1, u'a') + pair + QString(whole, u'b');
    h.indexDocument(wide, QStringLiteral("t"), QStringLiteral("/p/0.html"));
    EXPECT_TRUE(h.hasSearchTerm(wide.left(prefixes - 1)));
    EXPECT_FALSE(h.hasSearchTerm(wide.left(prefixes)));
    const QString cut = QString(whole - 1, u'c') + pair + QStringLiteral("cc");
    h.indexDocument(cut, QStringLiteral("t"), QStringLiteral("/p/1.html"));
    EXPECT_TRUE(h.hasSearchTerm(cut.left(whole - 1)));
    EXPECT_FALSE(h.hasSearchTerm(cut.left(whole)));
    EXPECT_FALSE(h.hasSearchTerm(cut.left(whole + 1)));
}

TEST(WebSiteSearch, AFullIndexListsLaterDocumentsWithoutTheirWords)
{
    WebSiteGeneration g(nullptr, {});
    g.setMaximumSearchIndexSize(10'000);
    int documents = 0;
    while (!g.isSearchIndexFull() && documents < 10'000) {
        g.indexDocument(QStringLiteral("w%1 shared").arg(documents), QStringLiteral("t"), QStringLiteral("/p/%1.html").arg(documents));
        ++documents;
    }
    ASSERT_TRUE(g.isSearchIndexFull());
    const qsizetype entries = g.searchTermEntryCount();
    EXPECT_LT(entries, 10'000 / 8);
    g.indexDocument(QStringLiteral("later"), QStringLiteral("Later"), QStringLiteral("/p/later.html"));
    EXPECT_EQ(g.searchTermEntryCount(), entries);
    EXPECT_FALSE(g.hasSearchTerm(QStringLiteral("later")));
    EXPECT_EQ(g.searchDocuments().size(), documents + 1);
}

TEST(WebSiteSearch, KeepsIdsFarApart)
{
    // Ids are kept as the gaps between them: gaps of one, two and three bytes come back whole.
    WebSiteGeneration g(nullptr, {});
    const QList<quint32> expected{0, 1, 200, 200, 20'000, 20'127};
    for (quint32 id = 0; id <= expected.back(); ++id) {
        const qsizetype times = expected.count(id);
        QString text = QStringLiteral("w");
        for (qsizetype i = 0; i < times; ++i)
            text += QStringLiteral(" zed");
        g.indexDocument(text, QStringLiteral("t"), QStringLiteral("/p/%1.html").arg(id));
    }
    EXPECT_EQ(g.searchTermDocuments(QStringLiteral("zed")), expected);
    EXPECT_EQ(g.searchTermDocuments(QStringLiteral("w")).size(), 20'128);
    EXPECT_TRUE(g.searchTermDocuments(QStringLiteral("x")).isEmpty());
}

TEST_F(WebSiteFrame, ASearchIndexLongerThanAPageIsWrittenWhole)
{
    // Pages keep the output cap; the index grows with the database and must not hit it.
    const QString base = tree({{QStringLiteral("searchindex.js"),
                                "{% for d in documents %}{{ d.title }}{% /for %}|{% for t in terms %}{{ t.id }}{% /for %}"}});
    const QString title(1000, QLatin1Char('x'));
    const int documents = 5;
    auto g = generator({}, base);
    g->setMaximumOutputLength(1000);
    for (int i = 0; i < documents; ++i)
        g->indexDocument(QStringLiteral("w"), title, QStringLiteral("/p/%1.html").arg(i));
    Error error;
    ASSERT_TRUE(g->generateAtPath(out(), &error)) << error.toString().toStdString();
    EXPECT_EQ(QFileInfo(out() + QStringLiteral("/searchindex.js")).size(), qint64(documents) * title.size() + 2);
}

TEST_F(WebSiteFrame, ASearchIndexOfManyPiecesIsWrittenByteForByte)
{
    // Far longer than one piece of the engine's output, with characters of every UTF-8 length and
    // escaped ones falling anywhere in a piece.
    const QString base = tree({{QStringLiteral("searchindex.js"),
                                "[{% for d in documents %}\"{{ d.title }}\",{% /for %}]"}});
    auto g = generator({}, base);
    QString expected = QStringLiteral("[");
    for (int i = 0; i < 40000; ++i) {
        const QString title = QStringLiteral("\u00C6r\u00F8 \u6797 \U0001F600 & <%1>").arg(i);
        g->indexDocument(QStringLiteral("w"), title, QStringLiteral("/p/%1.html").arg(i));
        expected += u'"' + TemplateValues::htmlEscaped(title) + QStringLiteral("\",");
    }
    expected += u']';
    ASSERT_GT(expected.size(), 4 * TemplateEngine::SinkPieceLength);
    Error error;
    ASSERT_TRUE(g->generateAtPath(out(), &error)) << error.toString().toStdString();
    EXPECT_TRUE(readFile(out() + QStringLiteral("/searchindex.js")) == expected.toUtf8());
    EXPECT_FALSE(QFileInfo::exists(out() + QStringLiteral("/searchindex.js.part")));
}

TEST(WebSiteOutputQueue, FilesHandedOverInBatchesAreAllWrittenBeyondThePendingLimit)
{
    // Small files fill batches; large ones pass the pending limit, so that the producer waits for
    // the writer to make room; the last few are handed over only by the wait (or the end).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qint64 large = WebSiteOutputQueue::MaximumPendingBytes / 3 + 1;
    QList<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < int(WebSiteOutputQueue::BatchLength) * 3 + 5; ++i)
        files.append({dir.filePath(QStringLiteral("small-%1.html").arg(i)), QByteArray::number(i)});
    for (int i = 0; i < 4; ++i)
        files.append({dir.filePath(QStringLiteral("large-%1.bin").arg(i)), QByteArray(large, char('a' + i))});
    files.append({dir.filePath(QStringLiteral("last.html")), "last"});
    qint64 bytes = 0;
    {
        WebSiteOutputQueue queue;
        for (const auto& [path, payload] : std::as_const(files)) {
            queue.enqueue(WebSiteOutputQueue::Data, payload, {}, path);
            bytes += payload.size();
        }
        queue.waitUntilIdle();
        EXPECT_FALSE(queue.firstError().has_value());
        EXPECT_EQ(queue.filesWritten(), files.size());
        EXPECT_EQ(queue.bytesWritten(), bytes);
        // Queued after a wait, written by the end.
        queue.enqueue(WebSiteOutputQueue::Data, "after", {}, dir.filePath(QStringLiteral("after.html")));
    }
    for (const auto& [path, payload] : std::as_const(files))
        EXPECT_TRUE(readFile(path) == payload) << path.toStdString();
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("after.html"))), QByteArray("after"));
}

TEST(WebSiteOutputQueue, FileInPiecesAppearsWholeOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString kept = dir.filePath(QStringLiteral("kept.js"));
    const QString dropped = dir.filePath(QStringLiteral("dropped.js"));
    const QString empty = dir.filePath(QStringLiteral("empty.js"));
    {
        WebSiteOutputQueue queue;
        queue.enqueue(WebSiteOutputQueue::Piece, {}, {}, empty);
        queue.enqueue(WebSiteOutputQueue::Finish, {}, {}, empty);
        queue.enqueue(WebSiteOutputQueue::Piece, "var a", {}, kept);
        queue.enqueue(WebSiteOutputQueue::Piece, "bc = 1;", {}, kept);
        // Whole files may be queued between the pieces of another.
        queue.enqueue(WebSiteOutputQueue::Data, "x", {}, dir.filePath(QStringLiteral("other.html")));
        queue.enqueue(WebSiteOutputQueue::Piece, "\n", {}, kept);
        queue.enqueue(WebSiteOutputQueue::Finish, {}, {}, kept);
        queue.enqueue(WebSiteOutputQueue::Piece, "half", {}, dropped);
        queue.enqueue(WebSiteOutputQueue::Discard, {}, {}, dropped);
        queue.waitUntilIdle();
        EXPECT_FALSE(queue.firstError().has_value());
        EXPECT_EQ(queue.filesWritten(), 3);
        EXPECT_EQ(queue.bytesWritten(), 14);
    }
    EXPECT_EQ(readFile(kept), QByteArray("var abc = 1;\n"));
    EXPECT_TRUE(QFileInfo::exists(empty));
    EXPECT_EQ(QFileInfo(empty).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(dropped));
    EXPECT_FALSE(QFileInfo::exists(dropped + QStringLiteral(".part")));
    EXPECT_FALSE(QFileInfo::exists(kept + QStringLiteral(".part")));

    // A folder that does not exist: the error is kept and nothing is left behind.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/index.js"));
    WebSiteOutputQueue queue;
    queue.enqueue(WebSiteOutputQueue::Piece, "x", {}, missing);
    queue.enqueue(WebSiteOutputQueue::Finish, {}, {}, missing);
    queue.waitUntilIdle();
    ASSERT_TRUE(queue.firstError().has_value());
    EXPECT_TRUE(queue.firstError()->localizedDescription().contains(missing));
    EXPECT_EQ(queue.filesWritten(), 0);
}

TEST(WebSiteOutputQueue, FilesReachTheirFoldersAsTheyAreNowAndNoLinkIsFollowed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
    const QString outside = dir.filePath(QStringLiteral("outside.txt"));
    writeFile(outside, "keep");
    ASSERT_TRUE(QFile::link(outside, a + QStringLiteral("/link.html")));

    WebSiteOutputQueue queue;
    // Folders taken in turn, and back.
    const QStringList paths{a + QStringLiteral("/1.html"), b + QStringLiteral("/1.html"), a + QStringLiteral("/2.html"),
                            a + QStringLiteral("/3.html"), b + QStringLiteral("/2.html")};
    for (const QString& path : paths)
        queue.enqueue(WebSiteOutputQueue::Data, path.toUtf8(), {}, path);
    queue.enqueue(WebSiteOutputQueue::Data, "over", {}, a + QStringLiteral("/link.html"));
    queue.waitUntilIdle();
    for (const QString& path : paths)
        EXPECT_EQ(readFile(path), path.toUtf8());
    ASSERT_TRUE(queue.firstError().has_value());
    EXPECT_TRUE(queue.firstError()->localizedDescription().contains(QStringLiteral("link.html")));
    EXPECT_EQ(readFile(outside), QByteArray("keep"));
    EXPECT_EQ(queue.filesWritten(), paths.size());

    // The last folder taken away and made anew: its next file goes into the new one. Taken away
    // for good: its files fail.
    ASSERT_TRUE(QDir(b).removeRecursively() && QDir().mkpath(b));
    queue.enqueue(WebSiteOutputQueue::Data, "anew", {}, b + QStringLiteral("/3.html"));
    queue.waitUntilIdle();
    EXPECT_EQ(readFile(b + QStringLiteral("/3.html")), QByteArray("anew"));
    EXPECT_EQ(queue.filesWritten(), paths.size() + 1);
    ASSERT_TRUE(QDir(b).removeRecursively());
    queue.enqueue(WebSiteOutputQueue::Data, "gone", {}, b + QStringLiteral("/4.html"));
    queue.waitUntilIdle();
    EXPECT_EQ(queue.filesWritten(), paths.size() + 1);
    EXPECT_FALSE(QFileInfo::exists(b));
}

// ---- Progress

TEST(WebSiteProgress, BlocksShareTheirParentsStep)
{
    WebSiteGeneration g(nullptr, {});
    RecordingProgress display;
    g.setProgress(&display);
    g.pushProgressBlock(6);
    g.progressStep();
    g.progressStep();
    g.pushProgressBlock(4);
    EXPECT_NEAR(g.overallProgress(), 2.0 / 6, 1e-6);
    g.progressStep();
    EXPECT_NEAR(g.overallProgress(), 2.0 / 6 + 1.0 / 24, 1e-6);
    g.popProgressBlock();
    g.progressStep();
    EXPECT_NEAR(display.values.last(), 50.0, 1e-4);
    g.progressStep();
    g.progressStep();
    EXPECT_NEAR(display.values.last(), 83.333, 1e-2);
    g.pushProgressBlock();
    g.setBlockProgress(0.5f);
    EXPECT_NEAR(display.values.last(), 100.0 * (5.0 / 6 + 0.5 / 6), 1e-3);
    g.popProgressBlock();
    g.popProgressBlock();

    g.pushProgressBlock(4);
    for (int i = 0; i < 3; ++i)
        g.progressStep();
    g.pushProgressBlock();
    g.setBlockProgress(0.5f);
    EXPECT_NEAR(display.values.last(), 87.5, 1e-4);
    g.popProgressBlock();
    g.popProgressBlock();

    g.pushProgressBlock(5);
    for (int i = 0; i < 7; ++i)
        g.progressStep();
    EXPECT_EQ(g.logMessages().count(QStringLiteral("too much steps")), 2);
    EXPECT_NEAR(display.values.last(), 100.0, 1e-4);
    g.popProgressBlock();

    g.progressStep();
    EXPECT_TRUE(g.logMessages().contains(QStringLiteral("missing block to step")));

    // A block of no steps gives what is pushed under it and its own steps no share.
    g.pushProgressBlock(2);
    g.progressStep();
    g.pushProgressBlock(0);
    g.pushProgressBlock(3);
    g.progressStep();
    EXPECT_NEAR(g.overallProgress(), 0.5, 1e-6);
    g.popProgressBlock();
    g.progressStep();
    EXPECT_NEAR(g.overallProgress(), 0.5, 1e-6);
    EXPECT_TRUE(std::isfinite(display.values.last()));
}

// ---- Runs

TEST_F(WebSiteFrame, ExistingTargetIsRefused)
{
    const QString base = tree();
    QDir().mkpath(out());
    auto g = generator({}, base);
    RecordingProgress display;
    g->setProgress(&display);
    Error error;
    EXPECT_FALSE(g->generateAtPath(out(), &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Target path alreay exists."));
    EXPECT_EQ(error.domain(), QStringLiteral("Genorra"));
    EXPECT_TRUE(g->called.isEmpty());
    EXPECT_TRUE(filesBelow(out()).isEmpty());
    EXPECT_EQ(display.closed, 1);
    // A symbolic link at the target counts as existing, even when it leads nowhere.
    const QString link = out(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("nowhere")), link));
    EXPECT_FALSE(generator({}, base)->generateAtPath(link, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Target path alreay exists."));
}

TEST_F(WebSiteFrame, FailingWriterStopsTheRun)
{
    const QString base = tree();
    for (bool withError : {true, false}) {
        auto g = generator({}, base);
        g->failAt = 1;
        g->failWithError = withError;
        RecordingProgress display;
        g->setProgress(&display);
        Error error;
        const QString site = out(withError ? QStringLiteral("a/b/with") : QStringLiteral("a/b/without"));
        EXPECT_FALSE(g->generateAtPath(site, &error));
        EXPECT_EQ(g->called, (QList<int>{0, 1}));
        EXPECT_EQ(display.opened, 1);
        EXPECT_EQ(display.closed, 1);
        EXPECT_EQ(g->progressBlockDepth(), 0);
        EXPECT_EQ(error.domain(), QStringLiteral("Genorra"));
        EXPECT_FALSE(error.localizedDescription().isEmpty());
        if (withError) {
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("writer 1 failed"));
        } else {
            EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("family"))) << error.toString().toStdString();
        }
        EXPECT_TRUE(QFileInfo(site).isDir()) << "parents are made";
    }

    auto g = generator({{QStringLiteral("Description"), QStringLiteral("Our family")}}, base);
    RecordingProgress display;
    g->setProgress(&display);
    Error error;
    ASSERT_TRUE(g->generateAtPath(out(QStringLiteral("whole")), &error)) << error.toString().toStdString();
    ASSERT_EQ(g->progressAfterObjects.size(), 1);
    EXPECT_NEAR(g->progressAfterObjects.first() * 100, 83.333, 1e-2);
    EXPECT_NEAR(display.values.last(), 100.0, 1e-4);
    EXPECT_EQ(filesBelow(out(QStringLiteral("whole"))),
              (QStringList{QStringLiteral("/index.html"), QStringLiteral("/search/result.html"),
                           QStringLiteral("/searchindex.js")}));
}

TEST_F(WebSiteFrame, PreviewOfHomeAndOfUnknownPaths)
{
    const QString base = tree({{QStringLiteral("index.html"), "{{ description }}|{{ preview }}|{{ current_path }}"}});
    auto g = generator({{QStringLiteral("Description"), QStringLiteral("Ours")}}, base);
    Error error;
    ASSERT_TRUE(g->generatePreviewWithURLPath(QStringLiteral("/index.html"), out(), &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(readFile(out() + QStringLiteral("/index.html")), QByteArray("Ours|true|/"));
    EXPECT_EQ(filesBelow(out()), QStringList{QStringLiteral("/index.html")});
    EXPECT_FALSE(g->generatePreviewWithURLPath(QStringLiteral("/nowhere/x.html"), out(), &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("not preview url not handled"));
    EXPECT_EQ(error.domain(), QStringLiteral("WebSiteGeneration"));
}

TEST(WebSiteRunId, SameSecondSameRunId)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        WebSiteGeneration a(nullptr, {});
        WebSiteGeneration b(nullptr, {});
        if (a.runID() == b.runID())
            return;
    }
    FAIL() << "two generators of one second drew different run ids";
}

TEST(WebSiteSorting, ColumnsSortAsTheValueComparisonDoes)
{
    // Texts: shared beginnings of up to 24 characters and more, texts shorter than four, eight, sixteen and
    // 24 and of exactly 24, equal texts of up to 24 and longer, surrogate pairs against the characters
    // above them (in the first, second and a later four), NUL inside a text (in any). The columns have absent values and repeats, whose stored order must stay both
    // ways round; the descending order taken from the ascending one must be the one sorted anew.
    const QDateTime day(QDate(1850, 3, 1), QTime(0, 0));
    const QList<QVariantList> columns = {
        {QStringLiteral("Anna"), QStringLiteral("Ann"), QStringLiteral("Annabel"), QString(QStringLiteral("")),
         QVariant(), QStringLiteral("\u00c4nne"), QStringLiteral("Zoe"), QStringLiteral("a"),
         QStringLiteral("\U0001F600x"), QStringLiteral("\uFFFDz"), QString(QStringLiteral("An\0na")),
         QStringLiteral("Anna"), QStringLiteral("Ann"), QVariant(), QStringLiteral("Annabelle"),
         QStringLiteral("\U0001F600"), QStringLiteral("Smith, John"), QStringLiteral("Smith, Mary"),
         QStringLiteral("Smith, Jo"), QString(QStringLiteral("Smith,\0x")), QStringLiteral("Smith\U0001F600"),
         QStringLiteral("Smith\uFFFDa"), QStringLiteral("Smith"), QStringLiteral("Smit"), QStringLiteral("Smith, John"),
         QStringLiteral("Smith, Johnny"), QStringLiteral("Smith, "), QStringLiteral("Smith, Johnny Jr."),
         QStringLiteral("Smith, Johnny Jr"), QStringLiteral("Smith, Johnny Jo"), QStringLiteral("Smith, Johnny Jr.,"),
         QStringLiteral("Smith, Johnny J\U0001F600"), QStringLiteral("Smith, Johnny J\uFFFD"),
         QString(QStringLiteral("Smith, Johnny\0Jr")), QStringLiteral("Smith, John\U0001F600"),
         QStringLiteral("Smith, John\uFFFD"), QStringLiteral("Smith, Johnny Jr\uFFFD"), QStringLiteral("Smith, Johnny Jr."),
         QStringLiteral("Family 1234, Given 456"), QStringLiteral("Family 1234, Given 457"),
         QStringLiteral("Family 1234, Given 45678"), QStringLiteral("Family 1234, Given 456789"),
         QStringLiteral("Family 1234, Given 4567"), QStringLiteral("Family 1234, Given 456"),
         QStringLiteral("Family 1234, Given 4567\U0001F600"), QStringLiteral("Family 1234, Given 4567\uFFFD"),
         QString(QStringLiteral("Family 1234, Given\0 456")), QStringLiteral("Family 1234, Given 45678"),
         QStringLiteral("Family 1234, Given 456789"), QStringLiteral("Family 1234, Given 45677")},
        {3, QVariant(), 1, 3, -2, 1, QVariant(), 3},
        {day, day.addDays(-1), QVariant(), day, day.addYears(1), day.addDays(-1)},
        // Texts and numbers: the comparison converts each pair its own way, so turning the ascending
        // order around would not give the one sorted descending.
        {QStringLiteral("b"), QStringLiteral("9"), 2, 9, 10, 10},
    };
    for (const QVariantList& values : columns) {
        WebSiteSectionData data;
        for (const QVariant& value : values) {
            WebSiteSectionData::Record record;
            record.sortValues = {value};
            data.records.push_back(std::move(record));
        }
        std::vector<int> descending;
        const std::vector<int> ascending = WebSiteSorting::order(data, 0, true, &descending);
        for (bool up : {true, false}) {
            std::vector<int> expected(values.size());
            std::iota(expected.begin(), expected.end(), 0);
            std::stable_sort(expected.begin(), expected.end(), [&](int x, int y) {
                return up ? WebSiteSorting::compare(values[x], values[y]) < 0
                          : WebSiteSorting::compare(values[y], values[x]) < 0;
            });
            const QString what = values.first().toString() + (up ? QStringLiteral(" up") : QStringLiteral(" down"));
            EXPECT_EQ(WebSiteSorting::order(data, 0, up), expected) << qPrintable(what);
            EXPECT_EQ(up ? ascending : descending, expected) << qPrintable(what) << ", both at once";
        }
    }
}

TEST(WebSiteRecords, TheIndexFindsARecordByItsObjectWhetherKeysLieCloseOrFarApart)
{
    Package package;
    Package other;
    ASSERT_TRUE(package.isValid() && other.isValid());
    std::vector<ManagedObject*> notes;
    for (int i = 0; i < 6001; ++i)
        notes.push_back(package.context()->insertNewObjectForEntityForName(QStringLiteral("Note")));
    // An object of another context under the key of one of the records.
    ManagedObject* stranger = nullptr;
    for (int i = 0; i < 20000 && !stranger; ++i) {
        ManagedObject* object = other.context()->insertNewObjectForEntityForName(QStringLiteral("Note"));
        if (object->primaryKey() == notes[10]->primaryKey())
            stranger = object;
    }
    ASSERT_NE(stranger, nullptr);

    struct Case
    {
        const char* what;
        std::vector<int> records; // positions in `notes`; -1: a record without an object
        std::vector<int> others;  // positions that are not records
    };
    const Case cases[] = {
        {"close together, out of order", {10, 2, -1, 3, 0}, {1, 5, 11, 6000}},
        {"far apart", {6000, 10, -1, 0}, {1, 11, 3000, 5999}},
    };
    for (const Case& c : cases) {
        std::vector<WebSiteSectionData::Record> records(c.records.size());
        for (size_t i = 0; i < c.records.size(); ++i)
            records[i].object = c.records[i] < 0 ? nullptr : notes[size_t(c.records[i])];
        WebSiteRecordIndex index;
        index.build(records);
        EXPECT_EQ(index.builtFor(), qint64(records.size())) << c.what;
        for (size_t i = 0; i < c.records.size(); ++i)
            if (c.records[i] >= 0)
                EXPECT_EQ(index.indexOf(notes[size_t(c.records[i])], records), int(i)) << c.what << ", record " << i;
        for (const int position : c.others)
            EXPECT_EQ(index.indexOf(notes[size_t(position)], records), -1) << c.what << ", not a record: " << position;
        EXPECT_EQ(index.indexOf(nullptr, records), -1) << c.what;
        EXPECT_EQ(index.indexOf(stranger, records), -1) << c.what;
    }
}

TEST(WebSiteRecords, PackedTextsKeepTheirValuesAndOutliveTheirRecord)
{
    const QString fullName = QStringLiteral("Anna Mari\u00e9 Smith \U0001F600");
    WebSiteSectionData::Record record;
    record.personEntry = true;
    record.name = fullName;
    record.searchText = fullName;
    record.searchTitle = fullName;
    record.birthDate = QStringLiteral("1 Mar 1850");
    record.deathDate = QString(QStringLiteral("")); // empty, not absent: stays so
    record.path = QStringLiteral("/persons/Smith_Anna/1.html");
    record.packTexts();

    EXPECT_EQ(record.name, fullName);
    EXPECT_EQ(record.searchText, fullName);
    EXPECT_EQ(record.birthDate, QStringLiteral("1 Mar 1850"));
    EXPECT_TRUE(record.deathDate.isEmpty());
    EXPECT_FALSE(record.deathDate.isNull());
    EXPECT_TRUE(record.birthLocation.isNull());
    EXPECT_EQ(record.path, QStringLiteral("/persons/Smith_Anna/1.html"));
    // One block: the texts that were one string are one slice, the others lie in it too.
    EXPECT_EQ(record.searchTitle.constData(), record.name.constData());
    EXPECT_LT(std::abs(record.path.constData() - record.name.constData()), 64);
    // Each slice ends where Qt expects a string to end.
    EXPECT_EQ(record.birthDate.utf16()[record.birthDate.size()], 0);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(record.name.utf16())), fullName);

    // A copy outlives the record; writing to one slice leaves the others as they were.
    QString path = record.path;
    QString name = record.name;
    name.append(QStringLiteral(" Jr."));
    EXPECT_EQ(record.name, fullName);
    EXPECT_EQ(name, fullName + QStringLiteral(" Jr."));
    record.birthDate[0] = QLatin1Char('2');
    EXPECT_EQ(record.birthDate, QStringLiteral("2 Mar 1850"));
    EXPECT_EQ(record.path, QStringLiteral("/persons/Smith_Anna/1.html"));
    record = WebSiteSectionData::Record();
    path.append(QStringLiteral("#top"));
    EXPECT_EQ(path, QStringLiteral("/persons/Smith_Anna/1.html#top"));
}

TEST(WebSiteRecords, FamilyPartnersReadTheirNamesFromTheFamilysOwnWhereTheyStand)
{
    using namespace Qt::StringLiterals;
    using Record = WebSiteSectionData::Record;
    const auto person = [](const QString& name, const QString& path) {
        Record record;
        record.personEntry = true;
        record.name = name;
        record.path = path;
        record.packTexts();
        return record;
    };
    const auto name = [](const Record::FamilyParts::Partner& partner) {
        return TemplateValues::valueForKey(TemplateValues::fromAccessor(&partner), QStringLiteral("name")).toString();
    };
    // name in the family's / husband / wife / whose names the family's holds
    struct Case { QString family; QString husband; QString wife; bool husbandThere; bool wifeThere; };
    const Case cases[] = {
        {u"Ann Berg / Bo Dahl"_s, u"Ann Berg"_s, u"Bo Dahl"_s, true, true},
        {u"Ann Berg"_s, u"Ann Berg"_s, QString(), true, false},
        {u"Bo Dahl"_s, QString(), u"Bo Dahl"_s, false, true},
        // An unnamed partner is "untitled" in its own entry, not in the family's name.
        {u"/ Bo Dahl"_s, u"untitled"_s, u"Bo Dahl"_s, false, true},
        {u"Ann / Bo"_s, u"Ann Berg"_s, u"Bo Dahl"_s, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family.toStdString());
        const Record husband = person(c.husband, u"/persons/h.html"_s);
        const Record wife = person(c.wife, u"/persons/w.html"_s);
        Record family;
        family.name = c.family;
        family.path = u"/families/f.html"_s;
        family.family = std::make_unique<Record::FamilyParts>();
        if (!c.husband.isNull())
            family.family->husband.record = &husband;
        if (!c.wife.isNull())
            family.family->wife.record = &wife;
        family.packTexts();

        const QVariant entry = family.entry();
        for (const auto& [key, partner, own, there] :
             {std::tuple(u"husband"_s, &family.family->husband, &husband, c.husbandThere),
              std::tuple(u"wife"_s, &family.family->wife, &wife, c.wifeThere)}) {
            const QVariant value = TemplateValues::valueForKey(entry, key);
            if (!partner->record) {
                EXPECT_FALSE(value.isValid());
                continue;
            }
            EXPECT_EQ(TemplateValues::valueForKeyPath(entry, key + u".name"_s).toString(), own->name);
            EXPECT_EQ(TemplateValues::valueForKeyPath(entry, key + u".virtualPath"_s).toString(), own->path);
            const QChar* characters = family.name.constData();
            EXPECT_EQ(partner->name >= characters && partner->name < characters + family.name.size(), there);
            EXPECT_EQ(name(*partner), own->name);
        }
    }
}
