#pragma once

#include <QString>
#include <QStringList>

// Finds resource files across the libraries' resource roots (":/<Bundle>/"): the application's own
// bundle first, then the libraries' in load order. The search list is built once, on first use.
class VTBundlesHelper
{
public:
    VTBundlesHelper() = delete;

    // Appends a registered bundle (by name) unless the list has it already.
    static void addDefaultBundleToSearch(const QString& bundle);
    // The application's bundle, then every other registered bundle in load order.
    static void buildDefaultBundles();
    [[nodiscard]] static QStringList defaultBundlesToSearch();

    // "Images/Person.png": the first bundle holding Person.png in its folder Images; empty when none.
    [[nodiscard]] static QString pathForResourceFileName(const QString& resourceFileName);
};
