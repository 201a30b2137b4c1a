// Generated report pages shown as a user sees them: in a real web engine page.
#include "ReportViewDataProviderProtocol.h"

#include "reports/KinshipAnalyzerReportGenerator.h"
#include "reports/PersonListReportGenerator.h"

#include "model/ChildRelation.h"
#include "model/CoreDataModelHelper.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/SyncedObject.h"

#include "foundation/StringTables.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const bool schemeRegistered = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ReportViewDataProviderProtocol::registerReportViewScheme();
    return true;
}();

QVariant evaluate(QWebEnginePage& page, const QString& script)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return result;
}

class ReportPagesInEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(schemeRegistered);
        m_language = StringTables::currentLanguage();
        StringTables::setCurrentLanguage(QStringLiteral("en"));
        SyncedObject::registerForModel(*CoreDataModelHelper::mainCurrentDatabaseModel());
        m_coordinator = std::make_shared<PersistentStoreCoordinator>(CoreDataModelHelper::mainCurrentDatabaseModel());
        ASSERT_TRUE(m_coordinator->addPersistentStore(PersistentStoreCoordinator::InMemoryStoreType, {}));
        m_context = std::make_unique<ManagedObjectContext>();
        m_context->setPersistentStoreCoordinator(m_coordinator);
    }
    void TearDown() override
    {
        m_context.reset();
        m_coordinator.reset();
        StringTables::setCurrentLanguage(m_language);
    }

    Person* person(const QString& first, const QString& last)
    {
        auto* p = dynamic_cast<Person*>(m_context->insertNewObjectForEntityForName(QStringLiteral("Person")));
        EXPECT_NE(p, nullptr);
        p->setFirstName(first);
        p->setLastName(last);
        return p;
    }

    bool show(QWebEnginePage& page, const QString& html, ReportViewDataProviderPtr provider)
    {
        QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
        ReportViewDataProviderProtocol::showReportPage(&page, html, std::move(provider));
        return finished.wait(60000) && finished.first().first().toBool();
    }

    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<ManagedObjectContext> m_context;
    QString m_language;
};

TEST_F(ReportPagesInEngine, KinshipTitleShowsMarkupInANameAsText)
{
    const QString hostile = QStringLiteral("<b id=\"injected\">Bold</b>");
    Person* child = person(hostile, QStringLiteral("Kin"));
    Person* father = person(QStringLiteral("Paul"), QStringLiteral("Kin"));
    father->setIsFemale(QVariant(false));
    auto* family = dynamic_cast<Family*>(m_context->insertNewObjectForEntityForName(QStringLiteral("Family")));
    ASSERT_NE(family, nullptr);
    family->setToOne(father, QStringLiteral("man"));
    family->addChildToFamily(child);

    KinshipAnalyzerReportGenerator generator(m_context.get());
    const auto html = generator.generatePageWithDescription({{QStringLiteral("personObject"), child->variant()}});
    ASSERT_TRUE(html);
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    ASSERT_TRUE(show(page, *html, generator.dataProvider()));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelectorAll('#injected').length")).toInt(), 0);
    EXPECT_TRUE(evaluate(page, QStringLiteral("document.querySelector('h1').textContent")).toString().contains(hostile));
}

TEST_F(ReportPagesInEngine, PersonListOfTwentyThousandShowsEveryRow)
{
    constexpr int kPersons = 20000;
    for (int i = 0; i < kPersons; ++i)
        person(QStringLiteral("Given%1").arg(i), QStringLiteral("Family%1").arg(i % 500));
    PersonListReportGenerator generator(m_context.get());
    const auto html = generator.generatePageWithDescription({{QStringLiteral("sorting"), 5}});
    ASSERT_TRUE(html);
    // Past the size up to which the engine takes a page inline.
    ASSERT_GT(html->toUtf8().size(), 2 * 1024 * 1024);

    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    ASSERT_TRUE(show(page, *html, generator.dataProvider()));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelectorAll('td img').length")).toInt(), kPersons);
    EXPECT_TRUE(evaluate(page, QStringLiteral("document.body.textContent")).toString().contains(
        QStringLiteral("Given19999")));
}

} // namespace
