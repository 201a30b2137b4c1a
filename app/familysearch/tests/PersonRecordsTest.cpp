#include "familysearch/FamilySearchCoordinator.h"
#include "panes/AppImages.h"

#include "model/DateParser.h"
#include "model/PersonEvent.h"

#include <QLabel>
#include <QMessageBox>
#include <QMainWindow>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>

namespace {

// Wraps person elements in a reply, with or without a default namespace.
QByteArray reply(const QByteArray& persons, bool withNamespace, const char* list = "persons")
{
    return QByteArray("<familytree ") + (withNamespace ? "xmlns=\"http://api.example.org/familytree/v2\" " : "")
           + "statusCode=\"200\"><" + list + ">" + persons + "</" + list + "></familytree>";
}

QVariantMap person(const QByteArray& element, bool withNamespace)
{
    const auto doc = XmlDocument::fromData(reply(element, withNamespace));
    EXPECT_TRUE(doc);
    const auto nodes = doc ? doc->nodesForPath(QStringLiteral("familytree/persons/person")) : QList<const XmlNode*>();
    EXPECT_EQ(nodes.size(), 1);
    return FamilySearchCoordinator::personDictionaryFromPersonXMLNode(nodes.value(0));
}

std::string s(const QVariant& v) { return v.toString().toStdString(); }
QVariant get(const QVariantMap& map, const char* key) { return map.value(QString::fromLatin1(key)); }
bool has(const QVariantMap& map, const char* key) { return map.contains(QString::fromLatin1(key)); }
std::vector<std::string> strs(const QVariant& v)
{
    std::vector<std::string> out;
    for (const QVariant& item : v.toList())
        out.push_back(item.toString().toStdString());
    return out;
}
std::string reformatted(const char* date)
{
    return DateParser::reformatDateStringToDefaultFormat(QString::fromLatin1(date)).toStdString();
}

struct Fixture
{
    const char* name;
    QByteArray element;
    std::function<void(const QVariantMap&)> check;
};

TEST(PersonRecordsTest, EdgeCasesWithAndWithoutNamespace)
{
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const QList<Fixture> fixtures = {
        {"requested id", "<person id=\"B\" requestedId=\"A\"/>", [](const QVariantMap& p) {
             EXPECT_EQ(s(get(p, "id")), "A");
             EXPECT_EQ(s(get(p, "newID")), "B");
         }},
        {"only id", "<person id=\"B\" version=\"7\"/>", [](const QVariantMap& p) {
             EXPECT_EQ(s(get(p, "id")), "B");
             EXPECT_FALSE(has(p, "newID"));
             EXPECT_EQ(s(get(p, "version")), "7");
             for (const char* key : {"names", "events", "familiesAsParent", "familiesAsChild", "personas"})
                 EXPECT_TRUE(p.value(QString::fromLatin1(key)).toList().isEmpty()) << key;
             EXPECT_FALSE(has(p, "isFemale"));
             EXPECT_FALSE(has(p, "properties"));
         }},
        {"equal ids", "<person id=\"A\" requestedId=\"A\"/>", [](const QVariantMap& p) {
             EXPECT_EQ(s(get(p, "id")), "A");
             EXPECT_EQ(s(get(p, "newID")), "A");
         }},
        {"name pieces",
         "<person id=\"P\"><assertions><names><name><contributors><contributor id=\"C1\"/><contributor id=\"C2\"/></contributors>"
         "<value id=\"N1\"><forms><form><fullText>Anna Maria Berg</fullText><pieces>"
         "<piece type=\"Given\"><value>Anna</value></piece><piece type=\"Given\"><value>Maria</value></piece>"
         "<piece type=\"Family\"><value>Berg</value></piece><piece type=\"Title\"><value>Dr.</value></piece>"
         "<piece><value>untyped</value></piece><piece type=\"Suffix\"/></pieces></form></forms></value></name></names>"
         "<genders><gender><value><type>Male</type></value></gender></genders></assertions></person>",
         [](const QVariantMap& p) {
             const QVariantMap name = get(p, "names").toList().value(0).toMap();
             EXPECT_EQ(s(get(name, "firstName")), "Anna Maria");
             EXPECT_EQ(s(get(name, "lastName")), "Berg");
             EXPECT_EQ(s(get(name, "Title")), "Dr.");
             EXPECT_EQ(s(get(name, "ID")), "N1");
             EXPECT_EQ(strs(get(name, "contributorIDs")), (std::vector<std::string>{"C1", "C2"}));
             EXPECT_FALSE(has(name, "nameSuffix"));
             EXPECT_EQ(s(get(p, "fullName")), "Anna Maria Berg");
             EXPECT_EQ(get(p, "isFemale"), QVariant(false));
         }},
        {"events",
         "<person id=\"P\"><assertions><events>"
         "<event><value type=\"Birth\" id=\"E1\"><place><original>Bern</original></place></value></event>"
         "<event><contributors><contributor id=\"C9\"/></contributors><value type=\"Birth\" id=\"E2\"><date><original>1850</original>"
         "<normalized>12 March 1850</normalized></date><place><normalized>Bern, Switzerland</normalized><original>x</original></place></value></event>"
         "<event><value type=\"Death\"><date><original>3 May 1920</original></date></value></event>"
         "<event><value type=\"Occupation\"/></event>"
         "</events><genders><gender><value><type>Male</type></value></gender><gender><value><type>Female</type></value></gender></genders>"
         "</assertions></person>",
         [birth](const QVariantMap& p) {
             const QVariantList events = get(p, "events").toList();
             ASSERT_EQ(events.size(), 4);
             const QVariantMap first = events[0].toMap(), second = events[1].toMap(), death = events[2].toMap(),
                               other = events[3].toMap();
             EXPECT_EQ(get(first, "gnrType").toInt(), birth);
             EXPECT_FALSE(has(first, "date"));
             EXPECT_EQ(s(get(first, "place")), "Bern");
             EXPECT_EQ(s(get(second, "date")), reformatted("12 March 1850"));
             EXPECT_TRUE(get(second, "dateAsDate").toDateTime().isValid());
             EXPECT_EQ(s(get(second, "place")), "Bern, Switzerland");
             EXPECT_EQ(strs(get(second, "contributorIDs")), (std::vector<std::string>{"C9"}));
             EXPECT_EQ(s(get(death, "date")), reformatted("3 May 1920"));
             EXPECT_EQ(s(get(other, "familySearchType")), "Occupation");
             EXPECT_EQ(s(get(other, "type")), "Occupation");
             EXPECT_EQ(get(other, "gnrType").toInt(), -1);
             // The first birth has no date: the second's shows; the first's place stays.
             EXPECT_EQ(s(get(p, "birthDateForDisplay")), s(get(second, "date")));
             EXPECT_EQ(s(get(p, "birthPlaceForDisplay")), "Bern");
             EXPECT_EQ(s(get(p, "deathDateForDisplay")), s(get(death, "date")));
             EXPECT_FALSE(has(p, "deathPlaceForDisplay"));
             EXPECT_EQ(get(p, "isFemale"), QVariant(true)); // the last gender decides
         }},
        {"families",
         "<person id=\"P\"><families><family><parent id=\"M1\" gender=\"Male\"/><parent id=\"M2\" gender=\"Male\"/>"
         "<parent id=\"X\" gender=\"Unknown\"/><child id=\"K1\"/><child id=\"K2\"/></family><family/></families>"
         "<parents><couple><parent id=\"F\" gender=\"Male\"/><parent id=\"W\" gender=\"Female\"/></couple></parents>"
         "<personas><persona id=\"PA\"/><persona id=\"PB\"/></personas>"
         "<properties><living>true</living><modifiable>false</modifiable></properties></person>",
         [](const QVariantMap& p) {
             const QVariantList asParent = get(p, "familiesAsParent").toList();
             ASSERT_EQ(asParent.size(), 2);
             EXPECT_EQ(s(get(asParent[0].toMap(), "manid")), "M2");
             EXPECT_FALSE(has(asParent[0].toMap(), "womanid"));
             EXPECT_EQ(strs(get(asParent[0].toMap(), "childids")), (std::vector<std::string>{"K1", "K2"}));
             EXPECT_TRUE(get(asParent[1].toMap(), "childids").toList().isEmpty());
             const QVariantMap couple = get(p, "familiesAsChild").toList().value(0).toMap();
             EXPECT_EQ(s(get(couple, "manid")), "F");
             EXPECT_EQ(s(get(couple, "womanid")), "W");
             EXPECT_FALSE(has(couple, "childids"));
             const QVariantList personas = get(p, "personas").toList();
             ASSERT_EQ(personas.size(), 2);
             EXPECT_EQ(s(get(personas[1].toMap(), "id")), "PB");
             EXPECT_EQ(personas[0].toMap().size(), 1);
             const QVariantMap properties = get(p, "properties").toMap();
             EXPECT_EQ(s(get(properties, "living")), "1");
             EXPECT_EQ(s(get(properties, "modifiable")), "0");
         }},
    };
    for (const bool withNamespace : {false, true}) {
        for (const Fixture& f : fixtures) {
            SCOPED_TRACE(std::string(f.name) + (withNamespace ? " (namespace)" : ""));
            f.check(person(f.element, withNamespace));
        }
    }
}

TEST(PersonRecordsTest, SearchResultsAndEventTypes)
{
    const auto doc = XmlDocument::fromData(reply("<search><score>4.5</score><person id=\"S\"/></search><search><score>1</score></search>",
                                                 true, "searches"));
    ASSERT_TRUE(doc);
    const auto results = doc->nodesForPath(QStringLiteral("familytree/searches/search"));
    ASSERT_EQ(results.size(), 2);
    const auto first = FamilySearchCoordinator::personDictionaryFromSearchXMLNode(results[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(s(get(*first, "id")), "S");
    EXPECT_EQ(s(get(*first, "matchingScore")), "4.5");
    EXPECT_FALSE(FamilySearchCoordinator::personDictionaryFromSearchXMLNode(results[1]));

    for (const char* type : {"Birth", "Death", "Christening", "Burial", "Mission", "Immigration", "Emigration", "Baptism", "Will", "Census"}) {
        const int local = FamilySearchCoordinator::GNREventTypeForFSEventType(QString::fromLatin1(type));
        EXPECT_GE(local, 0) << type;
        EXPECT_EQ(FamilySearchCoordinator::FSEventTypeForGNREventType(local), QString::fromLatin1(type));
    }
    EXPECT_EQ(FamilySearchCoordinator::GNREventTypeForFSEventType(QStringLiteral("birth")), -1); // case matters
    EXPECT_TRUE(FamilySearchCoordinator::FSEventTypeForGNREventType(9999).isNull());
}

TEST(PersonRecordsTest, DatesGoOutInEnglishWhateverTheLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    const QDateTime date(QDate(1850, 3, 5), QTime(12, 0), Qt::LocalTime);
    EXPECT_EQ(FamilySearchCoordinator::normalizedDateStringFromDate(date), QStringLiteral("05 Mar 1850"));
    QLocale::setDefault(saved);
}

TEST(FamilySearchAlertTest, PlainTextWithTheFamilySearchIcon)
{
    QMainWindow window;
    window.show();
    QMessageBox* empty = FamilySearchCoordinator::presentErrorSheetForError(std::nullopt, nullptr, &window);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(empty->text().isEmpty());
    EXPECT_FALSE(empty->iconPixmap().isNull());
    // The alert shows the FamilySearch picture of the functions list, not a mark of its own.
    const QImage shown = empty->iconPixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage listIcon = AppImages::iconNamed(QStringLiteral("FamilySearchListIcon.png"))
                                .pixmap(shown.size(), 1.0)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(listIcon.size(), shown.size());
    const auto meanColour = [](const QImage& image) {
        double r = 0, g = 0, b = 0, a = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                r += c.redF() * c.alphaF();
                g += c.greenF() * c.alphaF();
                b += c.blueF() * c.alphaF();
                a += c.alphaF();
            }
        return std::array<double, 3>{r / a, g / a, b / a};
    };
    const auto want = meanColour(listIcon);
    const auto got = meanColour(shown);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 0.05) << "colour channel " << i;
    EXPECT_EQ(empty->findChildren<QPushButton*>().size(), 1);
    empty->close();

    QMessageBox* markup = FamilySearchCoordinator::presentErrorSheetForError(
        Error(QStringLiteral("FamilySearchConnection"), 404, QStringLiteral("<b>x</b>")), nullptr, &window);
    EXPECT_EQ(markup->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(markup->textFormat(), Qt::PlainText);
    bool shownLiterally = false;
    for (QLabel* label : markup->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String("<b>x</b>"))
            shownLiterally = label->textFormat() == Qt::PlainText;
    }
    EXPECT_TRUE(shownLiterally);
    markup->close();
}

} // namespace
