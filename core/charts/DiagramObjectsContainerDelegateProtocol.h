#pragma once

#include <QList>
#include <QSet>

#include <initializer_list>
#include <memory>

class BaseDiagramObject;
class DiagramObjectsContainer;

// The objects a change pass reports: each once, in the order they were first reported, with a
// membership test that stays fast for passes of thousands of objects.
class DiagramObjectSet
{
public:
    DiagramObjectSet() = default;
    DiagramObjectSet(std::initializer_list<BaseDiagramObject*> objects)
    {
        for (BaseDiagramObject* o : objects)
            append(o);
    }

    // Adds the object unless it is there; true when added.
    bool append(BaseDiagramObject* object)
    {
        if (m_lookup.contains(object))
            return false;
        m_lookup.insert(object);
        m_list.append(object);
        return true;
    }
    bool removeOne(BaseDiagramObject* object)
    {
        if (!m_lookup.remove(object))
            return false;
        m_list.removeOne(object);
        return true;
    }
    void clear()
    {
        m_list.clear();
        m_lookup.clear();
    }
    [[nodiscard]] bool contains(const BaseDiagramObject* object) const { return m_lookup.contains(object); }
    [[nodiscard]] qsizetype size() const { return m_list.size(); }
    [[nodiscard]] bool isEmpty() const { return m_list.isEmpty(); }
    [[nodiscard]] const QList<BaseDiagramObject*>& list() const { return m_list; }
    [[nodiscard]] auto begin() const { return m_list.cbegin(); }
    [[nodiscard]] auto end() const { return m_list.cend(); }
    friend bool operator==(const DiagramObjectSet& a, const DiagramObjectSet& b) { return a.m_list == b.m_list; }

private:
    QList<BaseDiagramObject*> m_list;
    QSet<const BaseDiagramObject*> m_lookup;
};

// Listeners of a chart document. Every operation is optional (the defaults do nothing). A delegate's
// registration ends with it: a destroyed delegate is removed from every container it was added to
// and is never called again, also not from a delivery already under way.
class DiagramObjectsContainerDelegateProtocol
{
public:
    DiagramObjectsContainerDelegateProtocol();
    virtual ~DiagramObjectsContainerDelegateProtocol();
    DiagramObjectsContainerDelegateProtocol(const DiagramObjectsContainerDelegateProtocol&) = delete;
    DiagramObjectsContainerDelegateProtocol& operator=(const DiagramObjectsContainerDelegateProtocol&) = delete;

    virtual void objectsPropertiesDidChange(const DiagramObjectSet& objects);
    virtual void objectWillBeDeleted(BaseDiagramObject* object);
    virtual void objectHasBeenDeleted(BaseDiagramObject* object);
    virtual void printInfoDidChange();

private:
    friend class DiagramObjectsContainer;
    // Containers this delegate is registered with (not owned).
    QList<DiagramObjectsContainer*> m_registeredContainers;
    // Expires with the delegate, so a delivery in progress can skip it.
    std::shared_ptr<int> m_lifeToken;
};
