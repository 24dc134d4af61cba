/*
 * Builds the control tree and writes it as HTML. adopt checks and attaches each child; Id,
 * OwnerForm, IsShowing and IsEnabledInTree walk up through parent_. Render goes down the tree:
 * RenderBox writes a control's element and then RenderContent, which by default is RenderChildren.
 * RenderChildren sets ctx.Placement to each child's position CSS before rendering that child, and
 * BoxStyle starts from that Placement. A control shows, or is enabled, only when it and every
 * ancestor have the flag set.
 */
#include "platform/web/Control.h"

#include <algorithm>

#include "platform/web/Form.h"
#include "platform/web/Html.h"

namespace web {

namespace {

// Names become parts of the '-'-joined id, so only ASCII letters, digits and underscores pass, and
// a leading underscore is refused.
bool ValidName(const std::string& name) {
    if (name.empty() || name.front() == '_') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string Px(int v) { return std::to_string(v) + "px"; }

}  // namespace

Control::~Control() = default;

void Control::adopt(std::unique_ptr<Control> child, std::string name) {
    if (!ValidName(name)) throw Error("Invalid control name \"" + name + "\"");
    // Uniqueness is checked among this control's own children only, so the same name may be used
    // under another parent.
    if (FindChild(name)) throw Error("A control named \"" + name + "\" already exists in \"" + name_ + "\"");
    child->name_ = std::move(name);
    child->parent_ = this;
    children_.push_back(std::move(child));
}

Control* Control::FindChild(std::string_view name) const {
    for (const auto& c : children_)
        if (c->name_ == name) return c.get();
    return nullptr;
}

std::string Control::Id() const {
    if (!parent_) return {};
    std::string up = parent_->Id();
    // A grid named g in a panel p on the form gets id p-g. The root has no parent and returns an
    // empty id, which is not joined in.
    return up.empty() ? name_ : up + "-" + name_;
}

Form* Control::OwnerForm() const {
    const Control* c = this;
    while (c->parent_) c = c->parent_;
    // Null when the root is not a Form, so SetFocus does nothing in a tree that is not attached to
    // a form.
    return dynamic_cast<Form*>(const_cast<Control*>(c));
}

bool Control::IsShowing() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->Visible) return false;
    return true;
}

bool Control::IsEnabledInTree() const {
    for (const Control* c = this; c; c = c->parent_)
        if (!c->Enabled) return false;
    return true;
}

void Control::SetFocus() {
    if (Form* f = OwnerForm()) f->RequestFocus(this);
}

void Control::AddCssClass(std::string_view cls) {
    if (std::find(CssClasses.begin(), CssClasses.end(), cls) == CssClasses.end()) CssClasses.emplace_back(cls);
}

std::string Control::ClassList(std::string_view kindClass) const {
    std::string out(kindClass);
    for (const auto& c : CssClasses) {
        out += ' ';
        out += c;
    }
    return out;
}

std::string Control::BoxStyle(const RenderContext& ctx) const {
    // Placement comes first and is set by the parent's RenderChildren. Style is appended last and
    // closed with ';', so its declarations come after the look properties written before it.
    std::string s = ctx.Placement;
    if (!Color.empty()) s += "background-color:" + Color + ";";
    if (!Font.Name.empty()) s += "font-family:'" + Font.Name + "',sans-serif;";
    if (Font.Height > 0) s += "font-size:" + Px(Font.Height) + ";";
    if (Font.Bold) s += "font-weight:bold;";
    if (!Font.Color.empty()) s += "color:" + Font.Color + ";";
    if (!Style.empty()) {
        s += Style;
        if (Style.back() != ';') s += ';';
    }
    return s;
}

void Control::RenderBox(RenderContext& ctx, std::string_view tag, std::string_view kindClass,
                        std::string_view extraAttributes) const {
    ctx.Raw("<");
    ctx.Raw(tag);
    ctx.Raw(" id=\"");
    ctx.Text(Id());
    ctx.Raw("\" class=\"");
    ctx.Text(ClassList(kindClass));
    ctx.Raw("\"");
    // Id, classes and style go through ctx.Text for escaping, while tag and extraAttributes go out
    // raw, so callers must pass them already built.
    std::string style = BoxStyle(ctx);
    if (!style.empty()) {
        ctx.Raw(" style=\"");
        ctx.Text(style);
        ctx.Raw("\"");
    }
    if (!extraAttributes.empty()) {
        ctx.Raw(" ");
        ctx.Raw(extraAttributes);
    }
    ctx.Raw(">");
    RenderContent(ctx);
    ctx.Raw("</");
    ctx.Raw(tag);
    ctx.Raw(">");
}

void Control::RenderContent(RenderContext& ctx) const { RenderChildren(ctx); }

void Control::Render(RenderContext& ctx) const {
    if (!Visible) return;
    RenderBox(ctx, "div", "w-control");
}

// Places the visible children: aligned ones first take the edges in declaration order (Client takes
// what is left); the others keep their design position, stretching where anchored to both sides.
void Control::RenderChildren(RenderContext& ctx) const {
    // These edge offsets grow as aligned children take room, so each later aligned child sits
    // inside the earlier ones. With a Top child 40 high and then a Left child 100 wide, the Left
    // child gets top:40px;left:0px, and a following Client child gets top:40px;left:100px.
    int top = 0, bottom = 0, left = 0, right = 0;
    for (const auto& child : children_) {
        if (!child->Visible) continue;
        const Control& c = *child;
        std::string p = "position:absolute;";
        switch (c.Align) {
            case web::Align::Top:
                p += "left:" + Px(left) + ";right:" + Px(right) + ";top:" + Px(top) + ";height:" + Px(c.Height) + ";";
                top += c.Height;
                break;
            case web::Align::Bottom:
                p += "left:" + Px(left) + ";right:" + Px(right) + ";bottom:" + Px(bottom) + ";height:" + Px(c.Height) + ";";
                bottom += c.Height;
                break;
            case web::Align::Left:
                p += "top:" + Px(top) + ";bottom:" + Px(bottom) + ";left:" + Px(left) + ";width:" + Px(c.Width) + ";";
                left += c.Width;
                break;
            case web::Align::Right:
                p += "top:" + Px(top) + ";bottom:" + Px(bottom) + ";right:" + Px(right) + ";width:" + Px(c.Width) + ";";
                right += c.Width;
                break;
            case web::Align::Client:
                p += "top:" + Px(top) + ";bottom:" + Px(bottom) + ";left:" + Px(left) + ";right:" + Px(right) + ";";
                break;
            case web::Align::None: {
                // Width and Height here are this parent's. When a size is 0, a right or bottom
                // distance cannot be derived, so the child keeps its left or top position and its
                // own size.
                const bool knowsWidth = Width > 0, knowsHeight = Height > 0;
                if (c.Anchors.Left || !knowsWidth) p += "left:" + Px(c.Left) + ";";
                if (c.Anchors.Right && knowsWidth) p += "right:" + Px(Width - c.Left - c.Width) + ";";
                // A width is written only when the child does not stretch between both sides and
                // has a width of its own; height below follows the same rule.
                if (!(c.Anchors.Left && c.Anchors.Right && knowsWidth) && c.Width > 0) p += "width:" + Px(c.Width) + ";";
                if (c.Anchors.Top || !knowsHeight) p += "top:" + Px(c.Top) + ";";
                if (c.Anchors.Bottom && knowsHeight) p += "bottom:" + Px(Height - c.Top - c.Height) + ";";
                if (!(c.Anchors.Top && c.Anchors.Bottom && knowsHeight) && c.Height > 0) p += "height:" + Px(c.Height) + ";";
                break;
            }
        }
        // The caller's Placement is moved aside and restored after the child renders, so this
        // control's own position is back in ctx when the loop ends.
        std::string saved = std::move(ctx.Placement);
        ctx.Placement = std::move(p);
        c.Render(ctx);
        ctx.Placement = std::move(saved);
    }
}

}  // namespace web
