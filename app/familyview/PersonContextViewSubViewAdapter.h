#pragma once

#include "familyview/PersonContextView.h"

#include "editing/SharedSubView_PersonContext.h"

#include <QPointer>

// The family view as the edit panes' person-context sub-view uses it: levels, a root, and clicks on
// cards and family nodes only (no placeholders, no edit buttons).
class PersonContextViewSubViewAdapter : public PersonContextViewInterface
{
public:
    PersonContextViewSubViewAdapter();
    ~PersonContextViewSubViewAdapter() override;

    QWidget* widget() override;
    [[nodiscard]] PersonContextView* view() const { return m_view; }
    void setMaxChildLevel(int levels) override;
    void setMaxParentLevel(int levels) override;
    void generateForRootPerson(Person* person) override;
    void setClickCallbacks(std::function<void(Person*)> onPerson, std::function<void(Family*)> onFamily) override;

private:
    QPointer<PersonContextView> m_view;
};
