// The fake FamilySearch service for trying the client by hand: prints its base URL and serves a
// small family until stopped. Arguments: port (0 or none: any free one), developer key.
#include "FakeFamilySearchService.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeFamilySearchService service;
    const quint16 port = argc > 1 ? quint16(QByteArray(argv[1]).toUShort()) : 0;
    // Without a developer key every login step is refused; the client's setting must hold the same.
    service.setDeveloperKey(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("TEST-TEST-TEST-TEST-TEST-TEST-TEST-TEST"));
    if (!service.start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    // The sign-in addresses point at this server, so a login can run all the way through.
    service.setProperties(service.loginProperties(), {{QStringLiteral("person.max.ids"), QStringLiteral("20")},
                                                      {QStringLiteral("search.max.page.results"), QStringLiteral("20")}});
    FakeOnlinePerson father;
    father.id = QStringLiteral("KWQS-BBQ");
    father.givenNames = {QStringLiteral("Johann"), QStringLiteral("Georg")};
    father.familyName = QStringLiteral("Berg");
    father.gender = QStringLiteral("Male");
    father.events = {{QStringLiteral("Birth"), QStringLiteral("12 March 1850"), {}, QStringLiteral("Bern, Switzerland"), {}}};
    father.familiesAsParent = {{QStringLiteral("KWQS-BBQ"), QStringLiteral("KWQS-BBR"), QStringLiteral("KWQS-BBS")}};
    service.addPerson(father);
    FakeOnlinePerson mother;
    mother.id = QStringLiteral("KWQS-BBR");
    mother.givenNames = {QStringLiteral("Anna")};
    mother.familyName = QStringLiteral("Keller");
    mother.gender = QStringLiteral("Female");
    service.addPerson(mother);
    // Every search finds the two of them.
    service.setSearchResults({father.id, mother.id});
    std::printf("%s\n", qPrintable(service.baseURL()));
    std::fflush(stdout);
    return app.exec();
}
