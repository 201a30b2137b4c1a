#pragma once

class ButtonBar;
class QEvent;

// What a pane's content view may answer: a content view widget that also derives from this class
// gets the notices below from its pane. Every hook does nothing (or declines) in the base.
class ContentViewHooks
{
public:
    virtual ~ContentViewHooks() = default;

    // Adds the content view's own buttons, before the pane's.
    virtual void populateBottomButtonBar(ButtonBar* bar) { (void)bar; }
    // True when the content view consumed the window event.
    virtual bool handleEvent(QEvent* event) { (void)event; return false; }
    virtual void contentViewWillBeRemovedFromSuperView() {}
};
