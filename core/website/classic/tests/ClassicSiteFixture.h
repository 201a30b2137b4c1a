/*
 * Opens an empty database package in a temporary folder for a test, fills it through short
 * builders, exports it as a site and reads the written files back. SetUp pins state shared by the
 * whole process (temporary root, language, locale, user defaults, chart colours) before the
 * controller opens the package, and the builders insert into that controller's context. exportSite
 * then writes the records, by default below sitePath(), which is also the folder that page,
 * exists, siteFiles and brokenLinks read. These readers therefore need a finished export to that
 * folder first. RecordingProgressWindow can be passed to an export to see what progress it
 * reported.
 */
#pragma once

#include "website/classic/WebSiteExport.h"

#include "charts/CommonColorsHelper.h"
#include "model/ChildRelation.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/MediaPicture.h"
#include "model/MediaURL.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/ProgressWindowProtocol.h"
#include "model/Source.h"
#include "model/SourceRelation.h"

#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

// A progress display that remembers what it was told.
class RecordingProgressWindow : public ProgressWindowProtocol
{
public:
    void setHeadlineTextString(const QString& text) override { headline = text; }
    void setInformativeTextString(const QString& text) override { informative.append(text); }
    void setIcon(const QImage& image) override { icon = image; }
    // Keeps the whole history for checks of order and count, and the last value for progress(), so
    // a caller that reads its own progress back gets what it set.
    void setProgress(float value) override { progressValues.append(value); m_progress = value; }
    [[nodiscard]] float progress() const override { return m_progress; }
    void setProgressTextUnderIndicator(const QString& text) override { texts.append(text); }
    void open() override { ++opened; }
    void close() override { ++closed; }

    QString headline;
    QImage icon;
    QStringList informative;
    QList<float> progressValues;
    QStringList texts;
    int opened = 0;
    int closed = 0;

private:
    float m_progress = 0;
};

// A fresh database package per test, builders for its records, and the site written from it.
class ClassicSiteFixture : public ::testing::Test
{
protected:
    // A failed ASSERT here makes GoogleTest skip the test body but still call TearDown, so
    // TearDown has to cope with a controller that was not created.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        m_savedLanguage = StringTables::currentLanguage();
        StringTables::setCurrentLanguage(QStringLiteral("en"));
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("reduceLargePictureSizesForMedia"));
        UserDefaults::standardUserDefaults().setInteger(120, QStringLiteral("maxPersonAge"));
        // The charts are compared pixel by pixel with a stored picture, so the standard colours
        // are forced first and the cache is cleared after that; a colour cached by an earlier test
        // would otherwise survive.
        CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
        CommonColorsHelper::resetColorCache();
        m_controller = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("db.gnrpkg"))));
        const auto error = m_controller->open();
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }
    void TearDown() override
    {
        // The controller goes first, while its package folder and the temporary root are still in
        // place. From here on context() must not be called, since it goes through this pointer.
        m_controller.reset();
        Paths::setTemporaryRootForTesting({});
        StringTables::setCurrentLanguage(m_savedLanguage);
        // The renderer is static and outlives the test that set it; an empty one keeps that test's
        // lambda from drawing the charts of the next.
        WebSiteExport::setSavedChartRenderer({});
    }

    ManagedObjectContext* context() const { return m_controller->managedObjectContext(); }
    QString sitePath() const { return m_dir.filePath(QStringLiteral("site")); }

    // The entity name and T must belong together: the cast gives null for a mismatch. EXPECT is
    // used since ASSERT needs a function returning void, so the failure is reported and the null
    // is returned.
    template <class T>
    T* insert(const char* entity)
    {
        auto* object = dynamic_cast<T*>(context()->insertNewObjectForEntityForName(QString::fromUtf8(entity)));
        EXPECT_NE(object, nullptr) << entity;
        return object;
    }
    // The cached names are pinned so texts do not depend on the name format setting.
    Person* person(const QString& first, const QString& last, bool female = false)
    {
        auto* p = insert<Person>("Person");
        p->setFirstName(first);
        p->setLastName(last);
        p->setIsFemale(female);
        // A null last name means the person has none and gives the first name alone; an empty or
        // blank one is still joined, so "Blank" with three spaces keeps them all.
        const QString full = last.isNull() ? first : QStringLiteral("%1 %2").arg(first, last);
        p->setValue(full, QStringLiteral("cached_fullName"));
        p->setValue(QStringLiteral("%1, %2").arg(last, first), QStringLiteral("cached_fullNameForSorting"));
        return p;
    }
    PersonEvent* event(Person* p, const QString& key, const QString& date, const QString& place = {})
    {
        // An empty date or place is not set at all, so the event stays as it was created in that
        // respect. familyEvent does the same for families.
        PersonEvent* e = p->createNewPersonEvent();
        e->setType(PersonEvent::eventTypeForKey(key));
        if (!date.isEmpty())
            e->setDate(date);
        if (!place.isEmpty())
            e->setPlace(place);
        return e;
    }
    Person* born(const QString& first, const QString& last, bool female, const QString& date, const QString& place = {})
    {
        Person* p = person(first, last, female);
        event(p, QStringLiteral("_PersonEvent_Birth"), date, place);
        return p;
    }
    // Birth is added before death; tests rely on it by taking events().first() as the birth and
    // events().last() as the death.
    Person* deceased(const QString& first, const QString& last, bool female, const QString& birth, const QString& death)
    {
        Person* p = born(first, last, female, birth);
        event(p, QStringLiteral("_PersonEvent_Death"), death);
        return p;
    }
    // Either partner may be null, and the sex is not checked: a test may put a man in the woman's
    // place.
    Family* family(Person* man, Person* woman)
    {
        auto* f = insert<Family>("Family");
        f->setToOne(man, QStringLiteral("man"));
        f->setToOne(woman, QStringLiteral("woman"));
        return f;
    }
    FamilyEvent* familyEvent(Family* f, const QString& key, const QString& date, const QString& place = {})
    {
        FamilyEvent* e = f->createNewFamilyEvent();
        e->setType(FamilyEvent::eventTypeForKey(key));
        if (!date.isEmpty())
            e->setDate(date);
        if (!place.isEmpty())
            e->setPlace(place);
        return e;
    }
    Source* source(const QString& title)
    {
        auto* s = insert<Source>("Source");
        s->setValue(title, QStringLiteral("title"));
        return s;
    }
    void cite(SourceContainer* record, Source* s)
    {
        // A citation is a record of its own between source and record, so the same source can be
        // cited by several records.
        auto* relation = insert<SourceRelation>("SourceRelation");
        relation->setToOne(s, QStringLiteral("source"));
        relation->setToOne(record, QStringLiteral("sourceContainer"));
    }
    Note* note(NoteContainer* record, const QString& text)
    {
        Note* n = record->createNote();
        n->setValue(text, QStringLiteral("text"));
        return n;
    }
    static QByteArray pngData(int width, int height, const QColor& color)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(color);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    }
    MediaPicture* picture(MediaContainer* record, const QByteArray& data, const QString& title = {})
    {
        MediaPicture* p = record->createNewMediaPicture();
        EXPECT_NE(p, nullptr);
        // The bytes need not be a picture: one test stores plain text here to get a record that
        // cannot be decoded, and this call must still succeed.
        EXPECT_TRUE(p->setPictureData(data));
        if (!title.isEmpty())
            p->setTitle(title);
        return p;
    }

    // Static because it is the default argument of exportSite, which cannot use the object. It
    // returns a new map, so a test can change single keys without touching other tests.
    static QVariantMap defaults()
    {
        return {
            {QStringLiteral("title"), QStringLiteral("Our Family")},
            {QStringLiteral("exportMedia"), 1},
            {QStringLiteral("exportGraphicsViews"), 1},
            {QStringLiteral("showPersonCharts"), 1},
            {QStringLiteral("showKinshipReports"), true},
            {QStringLiteral("showHistory"), true},
            {QStringLiteral("localization"), QStringLiteral("en")},
            {QStringLiteral("themePath"), WebSiteExport::availableThemePaths().value(0)},
        };
    }

    // Runs an export into the test's site folder; the error, if any, goes to `error`.
    std::optional<Error> exportSite(const QVariantMap& description = defaults(), ProgressWindowProtocol* progress = nullptr,
                                    const QString& path = {})
    {
        WebSiteExport exporter(path.isEmpty() ? sitePath() : path, context(), description);
        // A fixed day keeps the pages the same whenever the tests run. The site folder is not
        // emptied here; a test that exports twice and looks at which files exist removes it in
        // between.
        exporter.setCurrentDateForTesting(QDate(2024, 3, 9));
        exporter.setProgressWindow(progress);
        return exporter.startExport();
    }

    QString page(const QString& localPath) const
    {
        // A missing page gives a null string, which contains nothing. A check that some text is
        // absent therefore passes on a missing page too and needs a check beside it that finds
        // something.
        QFile file(sitePath() + QLatin1Char('/') + localPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }
    bool exists(const QString& localPath) const { return QFileInfo::exists(sitePath() + QLatin1Char('/') + localPath); }
    QStringList siteFiles() const
    {
        QStringList files;
        QDirIterator it(sitePath(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(sitePath()).relativeFilePath(it.next()));
        // The directory iterator promises no order, so the list is sorted to make results and
        // messages repeatable.
        files.sort();
        return files;
    }

    // Every href, src and usemap of every page and every url() of every style sheet must lead to a
    // file (and anchor or map) inside the site. Absolute links are returned in `external`.
    QStringList brokenLinks(QStringList* external = nullptr) const
    {
        QStringList problems;
        const QDir root(sitePath());
        // Both sides of the later comparison are canonical, since the temporary folder may itself
        // be reached through a link.
        const QString rootPath = root.canonicalPath();
        static const QRegularExpression attribute(QStringLiteral("(href|src|usemap)=\"([^\"]*)\""));
        static const QRegularExpression cssUrl(QStringLiteral("url\\(([^)]*)\\)"));
        // Finds a name only when it is the first attribute of the tag. Map names count as anchors,
        // so usemap="#X" is checked like a link to #X on the same page.
        static const QRegularExpression anchor(QStringLiteral("<(?:a|map) name=\"([^\"]*)\""));
        auto anchorsOf = [&](const QString& path) {
            QFile file(path);
            QSet<QString> names;
            if (file.open(QIODevice::ReadOnly)) {
                const QString text = QString::fromUtf8(file.readAll());
                for (auto it = anchor.globalMatch(text); it.hasNext();)
                    names.insert(unescape(it.next().captured(1)));
            }
            return names;
        };
        // Without a site folder there is nothing to walk and the result is empty, so an empty
        // result says something only after an export that succeeded.
        for (const QString& local : siteFiles()) {
            const bool html = local.endsWith(QLatin1String(".html"));
            const bool css = local.endsWith(QLatin1String(".css"));
            if (!html && !css)
                continue;
            const QString path = root.filePath(local);
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            QStringList targets;
            for (auto it = (html ? attribute : cssUrl).globalMatch(text); it.hasNext();)
                targets.append(unescape(it.next().captured(html ? 2 : 1).trimmed()));
            for (const QString& target : std::as_const(targets)) {
                const QUrl url(target);
                if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
                    if (external)
                        external->append(target);
                    continue;
                }
                if (url.scheme() == QLatin1String("mailto"))
                    continue;
                // Any scheme left at this point, "file" for instance, would not lead into the site
                // and counts as a problem.
                if (!url.scheme().isEmpty()) {
                    problems.append(local + QStringLiteral(": scheme ") + target);
                    continue;
                }
                // Decoding makes the link comparable with names: the fragment of "#%C3%96" becomes
                // "Ö", as it stands in name="Ö".
                const QString filePart = url.path(QUrl::FullyDecoded);
                const QString fragment = url.fragment(QUrl::FullyDecoded);
                QString resolved = path;
                if (!filePart.isEmpty()) {
                    // Targets are relative to the page's own folder: "../sources/source0.html" on
                    // media/media1.html becomes sources/source0.html below the root. Without a
                    // file part the target stays the page itself.
                    resolved = QDir::cleanPath(QFileInfo(path).absolutePath() + QLatin1Char('/') + filePart);
                    const QFileInfo info(resolved);
                    // The slash after the root matters: without it a neighbour folder "site2"
                    // would pass as being inside "site".
                    if (!info.exists() || !info.canonicalFilePath().startsWith(rootPath + QLatin1Char('/'))) {
                        problems.append(local + QStringLiteral(": ") + target);
                        continue;
                    }
                }
                if (!fragment.isEmpty() && !anchorsOf(resolved).contains(fragment))
                    problems.append(local + QStringLiteral(": anchor ") + target);
            }
        }
        return problems;
    }

    static QString unescape(QString text)
    {
        text.replace(QLatin1String("&quot;"), QLatin1String("\""));
        text.replace(QLatin1String("&#39;"), QLatin1String("'"));
        text.replace(QLatin1String("&#94;"), QLatin1String("^"));
        text.replace(QLatin1String("&lt;"), QLatin1String("<"));
        text.replace(QLatin1String("&gt;"), QLatin1String(">"));
        // The ampersand comes last: "&amp;lt;" must become the text "&lt;", and replacing it first
        // would turn it into "<".
        text.replace(QLatin1String("&amp;"), QLatin1String("&"));
        return text;
    }

    // Declared before the controller and so destroyed after it; the folder and all it holds are
    // deleted at that point.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_controller;
    QString m_savedLanguage;
};
