#include "ChartTestSupport.h"

#include "charts/DescendantDiagramBox.h"
#include "charts/DescendantDiagramGenerator.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramObjectsContainer.h"

#include <gtest/gtest.h>

#include <random>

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
    DescendantDiagramBox* fullBoxOf(Person* p) const
    {
        QList<DescendantDiagramBox*> full;
        for (DescendantDiagramBox* b : boxesOf(p))
            if (!b->isReference())
                full.append(b);
        EXPECT_EQ(full.size(), 1) << p->fullName().toStdString();
        return full.value(0);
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
    // Each is drawn in full once, in their own line; the couple's child appears once, under the first
    // reached (Aelter's line, born earlier), where Enkel stands as a reference to his own place.
    EXPECT_EQ(fullBoxOf(enkel)->partnerSubBoxes().size(), 1);
    DescendantDiagramBox* enkelAsPartner = fullBoxOf(enkelin)->partnerSubBoxes().value(0);
    ASSERT_NE(enkelAsPartner, nullptr);
    EXPECT_EQ(enkelAsPartner->person(), enkel);
    EXPECT_EQ(enkelAsPartner->referenceNote(), QStringLiteral("Shown in full as child of Kind Stamm"));
    EXPECT_EQ(enkelAsPartner->childrenSubBoxes(), QList<DescendantDiagramBox*>{fullBoxOf(urenkel)});
    DescendantDiagramBox* enkelinAsPartner = fullBoxOf(enkel)->partnerSubBoxes().value(0);
    EXPECT_EQ(enkelinAsPartner->referenceNote(), QStringLiteral("Shown in full as child of Aelter Stamm"));
    EXPECT_TRUE(enkelinAsPartner->childrenSubBoxes().isEmpty());
    EXPECT_EQ(boxesOf(urenkel).size(), 1);
    // A reference shows the name and the note, not the events.
    EXPECT_LT(enkelAsPartner->frame().height(), fullBoxOf(enkel)->frame().height() + 40);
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

namespace {

// A family tree from one man born 1650 whose grandchildren onwards often marry cousins, some of them a
// generation apart; the same seed gives the same tree.
class GeneratedTreeTest : public ChartTest::DatabaseFixture
{
protected:
    Person* grow(int generations, unsigned seed)
    {
        std::mt19937 random(seed);
        Person* root = person(QStringLiteral("Stammvater"), QStringLiteral("Alt"), false);
        root->setBirthDate(QStringLiteral("ABT 1650"));
        QList<QList<Person*>> byGeneration{{root}};
        int counter = 0;
        for (int g = 0; g + 1 < generations; ++g) {
            QList<Person*> next;
            QList<Person*> parents = byGeneration[g];
            QSet<Person*> married;
            for (Person* parent : parents) {
                if (married.contains(parent))
                    continue;
                const bool female = parent->isFemale();
                // A cousin of the same or the previous generation when one is free, else someone new.
                Person* spouse = nullptr;
                if (g >= 2 && random() % 3 == 0) {
                    for (int tries = 0; tries < 6 && !spouse; ++tries) {
                        const QList<Person*>& pool = (random() % 2 && g >= 3) ? byGeneration[g - 1] : parents;
                        Person* candidate = pool[random() % pool.size()];
                        if (candidate != parent && candidate->isFemale() != female && !married.contains(candidate)
                            && candidate->familiesWithPersonAsParent().isEmpty())
                            spouse = candidate;
                    }
                }
                if (!spouse)
                    spouse = person(QStringLiteral("Partner%1").arg(++counter), QStringLiteral("Neu"), !female);
                married.insert(parent);
                married.insert(spouse);
                QList<Person*> children;
                const int count = g == 0 ? 3 : int(random() % 5);
                for (int c = 0; c < count; ++c) {
                    Person* child = person(QStringLiteral("Kind%1").arg(++counter), QStringLiteral("Alt"), random() % 2);
                    child->setBirthDate(QString::number(1650 + 28 * (g + 1) + c));
                    children.append(child);
                }
                Family* f = female ? family(spouse, parent, {}) : family(parent, spouse, {});
                for (Person* child : children)
                    f->addChildToFamily(child);
                next += children;
            }
            if (next.isEmpty())
                break;
            byGeneration.append(next);
        }
        return root;
    }

    // The descendants within `generations`, each at the fewest generations from the start.
    static QHash<Person*, int> walk(Person* root, int generations)
    {
        QHash<Person*, int> level{{root, 0}};
        QList<Person*> queue{root};
        for (qsizetype i = 0; i < queue.size(); ++i) {
            const int l = level.value(queue[i]);
            if (l + 1 >= generations)
                continue;
            for (Family* f : queue[i]->familiesWithPersonAsParent())
                for (Person* child : f->allChildsInFamily())
                    if (!level.contains(child)) {
                        level.insert(child, l + 1);
                        queue.append(child);
                    }
        }
        return level;
    }
};

} // namespace

TEST_F(GeneratedTreeTest, EveryDescendantWithinTheLimitIsDrawnInFullOnce)
{
    Person* root = grow(12, 1650);
    for (int generations : {10, 12, 4}) {
        DiagramObjectsContainer container;
        DescendantDiagramGenerator generator;
        generator.setShowKinships(false);
        generator.setPerson(root);
        generator.setGenerations(generations);
        ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
        const QHash<Person*, int> expected = walk(root, generations);
        QHash<Person*, int> full;
        QList<DescendantDiagramBox*> boxes;
        int references = 0;
        for (const auto& o : container.objects()) {
            auto* b = dynamic_cast<DescendantDiagramBox*>(o.get());
            if (!b)
                continue;
            boxes.append(b);
            if (b->isReference()) {
                ++references;
                EXPECT_TRUE(b->referenceNote().startsWith(QStringLiteral("Shown in full as")));
            } else {
                ++full[b->person()];
            }
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(full.value(it.key()), 1) << it.key()->fullName().toStdString() << " in generation " << it.value();
        for (auto it = full.cbegin(); it != full.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key()->fullName().toStdString();
        // The tree is one with cousin marriages, and the references show them.
        if (generations >= 10) {
            EXPECT_GT(expected.size(), 300) << "descendants within " << generations;
            EXPECT_GT(references, 10);
        }
        // Nothing overlaps.
        for (qsizetype i = 0; i < boxes.size(); ++i)
            for (qsizetype j = i + 1; j < boxes.size(); ++j)
                ASSERT_FALSE(boxes[i]->frame().intersects(boxes[j]->frame()))
                    << boxes[i]->fullName().toStdString() << " / " << boxes[j]->fullName().toStdString();
    }
}

TEST_F(GeneratedTreeTest, HusbandNearerTheStartCarriesTheFamily)
{
    // A 6th great-grandson (generation 8) marries a descendant one generation deeper; their children
    // are inside the default limit of 10 and hang from his line, hers names his place.
    Person* root = person(QStringLiteral("Stamm"), QStringLiteral("Alt"), false);
    auto chain = [&](Person* from, int length, const QString& name) {
        Person* p = from;
        for (int i = 0; i < length; ++i) {
            Person* child = person(name + QString::number(i), QStringLiteral("Alt"), i + 1 == length && name == u"Sie");
            family(p, person(QStringLiteral("Frau") + name + QString::number(i), QStringLiteral("Neu"), true), {child});
            p = child;
        }
        return p;
    };
    Person* him = chain(root, 7, QStringLiteral("Er"));
    Person* her = chain(root, 8, QStringLiteral("Sie"));
    Person* child = person(QStringLiteral("Kind"), QStringLiteral("Alt"), false);
    family(him, her, {child});
    DiagramObjectsContainer container;
    DescendantDiagramGenerator generator;
    generator.setPerson(root);
    generator.setGenerations(10);
    ASSERT_FALSE(generator.buildDiagramInObjectsContainer(&container));
    DescendantDiagramBox *himBox = nullptr, *herBox = nullptr, *childBox = nullptr;
    for (const auto& o : container.objects())
        if (auto* b = dynamic_cast<DescendantDiagramBox*>(o.get()); b && !b->isReference()) {
            if (b->person() == him)
                himBox = b;
            if (b->person() == her)
                herBox = b;
            if (b->person() == child)
                childBox = b;
        }
    ASSERT_TRUE(himBox && herBox && childBox);
    ASSERT_EQ(himBox->partnerSubBoxes().size(), 1);
    EXPECT_EQ(himBox->partnerSubBoxes()[0]->person(), her);
    EXPECT_EQ(himBox->partnerSubBoxes()[0]->childrenSubBoxes(), QList<DescendantDiagramBox*>{childBox});
    EXPECT_EQ(childBox->generation(), 8);
    ASSERT_EQ(herBox->partnerSubBoxes().size(), 1);
    EXPECT_TRUE(herBox->partnerSubBoxes()[0]->isReference());
    EXPECT_EQ(herBox->partnerSubBoxes()[0]->referenceNote(), QStringLiteral("Shown in full as child of Er5 Alt"));
}
