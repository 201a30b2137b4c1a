#pragma once

#include "reports/KinshipAnalyserDataObject.h"

#include <QString>

#include <memory>

// One relation of one relative in the person-keyed kinship dictionary: the relation key under which
// the relative was filed and, when details were asked for, its detail object under that key.
// Held through std::shared_ptr; equality is identity.
class KinshipAnalyserPersonDictObject
{
public:
    KinshipAnalyserPersonDictObject() = default;

    [[nodiscard]] const QString& kinshipKey() const { return m_kinshipKey; }
    void setKinshipKey(const QString& kinshipKey) { m_kinshipKey = kinshipKey; }
    [[nodiscard]] const std::shared_ptr<KinshipAnalyserDataObject>& personDataObject() const
    {
        return m_personDataObject;
    }
    void setPersonDataObject(std::shared_ptr<KinshipAnalyserDataObject> object)
    {
        m_personDataObject = std::move(object);
    }

private:
    QString m_kinshipKey;
    std::shared_ptr<KinshipAnalyserDataObject> m_personDataObject;
};
