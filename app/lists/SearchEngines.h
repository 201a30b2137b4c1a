/*
 * Declares the engine classes through one macro, so that they share the same set of overrides.
 * className is made from the class token itself, while the other overrides are defined in
 * SearchEngines.cpp.
 */
#pragma once

#include "BaseSearchEngine.h"

// The ten sites the web search pane offers. Each is a few lines of address rules, so they share
// one file.
#define GENORRA_SEARCH_ENGINE(Class)                                                                 \
    class Class : public BaseSearchEngine                                                            \
    {                                                                                                \
    public:                                                                                          \
        [[nodiscard]] QString className() const override { return QStringLiteral(#Class); }          \
        [[nodiscard]] QString name() const override;                                                 \
        [[nodiscard]] QString defaultSiteAddress() const override;                                   \
        [[nodiscard]] QString urlForSearchInformation(const QVariantMap& info) const override;       \
        [[nodiscard]] bool canHandleBirthDate() const override;                                      \
        [[nodiscard]] bool canHandleBirthPlace() const override;                                     \
        [[nodiscard]] bool canHandleDeathDate() const override;                                      \
        [[nodiscard]] bool canHandleDeathPlace() const override;                                     \
    };

// A new engine needs more than a line here: its name, default address, query and four ability
// flags must be defined, and its class name must be entered in both searchEngineClassNames and the
// map of engineForClassName. Those entries are typed by hand and must match the token exactly,
// since lookup goes by that string.
GENORRA_SEARCH_ENGINE(AncestryCanadaSearchEngine)
GENORRA_SEARCH_ENGINE(AncestryUkSearchEngine)
GENORRA_SEARCH_ENGINE(AncestryUsSearchEngine)
GENORRA_SEARCH_ENGINE(CollectionsCanadaSearchEngine)
GENORRA_SEARCH_ENGINE(EllisIslandSearchEngine)
GENORRA_SEARCH_ENGINE(FindAGraveSearchEngine)
GENORRA_SEARCH_ENGINE(FootnoteSearchEngine)
GENORRA_SEARCH_ENGINE(GoogleSearchEngine)
GENORRA_SEARCH_ENGINE(MyHeritageSearchEngine)
GENORRA_SEARCH_ENGINE(WorldVitalRecordsSearchEngine)

#undef GENORRA_SEARCH_ENGINE
