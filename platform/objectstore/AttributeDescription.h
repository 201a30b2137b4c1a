#pragma once

#include <QString>
#include <QVariant>

class EntityDescription;

// One attribute of an entity. Types are append-only: stored files carry them.
class AttributeDescription
{
public:
    enum class Type : quint8 {
        String = 1,
        Int16 = 2,
        Int32 = 3,
        Int64 = 4,
        UInt64 = 5,
        Float = 6,
        Double = 7,
        Boolean = 8,
        Date = 9,
        Binary = 10,
    };

    [[nodiscard]] const QString& name() const { return m_name; }
    [[nodiscard]] Type attributeType() const { return m_type; }
    [[nodiscard]] bool isOptional() const { return !m_required; }
    [[nodiscard]] bool isRequired() const { return m_required; }
    [[nodiscard]] bool isIndexed() const { return m_indexed; }
    [[nodiscard]] bool isTransient() const { return m_transient; }
    // Invalid QVariant means no default (nil).
    [[nodiscard]] const QVariant& defaultValue() const { return m_defaultValue; }
    [[nodiscard]] const EntityDescription* entity() const { return m_entity; }

    static QString typeName(Type type);
    static bool typeFromName(const QString& name, Type* type);

    // Converts a value to this attribute's type; an invalid input stays nil. False when the value
    // cannot be represented (e.g. text for an integer).
    bool coerce(const QVariant& in, QVariant* out) const;
    static bool coerce(Type type, const QVariant& in, QVariant* out);

private:
    friend class ManagedObjectModel;
    QString m_name;
    Type m_type = Type::String;
    bool m_required = false;
    bool m_indexed = false;
    bool m_transient = false;
    QVariant m_defaultValue;
    const EntityDescription* m_entity = nullptr;
};
