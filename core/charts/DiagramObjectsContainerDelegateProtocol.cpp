#include "charts/DiagramObjectsContainerDelegateProtocol.h"

#include "charts/DiagramObjectsContainer.h"

DiagramObjectsContainerDelegateProtocol::DiagramObjectsContainerDelegateProtocol()
    : m_lifeToken(std::make_shared<int>(0))
{
}

DiagramObjectsContainerDelegateProtocol::~DiagramObjectsContainerDelegateProtocol()
{
    const auto containers = m_registeredContainers;
    for (DiagramObjectsContainer* container : containers)
        container->removeDelegate(this);
}

void DiagramObjectsContainerDelegateProtocol::objectsPropertiesDidChange(const DiagramObjectSet&) {}
void DiagramObjectsContainerDelegateProtocol::objectWillBeDeleted(BaseDiagramObject*) {}
void DiagramObjectsContainerDelegateProtocol::objectHasBeenDeleted(BaseDiagramObject*) {}
void DiagramObjectsContainerDelegateProtocol::printInfoDidChange() {}
