/*
 * Declares the cells of a list that compares a local record with an online one. Three abstract
 * kinds (name, event, relative) own the text and image layers or the shared comparison, and each
 * has a local subclass reading database objects and an online subclass reading a dictionary. The
 * base getters return empty values and the subclasses override them, so a likeness can be computed
 * between a local and an online cell through the same getters. The online relative cell differs in
 * that its record arrives later, through a delegate.
 */
#pragma once

#include "familysearch/CompareListView.h"

#include <QDateTime>
#include <QVariantMap>

#include <optional>

class AdditionalName;
class ManagedObject;
class Family;
class ImageLayer;
class Person;
class PersonEvent;
class TextLayer;

// The cells of the compare list: names, events and relatives, each as a local and an online kind.
// Levels of likeness are 0 to 1 and symmetric.

// A database object that was deleted or left its context counts as gone and is never read.
[[nodiscard]] bool isGoneObject(const ManagedObject* object);

// The getters return empty strings here, so a subclass that overrides neither still compares as a
// cell without a name. The comparison takes the general cell type, so an implementation has to
// establish the kind of the other cell before using its names.
class ComparePaneNameCell : public CompareListViewSimpleValueCell
{
public:
    virtual QString firstName() const { return {}; }
    virtual QString lastName() const { return {}; }
    float similarityLevelForCell(const CompareListViewBaseCell* cell) const override;
};

// Points at database objects without owning them, so their lifetime is decided by their context
// and not by this cell.
class ComparePaneLocalNameCell : public ComparePaneNameCell
{
public:
    Person* person() const;
    void setPerson(Person* person);
    AdditionalName* additionalName() const { return m_additionalName; }
    void setAdditionalName(AdditionalName* name);
    // Stored as handed in and kept apart from the person and the additional name; setting it
    // changes neither of them.
    const QVariant& objectForFSUpdateJob() const { return m_objectForFSUpdateJob; }
    void setObjectForFSUpdateJob(const QVariant& object) { m_objectForFSUpdateJob = object; }

    QString firstName() const override;
    QString lastName() const override;
    // This override would hide the other overloads of the same name in the base class; the using
    // line below makes them callable again on this type.
    bool isCellForObject(const QVariant& object) const override;
    using CompareListViewBaseCell::isCellForObject;

private:
    Person* m_person = nullptr;
    AdditionalName* m_additionalName = nullptr;
    QVariant m_objectForFSUpdateJob;
};

class ComparePaneFSNameCell : public ComparePaneNameCell
{
public:
    // Returns a reference into the cell, so copy the map if it has to outlast the cell or the next
    // call of the setter.
    const QVariantMap& nameDictionary() const { return m_nameDictionary; }
    void setNameDictionary(const QVariantMap& dictionary);
    QString firstName() const override;
    QString lastName() const override;
    bool isCellForObject(const QVariant& object) const override;
    using CompareListViewBaseCell::isCellForObject;

private:
    QVariantMap m_nameDictionary;
};

// Subclasses supply type, date and place through the virtual getters and hand the display strings
// to setTexts, which is protected so that outside code cannot make the shown text differ from the
// record.
class ComparePaneEventCell : public CompareListViewBaseCell
{
public:
    ComparePaneEventCell();
    // The defaults are 0, an invalid QDateTime and a null string; a comparison has to treat them
    // as absent and not as values that happen to agree.
    virtual qint32 gnrType() const { return 0; }
    virtual QDateTime dateAsDate() const { return {}; }
    virtual QString locationString() const { return {}; }

    qint32 requiredHeight() const override { return 16; }
    float similarityLevelForCell(const CompareListViewBaseCell* cell) const override;
    void alignSublayers() override;

    // The layer accessors lend raw pointers. The cell keeps shared ownership, so callers must not
    // delete them or hold them beyond the life of the cell.
    TextLayer* typeLayer() const { return m_typeLayer.get(); }
    TextLayer* dateLayer() const { return m_dateLayer.get(); }
    TextLayer* placeLayer() const { return m_placeLayer.get(); }

protected:
    void setTexts(const QString& type, const QString& date, const QString& place);

private:
    // Shared pointers work here with a merely forward declared TextLayer, because the deleter is
    // fixed where the layer is created. A unique_ptr would need the full type wherever the cell is
    // destroyed.
    std::shared_ptr<TextLayer> m_typeLayer;
    std::shared_ptr<TextLayer> m_dateLayer;
    std::shared_ptr<TextLayer> m_placeLayer;
};

class ComparePaneLocalEventCell : public ComparePaneEventCell
{
public:
    PersonEvent* event() const;
    void setEvent(PersonEvent* event);
    qint32 gnrType() const override;
    QDateTime dateAsDate() const override;
    QString locationString() const override;
    bool isCellForObject(const QVariant& object) const override;
    using CompareListViewBaseCell::isCellForObject;

private:
    PersonEvent* m_event = nullptr;
};

class ComparePaneFSEventCell : public ComparePaneEventCell
{
public:
    const QVariantMap& eventDictionary() const { return m_eventDictionary; }
    void setEventDictionary(const QVariantMap& dictionary);
    qint32 gnrType() const override;
    QDateTime dateAsDate() const override;
    QString locationString() const override;
    bool isCellForObject(const QVariant& object) const override;
    using CompareListViewBaseCell::isCellForObject;

private:
    QVariantMap m_eventDictionary;
};

// Counterpart of the event cell for relatives: an image for the gender and two texts. The getters
// give the values to compare, setTexts gives what is shown, and a subclass has to keep both in
// step.
class ComparePanePersonCell : public CompareListViewBaseCell
{
public:
    ComparePanePersonCell();
    virtual bool isFemale() const { return false; }
    virtual QString firstName() const { return {}; }
    virtual QString lastName() const { return {}; }
    virtual QString birthDate() const { return {}; }

    float similarityLevelForCell(const CompareListViewBaseCell* cell) const override;
    void alignSublayers() override;

    ImageLayer* genderLayer() const { return m_genderLayer.get(); }
    TextLayer* nameLayer() const { return m_nameLayer.get(); }
    TextLayer* birthDateLayer() const { return m_birthDateLayer.get(); }

protected:
    void setTexts(const QImage& gender, const QString& name, const QString& birth);

private:
    std::shared_ptr<ImageLayer> m_genderLayer;
    std::shared_ptr<TextLayer> m_nameLayer;
    std::shared_ptr<TextLayer> m_birthDateLayer;
};

class ComparePaneLocalPersonCell : public ComparePanePersonCell
{
public:
    Person* person() const;
    void setPerson(Person* person);
    Family* relativeFamily() const;
    // Stores the pointer and nothing else: no text is refreshed, and the family is not owned.
    void setRelativeFamily(Family* family) { m_relativeFamily = family; }

    bool isFemale() const override;
    QString firstName() const override;
    QString lastName() const override;
    QString birthDate() const override;
    bool isCellForObject(const QVariant& object) const override;
    // A local relative is matched to its family by this separate query, whereas the online cell
    // overrides the two-argument isCellForObject for the pair.
    bool isCellForRelativeObject(const QVariant& object) const override;
    using CompareListViewBaseCell::isCellForObject;

private:
    Person* m_person = nullptr;
    Family* m_relativeFamily = nullptr;
};

class ComparePaneFSPersonCell;

// Who reads the record of an online relative for its cell.
class ComparePaneFSPersonCellQueryDelegate
{
public:
    virtual ~ComparePaneFSPersonCellQueryDelegate() = default;
    virtual void fsPersonCellNeedsPersonDictionary(ComparePaneFSPersonCell* cell) = 0;
};

class ComparePaneFSPersonCell : public ComparePanePersonCell
{
public:
    // The delegate may be left null or given later with setQueryDelegate. Set it before the person
    // id, since assigning the id is what triggers the request for the record.
    explicit ComparePaneFSPersonCell(ComparePaneFSPersonCellQueryDelegate* queryDelegate = nullptr);

    // An optional tells a record that has not arrived (no value) from one that arrived empty (an
    // empty map), so check has_value() before reading it.
    const std::optional<QVariantMap>& personDictionary() const { return m_personDictionary; }
    void setPersonDictionary(const QVariantMap& dictionary);
    const QString& fsPersonID() const { return m_fsPersonID; }
    // A new id shows itself as the name and asks the delegate for its record; the same id again does nothing.
    void setFsPersonID(const QString& id);
    const QString& relativeFSPersonID() const { return m_relativeFSPersonID; }
    void setRelativeFSPersonID(const QString& id) { m_relativeFSPersonID = id; }
    void setQueryDelegate(ComparePaneFSPersonCellQueryDelegate* delegate) { m_queryDelegate = delegate; }

    bool isFemale() const override;
    QString firstName() const override;
    QString lastName() const override;
    QString birthDate() const override;
    bool isCellForObject(const QVariant& object) const override;
    // Both overloads are overridden in this class, so neither is hidden and no using line is
    // needed, unlike in the other cells.
    bool isCellForObject(const QVariant& object, const QVariant& andReltiveObject) const override;

private:
    QString nameEntryValue(const QString& key) const;

    std::optional<QVariantMap> m_personDictionary;
    QString m_fsPersonID;
    QString m_relativeFSPersonID;
    ComparePaneFSPersonCellQueryDelegate* m_queryDelegate = nullptr; // not owned
};
