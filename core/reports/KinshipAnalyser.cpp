#include "reports/KinshipAnalyser.h"

KinshipAnalyser::KinshipAnalyser()
    : m_relationKeysToGroupKeys(createRelationKeysToGroupKeysDict())
{
}
