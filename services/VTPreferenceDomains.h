#pragma once

#include <QString>
#include <QVariant>

// Settings of the maker's own domains, kept apart from the application's user defaults: one XML
// property list per domain in $XDG_CONFIG_HOME/Vantoro/, written atomically. Thread-safe.
class VTPreferenceDomains
{
public:
    VTPreferenceDomains() = delete;

    // Holds the paths of components known to work on this computer.
    static const QString WorkingComponentsDomain; // "com.vantoro.workingcomponents"
    // Shared by the maker's applications: "is_developer", "session_id".
    static const QString SharedDomain; // "com.vantoro.shared"

    // $XDG_CONFIG_HOME/Vantoro (created on demand); empty when it cannot be made.
    [[nodiscard]] static QString folder();

    [[nodiscard]] static QVariant objectForKey(const QString& key, const QString& domain);
    // An invalid value removes the key. False when the domain file could not be written.
    static bool setObject(const QVariant& value, const QString& key, const QString& domain);
};
