#pragma once

#include <QString>
#include <QStringList>

// One Qt resource root per library (":/VantoroCore/", ":/GenorraCore/", ":/Genorra/", ...).
// Libraries register their root when they load; lookups search the roots in load order.
namespace ResourceBundles {

// Idempotent; called from a static initialiser of each library.
void registerBundle(const QString& name);
[[nodiscard]] QStringList bundleNames();

// ":/<bundle>/" when that root is registered, otherwise empty.
[[nodiscard]] QString rootOfBundle(const QString& bundle);

// The resource path of `name` with extension `type` (may be empty, or already part of name) in
// `subfolder` (may be empty). An empty bundle searches every registered root in load order.
// Empty when nothing is found.
[[nodiscard]] QString pathForResource(const QString& name, const QString& type = {},
                                      const QString& subfolder = {}, const QString& bundle = {});

// Every resource with extension `type` in `subfolder` across the searched roots.
[[nodiscard]] QStringList pathsForResources(const QString& type, const QString& subfolder = {},
                                            const QString& bundle = {});

} // namespace ResourceBundles

// Registers a library's resource root at load time. Use once in one source file of the library.
#define GENORRA_REGISTER_BUNDLE(name)                                                              \
    namespace {                                                                                    \
    const bool genorraBundleRegistered_ = (ResourceBundles::registerBundle(QStringLiteral(name)), true); \
    }
