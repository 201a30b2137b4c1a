#include "panes/AppRegistration.h"

#include <QByteArray>

#include <map>

namespace {

struct Registrations
{
    std::map<QByteArray, AppRegistration::Function> functions;
    bool done = false;
};

Registrations& registrations()
{
    static Registrations r;
    return r;
}

} // namespace

void AppRegistration::addFolder(const char* folder, Function function)
{
    if (!folder || !function)
        return;
    registrations().functions.emplace(QByteArray(folder), function);
}

void AppRegistration::registerAll()
{
    Registrations& r = registrations();
    if (r.done)
        return;
    r.done = true;
    for (const auto& [folder, function] : r.functions)
        function();
}
