/*
 * Sets up, for each test, a fresh package on disk, settings held in a hash and a view wired to
 * both. SetUp opens the package first, because the settings take their context from it and the
 * view is then handed the settings. Tests add people and families through the helpers, call
 * rebuild() on the view and then look up the boxes.
 */
#pragma once

// A database in a temporary package and a 3D tree view reading it, for the tree's tests.
#include "VirtualTree_3DView.h"
#include "model/CoreDataPackageController.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHash>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

class FakeSettings : public VirtualTree_3DViewSettings
{
public:
    // Goes through double, so a stored 1.9 reads as 1, and a key without a value reads as 0.
    int integerForKey(const QString& key) const override { return int(values.value(key).toDouble()); }
    double floatForKey(const QString& key) const override { return values.value(key).toDouble(); }
    bool boolForKey(const QString& key) const override { return values.value(key).toBool(); }
    ManagedObjectContext* managedObjectContext() const override { return context; }

    QHash<QString, QVariant> values{{QStringLiteral("connectionsThickness"), 100.0}};
    ManagedObjectContext* context = nullptr;
};

// The window counts as the key window unless a test says otherwise.
class TestTreeView : public VirtualTree_3DView
{
public:
    bool isInKeyWindow() const override { return keyWindow; }
    bool keyWindow = true;
};

class VirtualTreeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_package = std::make_unique<CoreDataPackageController>(
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("tree.gnrpkg"))));
        const auto error = m_package->open();
        ASSERT_FALSE(error);
        settings.context = m_package->managedObjectContext();
        view.setSettings(&settings);
    }

    Person* person(const QString& first, const QString& last, bool female = false, const QString& birth = {})
    {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(settings.context));
        p->setFirstName(first);
        p->setLastName(last);
        p->setIsFemale(QVariant(female));
        if (!birth.isEmpty())
            p->setBirthDate(birth);
        return p;
    }

    // Either parent may be null, and that link is then left unset. Boxes are looked up after a
    // rebuild().
    Family* family(Person* man, Person* woman, std::initializer_list<Person*> children)
    {
        auto* f = dynamic_cast<Family*>(settings.context->insertNewObjectForEntityForName(QStringLiteral("Family")));
        if (man)
            f->setToOne(man, QStringLiteral("man"));
        if (woman)
            f->setToOne(woman, QStringLiteral("woman"));
        for (Person* child : children)
            f->addChildToFamily(child);
        return f;
    }

    VirtualTree_Person* box(const Person* p) { return view.personBoxForPerson(p); }

    // Members are destroyed in reverse order: the view goes before the settings it points to, and
    // the package before its directory.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    FakeSettings settings;
    TestTreeView view;
};

