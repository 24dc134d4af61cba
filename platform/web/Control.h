#pragma once
// The base of every screen element: a named node of the control tree with its layout and look.
// Parents own their children; add<T>() hands back a plain pointer that the screen keeps as a member.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace web {

class Form;
class RenderContext;

// How a control takes its place inside its parent, like the desktop toolkits' Align property.
enum class Align { None, Top, Bottom, Left, Right, Client };

// Which edges of the parent a control keeps its distance to. Left+Right stretches with the parent's width.
struct Anchors {
    bool Left = true, Top = true, Right = false, Bottom = false;
};

enum class TextAlign { Left, Center, Right };

struct Font {
    std::string Name;      // empty: the page's font
    int Height = 0;        // pixels; 0: the page's size
    bool Bold = false;
    std::string Color;     // CSS colour, e.g. "#fff"; empty: inherited
};

// Raised by the platform for errors the user should see with their text (picture loading, bad use of a control).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Control {
public:
    Control() = default;
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Creates a child, owned by this control. Names are unique among siblings and made of letters,
    // digits and underscores; they form the control's id in the page.
    template <class T, class... Args>
    T* add(std::string name, Args&&... args) {
        auto child = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = child.get();
        adopt(std::move(child), std::move(name));
        return raw;
    }

    const std::string& Name() const { return name_; }
    Control* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<Control>>& Children() const { return children_; }
    Control* FindChild(std::string_view name) const;

    // Stable id in the page: the names from the form down, joined by '-' (the form itself has none).
    std::string Id() const;
    // The form at the root of the tree, or nullptr while the control is not attached to one.
    Form* OwnerForm() const;

    // Visible and Enabled of this control and every ancestor.
    bool IsShowing() const;
    bool IsEnabledInTree() const;

    // Asks the page to put the keyboard focus on this control after the current event.
    void SetFocus();

    // Layout at the design size, in pixels.
    int Left = 0, Top = 0, Width = 0, Height = 0;
    web::Align Align = web::Align::None;
    web::Anchors Anchors;

    // Look.
    bool Visible = true;
    bool Enabled = true;
    std::string Color;                    // background, CSS colour; empty: transparent
    web::Font Font;
    std::vector<std::string> CssClasses;  // extra classes, e.g. "BotaoLaranja"
    std::string Style;                    // extra inline CSS declarations, e.g. "border-radius: 8px"
    // The name that screen readers give the control where it shows no text of its own: an input (its
    // visible label's caption), a picture or an icon-only button that acts on a tap, a grid.
    std::string AccessibleName;
    void AddCssClass(std::string_view cls);

    // Writes the control as HTML (everything escaped). A separate pass that never changes the control.
    virtual void Render(RenderContext& ctx) const;

protected:
    // The wrapper: an element with the control's id, classes, position and look, then RenderContent.
    void RenderBox(RenderContext& ctx, std::string_view tag, std::string_view kindClass,
                   std::string_view extraAttributes = {}) const;
    virtual void RenderContent(RenderContext& ctx) const;
    void RenderChildren(RenderContext& ctx) const;
    // The CSS of position, size and look; used by RenderBox and by controls that write their own element.
    std::string BoxStyle(const RenderContext& ctx) const;
    std::string ClassList(std::string_view kindClass) const;

private:
    void adopt(std::unique_ptr<Control> child, std::string name);

    std::string name_;
    Control* parent_ = nullptr;
    std::vector<std::unique_ptr<Control>> children_;
};

}  // namespace web
