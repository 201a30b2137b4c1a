// The fake FamilySearch service for trying the client by hand: prints its base URL and serves a
// small family until stopped.
#include "FakeFamilySearchService.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeFamilySearchService service;
    const quint16 port = argc > 1 ? quint16(QByteArray(argv[1]).toUShort()) : 0;
    if (!service.start(port)) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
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
    std::printf("%s\n", qPrintable(service.baseURL()));
    std::fflush(stdout);
    return app.exec();
}
