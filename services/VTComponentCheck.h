#pragma once

#include "VTComponent.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <optional>

// Which media components are installed, and whether they are known to work. The white and black
// lists are resources of this library ("QuickTimeComponentWhiteList", "...BlackList"): one entry a
// line, "bundle identifier" or "bundle identifier,version"; blank lines and lines beginning with "#"
// or "//" are skipped.
class VTComponentCheck
{
public:
    [[nodiscard]] static VTComponentCheck& sharedInstance();

    // The library's resource root.
    [[nodiscard]] static QString bundle();

    // Items with the extension "component" directly in the component folders, built once.
    [[nodiscard]] QList<VTComponent> quicktimeComponentPaths();
    [[nodiscard]] QList<VTComponent> componentsOnWhitelist();
    [[nodiscard]] QList<VTComponent> componentsOnBlacklist();

    [[nodiscard]] bool isComponentWhiteListed(const VTComponent& component);
    [[nodiscard]] bool isComponentBlackListed(const VTComponent& component);
    [[nodiscard]] bool isComponentWorkingOnThisComputer(const VTComponent& component) const;
    void addComponentToListofWorkingComponentOnThisComputer(const VTComponent& component);

    [[nodiscard]] bool checkComponentCompatibility() const { return true; }
    void updateComponentCompatibility() {}

    // Parses the text of a list; malformed lines are logged and skipped.
    [[nodiscard]] static QList<VTComponent> parseComponentList(const QByteArray& text);
    // Reads one component bundle (its "Contents/Info.plist").
    [[nodiscard]] static VTComponent componentAtPath(const QString& path);

    // Tests point the scan and the lists elsewhere; everything built so far is forgotten.
    void setComponentFoldersForTesting(const QStringList& folders);
    void setListsForTesting(const QList<VTComponent>& whiteList, const QList<VTComponent>& blackList);
    void resetForTesting();

    static const QString AllWorkingComponentPathsKey; // "VT_ALL_WORKING_QUICKTIME_COMPONENT_PATHS"
    static const QString NewWorkingComponentPathsKey; // "VT_NEW_WORKING_QUICKTIME_COMPONENT_PATHS"

private:
    VTComponentCheck();
    [[nodiscard]] static std::optional<QList<VTComponent>> listNamed(const QString& name);

    mutable QMutex m_mutex;
    QStringList m_folders;
    std::optional<QList<VTComponent>> m_installed;
    std::optional<QList<VTComponent>> m_whiteList;
    std::optional<QList<VTComponent>> m_blackList;
};
