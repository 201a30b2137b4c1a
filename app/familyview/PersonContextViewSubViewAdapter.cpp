/*
 * Wraps a PersonContextView so that it can be embedded as a sub-view, forwarding the level limits
 * and the root person to it. The view is created with the adapter, and the forwarding calls do
 * nothing once it is gone. Clicks travel back through a delegate that turns cards and nodes into
 * database objects.
 */
#include "familyview/PersonContextViewSubViewAdapter.h"

#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewConnectionNode.h"
#include "familyview/PersonContextViewLocalPerson.h"

#include "model/Family.h"
#include "model/Person.h"

PersonContextViewSubViewAdapter::PersonContextViewSubViewAdapter() : m_view(new PersonContextView) {}

PersonContextViewSubViewAdapter::~PersonContextViewSubViewAdapter()
{
    // Until the sub-view's frame takes it over, the view is ours.
    if (m_view && !m_view->parent())
        delete m_view.data();
}

QWidget* PersonContextViewSubViewAdapter::widget()
{
    return m_view;
}

void PersonContextViewSubViewAdapter::setMaxChildLevel(int levels)
{
    if (m_view)
        m_view->setMaxChildLevel(levels);
}

void PersonContextViewSubViewAdapter::setMaxParentLevel(int levels)
{
    if (m_view)
        m_view->setMaxParentLevel(levels);
}

void PersonContextViewSubViewAdapter::generateForRootPerson(Person* person)
{
    if (m_view)
        m_view->generateForRootPerson(person);
}

// Installs a fresh delegate each time, so an empty callback removes the earlier handler. A card
// that is not a local person is reported as a null Person, which onPerson must accept.
void PersonContextViewSubViewAdapter::setClickCallbacks(std::function<void(Person*)> onPerson, std::function<void(Family*)> onFamily)
{
    if (!m_view)
        return;
    PersonContextViewDelegate delegate;
    if (onPerson) {
        delegate.didClickOnPerson = [onPerson](PersonContextViewBasePerson* card) {
            auto* local = dynamic_cast<PersonContextViewLocalPerson*>(card);
            onPerson(local ? local->person() : nullptr);
        };
    }
    if (onFamily) {
        delegate.didClickOnFamilyConnection = [onFamily](PersonContextViewConnectionNode* node) {
            onFamily(node ? node->family() : nullptr);
        };
    }
    m_view->setDelegate(std::move(delegate));
}
