#pragma once
// The controls that screens are made of. Setters only change state; Render writes the HTML.
// Values typed in the browser reach a control only through TakePostedValue, validated by its kind.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"
#include "platform/web/Control.h"

namespace web {

// A control that runs a handler when tapped (labels, images, buttons, panels). While it has a handler it
// is a button for the keyboard and screen readers too: Tab reaches it, Enter or Space taps it.
class Clickable : public Control {
public:
    std::function<void()> OnClick;
    // A larger tap area for a control next to it that does the same (a tile's icon over its caption): it
    // answers taps but takes no keyboard stop and is hidden from screen readers, which meet that control once.
    bool TapOnly = false;
};

// A control whose value the browser posts back before each event.
class InputControl : public Control {
public:
    // Takes the browser's text for this control after checking it. Returns false when the text is
    // malformed for the kind of control: an edit or a memo then changes nothing; a number edit or a date
    // picker holds no value until the next good post or the code sets one (see each).
    virtual bool TakePostedValue(std::string_view posted) = 0;
    // Edits and number edits: the button that Enter (the phone keyboard's Go) taps while the input has the
    // focus, posting the same event as a tap on it; none: Enter does nothing. Memos, selects and date
    // pickers leave Enter to the browser.
    const Clickable* EnterButton = nullptr;

protected:
    std::string NameAttributes() const;   // id, name and the accessible name
    std::string EnterAttributes() const;  // what makes Enter tap EnterButton; empty without one
};

class Label : public Clickable {
public:
    std::string Caption;
    TextAlign Alignment = TextAlign::Left;
    void Render(RenderContext& ctx) const override;
};

class Edit : public InputControl {
public:
    std::string Text;
    bool Password = false;            // shown as '*'
    std::size_t MaxLength = 255;      // characters (UTF-8 code points) taken from the browser
    std::string EmptyText;            // placeholder
    std::string InputMode;            // the phone's keyboard: "numeric" for codes of digits; empty: text
    void Render(RenderContext& ctx) const override;
    bool TakePostedValue(std::string_view posted) override;
};

class Memo : public InputControl {
public:
    std::string Text;                 // lines separated by "\n"
    std::size_t MaxLength = 1000;     // a post fits the server's 8 KiB cap on form bodies
    std::vector<std::string> Lines() const;
    void Clear() { Text.clear(); }
    void Render(RenderContext& ctx) const override;
    bool TakePostedValue(std::string_view posted) override;
};

// A number typed on the phone: a text input with the decimal keypad, read here and not by the browser,
// whose number inputs read "1,5" by the phone's language (as 15 where the comma is not the decimal
// separator). Blanks at the ends are dropped; one ',' or '.' starts the decimals, so "1,5" and "1.5" are one
// and a half whatever the phone; grouping ("1.234,5"), exponents and anything else is no number. A number
// is clamped to Min..Max and rounded to Decimals places (an exact half away from zero).
class NumberEdit : public InputControl {
public:
    double Min = 0, Max = 0;          // Min == Max: no limits
    int Decimals = 0;                 // decimal places kept from the browser
    // False while the phone's last post was no number (empty, "abc"): the input shows what was typed.
    bool HasValue() const { return !refused_; }
    // The number held. While HasValue() is false it throws web::Error with a message that names the input
    // (AccessibleName) and the text, so a handler that needs the number stops before it changes anything.
    double Value() const;
    void SetValue(double v);          // clamped to Min..Max; replaces a refused text
    void Render(RenderContext& ctx) const override;
    bool TakePostedValue(std::string_view posted) override;
private:
    double value_ = 0;
    std::optional<std::string> refused_;  // the text of the last post when it was no number
};

// A drop-down of texts. No item is chosen until the code or the user chooses one.
class Select : public InputControl {
public:
    std::vector<std::string> Items;
    int ItemIndex() const;            // -1 when no item is chosen (or the index no longer fits Items)
    void SetItemIndex(int index);     // out of range: no item chosen
    std::string Text() const;         // the chosen item's text, empty when none
    void Clear();                     // no items, none chosen
    void Render(RenderContext& ctx) const override;
    bool TakePostedValue(std::string_view posted) override;
private:
    int index_ = -1;
};

// A list of text lines; a tap on a line runs OnClick with its index and text. Without OnClick the list is
// one region that the keyboard scrolls (AccessibleName names it).
class List : public Control {
public:
    std::vector<std::string> Items;
    int ItemIndex = -1;               // the line tapped last
    std::function<void(int index, const std::string& text)> OnClick;
    void Clear() { Items.clear(); ItemIndex = -1; }
    void Render(RenderContext& ctx) const override;
};

// A picture: from a file, or from JPEG bytes. The bytes go to the browser through the session.
class Image : public Clickable {
public:
    bool Stretch = false;             // fill the box
    bool Proportional = false;        // keep the aspect ratio while stretching
    bool Center = false;
    // The file's extension picks the reader (.jpg/.jpeg, .png, .gif, .svg, .ico). Throws web::Error with
    // "Cannot open file \"NAME\". REASON" when the file cannot be read, or a reader's error when it is no
    // such picture; the image keeps what it showed before.
    void LoadFromFile(const std::string& path);
    // JPEG bytes, checked by reading their header. Throws web::Error when they are no JPEG picture;
    // the image keeps what it showed before.
    void LoadFromJpeg(std::string_view bytes);
    // A picture stored in a blob field: an optional 8-byte header (count 1, type 0x0100, length of the rest,
    // little-endian) is skipped, the rest must be JPEG. Throws as LoadFromJpeg.
    void LoadFromBlob(std::string_view bytes);
    void Clear();
    bool Empty() const { return !data_; }
    const std::string& MimeType() const { return mime_; }
    void Render(RenderContext& ctx) const override;
private:
    std::shared_ptr<const std::string> data_;
    std::string mime_;
    unsigned version_ = 0;
};

class Button : public Clickable {
public:
    std::string Caption;
    std::string UI;                   // "confirm", "decline", "action", "round" ...; empty: plain
    std::string IconCls;              // "refresh", "reply", "add", "delete", "home", "search", "check"
    void LoadGlyphFromFile(const std::string& path);  // a small picture before the caption
    void Render(RenderContext& ctx) const override;
private:
    std::shared_ptr<const std::string> glyph_;
    std::string glyphMime_;
};

// A box that holds other controls.
class Panel : public Clickable {
public:
    void Render(RenderContext& ctx) const override;
};

// A calendar date, shown and read as "dd/MM/yyyy".
class DatePicker : public InputControl {
public:
    DatePicker();                     // today
    // False once the phone posted the picker cleared or with no real date: it shows empty, and nothing
    // reads the date it held before.
    bool HasDate() const { return hasDate_; }
    // The date held. While HasDate() is false they throw web::Error with a message that names the picker.
    const DateTime& Date() const;
    std::string Text() const;         // "dd/MM/yyyy"
    void SetDate(const DateTime& d);  // keeps the current value when d is no real calendar date
    void Render(RenderContext& ctx) const override;
    // "yyyy-mm-dd" exactly, a real calendar date; the time of day is kept. Anything else, the empty text of a
    // cleared picker too, leaves the picker without a date.
    bool TakePostedValue(std::string_view posted) override;
private:
    DateTime date_;
    bool hasDate_ = true;
};

// What a data grid reads from a dataset: its fields in order and each row's display texts.
class GridSource {
public:
    virtual ~GridSource() = default;
    virtual std::size_t FieldCount() const = 0;
    virtual std::string FieldName(std::size_t field) const = 0;
    virtual std::string FieldLabel(std::size_t field) const = 0;
    virtual int FieldWidth(std::size_t field) const = 0;             // display width in characters
    virtual TextAlign FieldAlignment(std::size_t) const { return TextAlign::Left; }
    virtual std::size_t RowCount() const = 0;
    virtual std::string DisplayText(std::size_t row, std::size_t field) const = 0;

    // The grid's render pass reads the rows through these two. VisitRows calls visit(row) for every row, in
    // order; inside that call AppendDisplayText appends the text of one of the row's cells to out (not
    // escaped). A source whose rows are cheaper to read in order, or whose texts can be written without a
    // string of their own, overrides them; by default they go through RowCount and DisplayText.
    virtual void VisitRows(const std::function<void(std::size_t row)>& visit) const {
        const std::size_t rows = RowCount();
        for (std::size_t r = 0; r < rows; ++r) visit(r);
    }
    virtual void AppendDisplayText(std::size_t row, std::size_t field, std::string& out) const {
        out += DisplayText(row, field);
    }
};

struct GridColumn {
    std::string FieldName;            // matched against GridSource::FieldName, without regard to case
    std::string Title;
    int Width = 0;                    // pixels; 0: from the field's width
};

// A table of a dataset's rows. Without Columns it shows every field of the source, in order. It is a
// region that the keyboard scrolls, named by AccessibleName.
class DataGrid : public Control {
public:
    std::vector<GridColumn> Columns;
    void SetSource(std::unique_ptr<GridSource> source) { source_ = std::move(source); }
    GridSource* Source() const { return source_.get(); }
    void Render(RenderContext& ctx) const override;
private:
    std::unique_ptr<GridSource> source_;
};

struct MenuItem {
    std::string Caption;
    int MenuId = 0;
    bool Visible = true;
};

enum class MenuSide { Right, Left, Top, Bottom };

// A slide-in menu; a tap on an item runs OnClick with the item's MenuId. Hidden until shown.
// Top (pixels) keeps the menu below a header (all sides but Bottom).
class Menu : public Control {
public:
    Menu() { Visible = false; }
    std::vector<MenuItem> Items;
    MenuSide Side = MenuSide::Right;
    std::function<void(int menuId)> OnClick;
    // The control that Escape taps while the menu shows, posting the same event as a tap on it (the icon
    // that closes the menu); none: Escape leaves the menu open.
    const Clickable* EscapeButton = nullptr;
    void Render(RenderContext& ctx) const override;
};

}  // namespace web
