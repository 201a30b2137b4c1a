/*
 * Drives a search from the pane's fields to a real HTTP request and checks that awkward characters
 * in a name arrive unchanged. A small server on the loopback address plays the site, and a user
 * default points the engine at it. The request line it records is parsed back into query values.
 * Server and browser depend on the same event loop, so the test must keep processing events while
 * it waits.
 */
#include "ListsTestSupport.h"

#include "lists/BaseSearchEngine.h"
#include "websearch/WebSearchPane.h"

#include "foundation/UserDefaults.h"
#include "model/Person.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace {

// A fake site on the loopback address: keeps the request line of every page asked for.
class FakeSite : public QTcpServer
{
public:
    FakeSite()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so all are taken.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const QByteArray line = request.left(request.indexOf("\r\n"));
                    if (!line.isEmpty())
                        requests.append(line);
                    // The length of 13 counts the 12 characters of the paragraph and its line
                    // feed; change both together.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
                                  "<p>found</p>\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QList<QByteArray> requests;
};

class WebSearchLoopbackTest : public ListsTest
{
};

TEST_F(WebSearchLoopbackTest, HostileNameReachesTheSiteIntact)
{
    FakeSite site;
    ASSERT_TRUE(site.listen(QHostAddress::LocalHost));
    // The port is known only once the server listens, so the setting has to follow listen().
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("http://127.0.0.1:%1").arg(site.serverPort()),
                                                   BaseSearchEngine::settingsKeyForSite(QStringLiteral("FindAGraveSearchEngine")));
    Person* p = person(QStringLiteral("x"), QStringLiteral("Berg"));
    context()->processPendingChanges();
    auto description = FunctionPaneDescription::create(QStringLiteral("WebSearchPane"), context());
    // The list selects this person at the start, which fills lastName with "Berg"; the test itself
    // sets only the first name.
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), p->variant());
    m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
    settle();
    auto* pane = dynamic_cast<WebSearchPane*>(m_controller.currentPaneController());
    ASSERT_TRUE(pane);
    WebSearchPane_SearchParameters* parameters = pane->searchParameters();
    ASSERT_EQ(parameters->currentSearchEngineClass()->className(), QStringLiteral("FindAGraveSearchEngine"));
    // Unescaped, "&" would end the value after "A" and "#" would start a fragment.
    const QString hostile = QStringLiteral("A&b#c=d%e+f \u00e9");
    parameters->field(QStringLiteral("firstName"))->setText(hostile);
    parameters->searchNow();

    QElapsedTimer waited;
    waited.start();
    while (site.requests.isEmpty() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(site.requests.isEmpty()) << "the page was never asked for";
    const QList<QByteArray> parts = site.requests.first().split(' ');
    // Method, target and version: an unescaped blank in the name would add a fourth part.
    ASSERT_EQ(parts.size(), 3);
    const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(parts.at(1)));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("GSfn"), QUrl::FullyDecoded), hostile);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("GSln"), QUrl::FullyDecoded), QStringLiteral("Berg"));
    // The 17 characters end at the colon, since the port differs between runs.
    EXPECT_EQ(description->localFunctionPaneAttributes().value(QStringLiteral("lastUsedURL")).toString().left(17),
              QStringLiteral("http://127.0.0.1:"));
}

} // namespace
