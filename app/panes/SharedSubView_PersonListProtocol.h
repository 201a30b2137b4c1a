#pragma once

class Person;
class QObject;

// What the shared person list sub-view ("SharedSubView_PersonList") asks of the pane that hosts it.
class SharedSubView_PersonListProtocol
{
public:
    virtual ~SharedSubView_PersonListProtocol() = default;
    // The person to select when the list is made; none: the database's start person.
    [[nodiscard]] virtual Person* personToSelectInitiallyForPersonList(QObject* personList) = 0;
    // After every change of the selection: the first selected person, or none.
    virtual void personListDidSelectPerson(Person* person) = 0;
    [[nodiscard]] virtual bool shouldShowEditButtonInPersonsList() { return false; }
    [[nodiscard]] virtual bool shouldShowFamilySearchColumn() { return false; }
    virtual void personListDidClickEditButtonForPerson(Person*) {}
};

// What the hosting pane may ask of the person list.
class SharedSubView_PersonListInterface
{
public:
    virtual ~SharedSubView_PersonListInterface() = default;
    // The last of the selected persons, or none.
    [[nodiscard]] virtual Person* selectedPerson() const = 0;
    virtual void setSelectedPerson(Person* person) = 0;
};
