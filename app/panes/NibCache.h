#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// An interface file: a builder that makes its top-level objects for an owner. Forms made with Qt
// Designer are compiled at build time and registered with NibCache::registerForm; views built in
// code register a builder of their own. Outlets are found among the objects by objectName.
class Nib
{
public:
    using Builder = std::function<QList<QObject*>(QObject* owner)>;

    Nib(QString name, Builder builder) : m_name(std::move(name)), m_builder(std::move(builder)) {}

    [[nodiscard]] const QString& name() const { return m_name; }
    // New top-level objects without a parent; the caller owns them.
    [[nodiscard]] QList<QObject*> instantiateWithOwner(QObject* owner) const;

private:
    QString m_name;
    Builder m_builder;
};

// Every nib that has been loaded once, by name, for the whole process. Loading means finding the
// builder that a folder's registration function registered under that name.
class NibCache
{
public:
    NibCache() = delete;

    // The nib of that name: null for an empty name; the cached nib when there is one; otherwise the
    // registered builder becomes the nib, is kept and returned. Null (and nothing kept) when no builder
    // is registered, so a later request tries again. Main thread only.
    [[nodiscard]] static const Nib* nibNamed(const QString& name);

    // The registry of builders. Registering a name that is cached already does not change the cached
    // nib.
    static void registerNib(const QString& name, Nib::Builder builder);
    template <class Form, class Top = QWidget>
    static void registerForm(const QString& name)
    {
        registerNib(name, [](QObject*) {
            auto top = std::make_unique<Top>();
            Form form;
            form.setupUi(top.get());
            return QList<QObject*>{top.release()};
        });
    }
    [[nodiscard]] static bool hasRegisteredNib(const QString& name);
};
