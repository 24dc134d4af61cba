/*
 * Writes frames and the form as nested divs into a RenderContext, fixed markup through Raw and
 * values through the escaping Text, and finds controls by page id. A page id is the chain of names
 * from the form down, joined by '-'.
 */
#include "platform/web/Form.h"

#include "platform/web/Html.h"

namespace web {

void Frame::Render(RenderContext& ctx) const {
    if (!Visible) return;
    // The frame fills its place and scrolls; its content keeps at least the design height.
    ctx.Raw("<div id=\"");
    ctx.Text(Id());
    ctx.Raw("\" class=\"");
    ctx.Text(ClassList("w-frame"));
    ctx.Raw("\"");
    if (EntersWork) ctx.Raw(" data-work=\"1\"");
    ctx.Raw(" style=\"");
    ctx.Text(BoxStyle(ctx));
    ctx.Raw("\"><div class=\"w-frame-content\"");
    // Example: Height 600 writes min-height:max(100%,600px), so the content is at least 600px tall
    // and still fills a taller frame; with Height 0 the content sets its own height.
    if (Height > 0) ctx.Raw(" style=\"min-height:max(100%," + std::to_string(Height) + "px)\"");
    ctx.Raw(">");
    RenderChildren(ctx);
    ctx.Raw("</div></div>");
}

void ShowOnly(Frame* frame) {
    if (!frame) return;
    if (Control* parent = frame->Parent()) {
        // Only Frame siblings change; other children keep their visibility.
        for (const auto& c : parent->Children())
            if (auto* f = dynamic_cast<Frame*>(c.get())) f->Visible = (f == frame);
    }
    frame->Visible = true;
}

namespace {
Control* FindIn(const Control& c, std::string_view id, std::string_view prefix) {
    for (const auto& child : c.Children()) {
        const std::string& name = child->Name();
        std::string full = prefix.empty() ? name : std::string(prefix) + "-" + name;
        if (full == id) return child.get();
        // Example: for id "body-list-row" and child "body", the id goes on with '-', so the search
        // descends into that child alone with prefix "body", and a miss there is final.
        if (id.size() > full.size() && id.substr(0, full.size()) == full && id[full.size()] == '-')
            return FindIn(*child, id, full);
    }
    return nullptr;
}
}  // namespace

Control* Form::FindById(std::string_view id) const {
    // Without this, an empty id would match a child with an empty name.
    if (id.empty()) return nullptr;
    return FindIn(*this, id, {});
}

void Form::Render(RenderContext& ctx) const {
    ctx.Raw("<div class=\"");
    ctx.Text(ClassList("w-form"));
    ctx.Raw("\"");
    if (HasUnsavedWork && HasUnsavedWork()) ctx.Raw(" data-unsaved=\"1\"");
    std::string style = BoxStyle(ctx);
    if (!style.empty()) {
        ctx.Raw(" style=\"");
        ctx.Text(style);
        ctx.Raw("\"");
    }
    ctx.Raw(">");
    RenderChildren(ctx);
    ctx.Raw("</div>");
}

}  // namespace web
