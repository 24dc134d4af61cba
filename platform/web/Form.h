#pragma once
// Screens (frames) and the main form that holds them.
#include <functional>
#include <string>
#include <string_view>

#include "platform/web/Controls.h"

namespace web {

// One screen of the application. A screen class derives from it and declares its controls in its
// constructor; Width and Height are its design size (its content scrolls when taller than the phone).
class Frame : public Panel {
public:
    Frame() { Align = web::Align::Client; }
    std::string Caption;
    // Taps and typing on this screen change work that the session would lose if it ended (an item being
    // entered), where other screens only move between screens. A session that ends while the page still
    // owes such a tap an answer makes the next page say that unsent work was lost.
    bool EntersWork = false;
    void Render(RenderContext& ctx) const override;
};

// Makes frame the only visible Frame among its parent's children.
void ShowOnly(Frame* frame);

// The session's page: the application derives its main form from it and declares header, body and menu.
class Form : public Control {
public:
    Form() { Align = web::Align::Client; }
    std::string Caption;
    // Runs when the session's page is first shown (the session start).
    std::function<void()> OnShow;
    // Whether the session holds work that leaving the page would lose; while it answers true, the page asks
    // before it is left (a reload, the back button, the tab closed). None: the page is left without asking.
    std::function<bool()> HasUnsavedWork;

    // The control with this page id, or nullptr.
    Control* FindById(std::string_view id) const;

    // Keyboard focus asked for by SetFocus during the current event.
    void RequestFocus(const Control* control) { focus_ = control; }
    const Control* FocusRequest() const { return focus_; }
    void ClearFocusRequest() { focus_ = nullptr; }

    void Render(RenderContext& ctx) const override;

private:
    const Control* focus_ = nullptr;
};

}  // namespace web
