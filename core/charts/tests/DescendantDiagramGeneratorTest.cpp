#include "ChartTestSupport.h"

#include "charts/DescendantDiagramBox.h"
#include "charts/DescendantDiagramGenerator.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramObjectsContainer.h"

#include <gtest/gtest.h>

namespace {

class DescendantChartTest : public ChartTest::DatabaseFixture
{
protected:
    void SetUp() override
    {
        ChartTest::DatabaseFixture::SetUp();
        ahn = make("Ahn", false, "1900");
        erste = make("Erste", true, "1902");
        zweite = make("Zweite", true, "1910");
        kind = make("Kind", false, "1925");
        aelter = make("Aelter", true, "1923");
        pflege = make("Pflege", false, "1926");
        spaet = make("Spaet", false, "1940");
        allein = make("Allein", true, "1945");
        Family* first = family(ahn, erste, {kind, aelter, pflege});
        marry(first, "1922");
        first->childRelationForChild(pflege)->setRelationType(1);
        Family* second = family(ahn, zweite, {spaet});
        marry(second, "1935");
        family(ahn, nullptr, {allein});
    }
    Person* make(const char* name, bool female, const char* year)
    {
        Person* p = person(QString::fromLatin1(name), QStringLiteral("Stamm"), female);
        p->setBirthDate(QString::fromLatin1(year));
        return p;
    }
    static void marry(Family* f, const char* year)
    {
        FamilyEvent* e = f->createNewFamilyEvent();
        e->setType(FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage")));
        e->setDate(QString::fromLatin1(year));
    }
    QList<DescendantDiagramBox*> boxesOf(Person* p) const
    {
        QList<DescendantDiagramBox*> boxes;
        for (const auto& o : container.objects())
            if (auto* b = dynamic_cast<DescendantDiagramBox*>(o.get()); b && b->person() == p)
                boxes.append(b);
        return boxes;
    }
    DescendantDiagramBox* boxOf(Person* p) const
    {
        const auto boxes = boxesOf(p);
        EXPECT_EQ(boxes.size(), 1) << p->fullName().toStdString();
        return boxes.value(0);
    }
    DiagramConnectionLineObject* line(BaseDiagramObject* from, const QList<DescendantDiagramBox*>& to) const
    {
        return container.findDiagramObjectOfClass<DiagramConnectionLineObject>(
            DiagramConnectionLineObject::comparisonInfoFor({from}, QList<BaseDiagramObject*>(to.cbegin(), to.cend())));
    }

    Person *ahn, *erste, *zweite, *kind, *aelter, *pflege, *spaet, *allein;
    DiagramObjectsContainer container;
    DescendantDiagramGenerator generator;
};

} // namespace

TEST_F(DescendantChartTest, FamiliesPartnersAndChildren)
{
    generator.setShowKinships(false);
    generator.setPerson(ahn);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    DescendantDiagramBox* root = boxOf(ahn);
    ASSERT_EQ(root->partnerSubBoxes(), (QList<DescendantDiagramBox*>{boxOf(erste), boxOf(zweite)}));
    // Children by birth date; the family without a second parent hangs from the person.
    EXPECT_EQ(boxOf(erste)->childrenSubBoxes(), (QList<DescendantDiagramBox*>{boxOf(aelter), boxOf(kind), boxOf(pflege)}));
    EXPECT_EQ(root->childrenSubBoxes(), QList<DescendantDiagramBox*>{boxOf(allein)});
    EXPECT_NE(line(root, {boxOf(erste), boxOf(zweite)}), nullptr);
    EXPECT_NE(line(boxOf(erste), {boxOf(aelter), boxOf(kind), boxOf(pflege)}), nullptr);
    EXPECT_NE(line(boxOf(zweite), {boxOf(spaet)}), nullptr);
    EXPECT_NE(line(root, {boxOf(allein)}), nullptr);
    // Direction 0: children 250 to the right, each next one 34 lower.
    EXPECT_EQ(boxOf(allein)->frame().x() - root->frame().x(), 250);
    const QRectF a = boxOf(aelter)->frame();
    const QRectF k = boxOf(kind)->frame();
    EXPECT_EQ(a.y() - k.y(), a.height() + 10);
    EXPECT_EQ(boxOf(erste)->frame().x() - root->frame().x(), 28);

    generator.setOnlyEvaluateBloodRelationships(true);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_TRUE(boxesOf(pflege).isEmpty());
    // The adopted child still counts in the division of the range.
    EXPECT_NEAR(boxOf(kind)->pedigreeRangeMaximum() - boxOf(kind)->pedigreeRangeMinimum(),
                (boxOf(erste)->pedigreeRangeMaximum() - boxOf(erste)->pedigreeRangeMinimum()) / 3, 1e-6);

    generator.setGenerations(1);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(container.objects().size(), 1u);
}

TEST_F(DescendantChartTest, CouplesOfDescendantsAndTwoLines)
{
    // Two grandchildren marry each other.
    Person* enkel = make("Enkel", false, "1950");
    Person* enkelin = make("Enkelin", true, "1951");
    family(kind, nullptr, {enkel});
    family(nullptr, aelter, {enkelin});
    Person* urenkel = make("Urenkel", false, "1975");
    family(enkel, enkelin, {urenkel});
    generator.setPerson(ahn);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    // The couple is drawn once, under the partner reached first; their child appears once.
    EXPECT_EQ(boxesOf(urenkel).size(), 1);
    // Aelter's line comes first (born earlier): Enkel stands there as partner and again as Kind's son.
    EXPECT_EQ(boxesOf(enkelin).size(), 1);
    EXPECT_EQ(boxesOf(enkel).size(), 2);
}

TEST_F(DescendantChartTest, VerticalPartnerLinesAndContours)
{
    Person* enkel = make("Enkel", false, "1950");
    family(kind, make("Schwieger", true, "1927"), {enkel, make("Enkelin", true, "1952")});
    generator.setPerson(ahn);
    for (int direction : {0, 1, 2, 3}) {
        generator.setDirection(direction);
        ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
        if (direction >= 2) {
            EXPECT_EQ(line(boxOf(ahn), {boxOf(erste), boxOf(zweite)})->lineMode(), 4);
        }
        QList<DescendantDiagramBox*> boxes;
        for (const auto& o : container.objects())
            if (auto* b = dynamic_cast<DescendantDiagramBox*>(o.get()))
                boxes.append(b);
        boxes[3]->moveBoxAndSubBoxesBy(QPointF(31.5, -17));
        for (DescendantDiagramBox* a : boxes)
            for (DescendantDiagramBox* b : boxes)
                for (int flags = 0; flags < 4; ++flags)
                    ASSERT_EQ(generator.requiredYSpacingFromContoursForBox1(a, b, flags & 1, flags & 2),
                              generator.requiredYSpacingForBox1(a, b, flags & 1, flags & 2))
                        << direction;
    }
}

TEST_F(DescendantChartTest, DeepDescendantsCarryTheirGreats)
{
    // Kind's line four generations further down: a great-great-grandchild of Ahn and beyond.
    Person* parent = kind;
    QList<Person*> line;
    for (int i = 0; i < 4; ++i) {
        Person* child = make(QByteArray("Nachkomme").append(char('A' + i)).constData(), i % 2 == 1,
                             QByteArray::number(1950 + 25 * i).constData());
        family(parent, nullptr, {child});
        line.append(child);
        parent = child;
    }
    generator.setPerson(ahn);
    generator.setGenerations(6);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    EXPECT_EQ(boxOf(kind)->kinshipString(), QStringLiteral("Son"));
    EXPECT_EQ(boxOf(line[0])->kinshipString(), QStringLiteral("Grandson"));
    EXPECT_EQ(boxOf(line[1])->kinshipString(), QStringLiteral("Great-Granddaughter"));
    EXPECT_EQ(boxOf(line[2])->kinshipString(), QStringLiteral("Second Great-Grandson"));
    EXPECT_EQ(boxOf(line[3])->kinshipString(), QStringLiteral("Third Great-Granddaughter"));
}
