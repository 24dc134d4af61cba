/*
 * Renders each kind of control as HTML and reads back what the browser posts for it. Render
 * methods build escaped attributes with Attr, and a control that acts on a tap gets hx-post
 * attributes from Action naming its id and event. TakePostedValue parses the posted string into
 * the control's state and returns false when it refuses it. Pictures come from a file or from
 * bytes, are checked by their header, and are passed to ctx.ImageUrl with a version that changes
 * on each load. DataGrid writes its rows from its source straight into the page buffer.
 */
#include "platform/web/Controls.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <csetjmp>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include <jpeglib.h>

#include "common/Regional.h"
#include "common/funcoes.h"
#include "platform/web/Html.h"
#include "platform/web/Text.h"

namespace web {

namespace {

// hx-* attributes that post an event of this control. The control stays enabled while an answer is out:
// the client script takes every tap and posts them in order.
std::string Action(const Control& c, std::string_view event, std::string_view arg = {}) {
    // Ids are made only of letters, digits, '_' and '-', and the args passed in here are indexes
    // or menu ids, so this JSON needs no escaping of its own. The whole value is HTML-escaped for
    // the attribute.
    std::string vals = "{\"_c\":\"" + c.Id() + "\",\"_e\":\"" + std::string(event) + "\"";
    if (!arg.empty()) vals += ",\"_a\":\"" + std::string(arg) + "\"";
    vals += "}";
    return "hx-post=\"/event\" hx-vals=\"" + HtmlEscape(vals) + "\"";
}

std::string Attr(std::string_view name, std::string_view value) {
    return std::string(name) + "=\"" + HtmlEscape(value) + "\"";
}

// The attributes of a control that acts on a tap: a button that Tab reaches and that the page taps on
// Enter and Space (the client script), named by its text or AccessibleName; or, for a control that only
// repeats its neighbour's tap, a tap area hidden from screen readers.
std::string TapAttributes(const Clickable& c, std::string_view event) {
    // A TapOnly control gets no role, tab stop or label, so screen readers and Tab reach only the
    // neighbour whose tap it repeats.
    std::string out = c.TapOnly ? "aria-hidden=\"true\"" : "role=\"button\" tabindex=\"0\"";
    if (!c.TapOnly && !c.AccessibleName.empty()) out += " " + Attr("aria-label", c.AccessibleName);
    return out + " " + Action(c, event);
}

// One line of a list or a menu that acts on a tap: a button inside the list item, so that the list stays a
// list for screen readers.
std::string TapLine(const Control& owner, std::string_view event, std::string_view arg) {
    return "<li class=\"w-item\"><div class=\"w-row w-tap\" role=\"button\" tabindex=\"0\" " + Action(owner, event, arg) + ">";
}

// A box that scrolls: Tab reaches it, so that the keyboard scrolls it too; a region when it has a name.
std::string ScrollRegionAttributes(const Control& c) {
    std::string out = "tabindex=\"0\"";
    if (!c.AccessibleName.empty()) out += " role=\"region\" " + Attr("aria-label", c.AccessibleName);
    return out;
}

// Left writes nothing. Callers test the first character of the result to learn whether any
// alignment CSS is needed.
const char* AlignCss(TextAlign a) {
    switch (a) {
        case TextAlign::Center: return "text-align:center;";
        case TextAlign::Right: return "text-align:right;";
        default: return "";
    }
}

// Only letters, digits and '-' reach a class name built from a property.
std::string ClassToken(std::string_view s) {
    std::string out;
    for (char c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') out += c;
    return out;
}

// Reads a JPEG header with libjpeg; errors come back through longjmp, so nothing here owns resources
// that need destructors.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's error exit: it formats the message into the JpegError that wraps the manager,
// then jumps back to ReadJpegHeader's setjmp. The cast holds because mgr is JpegError's first
// member.
void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

bool ReadJpegHeader(const unsigned char* data, unsigned long size, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    err.message[0] = 0;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    // Warnings are dropped instead of being printed.
    err.mgr.output_message = [](j_common_ptr) {};
    // setjmp returns non-zero when a libjpeg call below fails and JpegErrorExit jumps back. The
    // decompressor is then destroyed and the message copied out.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    // Only the header is read; the image data is not decoded here.
    jpeg_read_header(&cinfo, TRUE);
    // A header that parses but gives a zero width or height is refused with its own message.
    const bool ok = cinfo.image_width > 0 && cinfo.image_height > 0;
    jpeg_destroy_decompress(&cinfo);
    if (!ok) std::snprintf(message, JMSG_LENGTH_MAX, "%s", "Empty JPEG image");
    return ok;
}

void CheckJpeg(std::string_view bytes) {
    if (bytes.size() < 4) throw Error("JPEG error #42");
    char message[JMSG_LENGTH_MAX];
    if (!ReadJpegHeader(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), message))
        throw Error(std::string("JPEG error: ") + message);
}

std::string ReadPictureFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is read at once, before building the message can change it. When errno is 0, the
        // message for ENOENT is used.
        const int e = errno;
        throw Error("Cannot open file \"" + path + "\". " + std::strerror(e ? e : ENOENT));
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() covers a read error after a successful open; an empty file passes here with empty
    // data.
    if (in.bad()) throw Error("Cannot open file \"" + path + "\". " + std::strerror(EIO));
    return data;
}

// Reads a picture file and tells its MIME type from the extension, checking the content.
std::pair<std::string, std::string> LoadPicture(const std::string& path) {
    const auto dot = path.find_last_of('.');
    // The extension is lowercased before it is compared, so .JPG matches. A path without a dot
    // gives an empty extension, which ends in the error below.
    const std::string ext = dot == std::string::npos ? "" : text::ToLower(path.substr(dot));
    std::string mime;
    if (ext == ".jpg" || ext == ".jpeg") mime = "image/jpeg";
    else if (ext == ".png") mime = "image/png";
    else if (ext == ".gif") mime = "image/gif";
    else if (ext == ".svg") mime = "image/svg+xml";
    else if (ext == ".ico") mime = "image/x-icon";
    else throw Error("Unknown picture file extension (" + ext + ")");
    std::string data = ReadPictureFile(path);
    // JPEG is parsed by libjpeg, PNG and GIF are checked only by their leading signature bytes,
    // and SVG and ICO are not checked. compare on shorter data fails, so a truncated file is
    // refused.
    if (mime == "image/jpeg") CheckJpeg(data);
    else if (mime == "image/png" && data.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw Error("Invalid PNG image");
    else if (mime == "image/gif" && data.compare(0, 4, "GIF8") != 0) throw Error("Invalid GIF image");
    return {std::move(data), mime};
}

std::string FormatNumber(double v, int decimals) {
    char buf[64];
    // Decimals is clamped to 0..6, so a negative count prints a whole number.
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, std::min(decimals, 6)), v);
    return buf;
}

// The value as a phone shows it: the regional decimal separator and no trailing zeros of the decimals
// ("2", not "2,000" or "2.000", which a Brazilian reads as two thousand; "1,5").
std::string ShortNumber(double v, int decimals) {
    // With 2 decimals, 1.5 formats as 1.50. Cutting the trailing zero gives 1.5, and the point
    // becomes the regional separator, giving 1,5 where that separator is a comma. 2.00 becomes 2.
    // and then 2.
    std::string text = FormatNumber(v, decimals);
    const auto point = text.find('.');
    if (point != std::string::npos) {
        // This runs only when there is a point, so the zeros of a whole number such as 100 are
        // never cut; the point stops the cut.
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        else text[point] = Regional().DecimalSeparator;
    }
    // -0.001 with 2 decimals formats as -0.00 and is cut to -0, which is shown as 0.
    return text == "-0" ? "0" : text;
}

// How a message about an input's value names it: its caption, else its name.
const std::string& InputName(const InputControl& input) {
    return input.AccessibleName.empty() ? input.Name() : input.AccessibleName;
}

}  // namespace

// ---- Label ----

void Label::Render(RenderContext& ctx) const {
    if (!Visible) return;
    std::string style = BoxStyle(ctx) + AlignCss(Alignment);
    ctx.Raw("<div id=\"");
    ctx.Text(Id());
    ctx.Raw("\" class=\"");
    // w-tap is added whenever OnClick is set, but the tap attributes only while the label is
    // enabled in its tree.
    ctx.Text(ClassList(OnClick ? "w-label w-tap" : "w-label"));
    ctx.Raw("\" style=\"");
    ctx.Text(style);
    ctx.Raw("\"");
    if (OnClick && IsEnabledInTree()) ctx.Raw(" " + TapAttributes(*this, "click"));
    ctx.Raw(">");
    ctx.Text(Caption);
    ctx.Raw("</div>");
}

// ---- InputControl ----

std::string InputControl::NameAttributes() const {
    // The name is the id too, so each posted field names its control by its path in the tree.
    std::string attrs = Attr("id", Id()) + " " + Attr("name", Id());
    if (!AccessibleName.empty()) attrs += " " + Attr("aria-label", AccessibleName);
    return attrs;
}

std::string InputControl::EnterAttributes() const {
    // data-enter carries EnterButton's id for the page's script. There is no attribute when no
    // EnterButton is set.
    return EnterButton ? " " + Attr("data-enter", EnterButton->Id()) + " enterkeyhint=\"go\"" : std::string();
}

// ---- Edit ----

void Edit::Render(RenderContext& ctx) const {
    if (!Visible) return;
    std::string attrs = NameAttributes() + " " + Attr("class", ClassList("w-edit")) + " " +
                        Attr("style", BoxStyle(ctx)) + " " + Attr("type", Password ? "password" : "text") + " " +
                        Attr("value", Text) + " " + Attr("maxlength", std::to_string(MaxLength)) +
                        " autocomplete=\"off\"";
    if (!EmptyText.empty()) attrs += " " + Attr("placeholder", EmptyText);
    if (!InputMode.empty() && !Password) attrs += " " + Attr("inputmode", InputMode);
    attrs += EnterAttributes();
    if (!IsEnabledInTree()) attrs += " disabled";
    if (ctx.HasFocus(this)) attrs += " autofocus";
    ctx.Raw("<input " + attrs + ">");
}

bool Edit::TakePostedValue(std::string_view posted) {
    // Invalid UTF-8 is refused and leaves Text unchanged. Otherwise the value goes through
    // text::FitWin1252, is truncated to MaxLength, and has its line breaks turned into spaces for
    // the one-line field.
    if (!text::ValidUtf8(posted)) return false;
    std::string v = text::TruncateUtf8(text::FitWin1252(posted), MaxLength);
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    Text = std::move(v);
    return true;
}

// ---- Memo ----

std::vector<std::string> Memo::Lines() const {
    std::vector<std::string> lines;
    // Empty text gives no lines, and a final newline adds no empty line after it, while an empty
    // line in the middle is kept. For example, "a\n\nb\n" gives a, an empty line, and b.
    if (Text.empty()) return lines;
    std::size_t start = 0;
    while (true) {
        const auto nl = Text.find('\n', start);
        if (nl == std::string::npos) {
            if (start < Text.size()) lines.push_back(Text.substr(start));
            break;
        }
        lines.push_back(Text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

void Memo::Render(RenderContext& ctx) const {
    if (!Visible) return;
    std::string attrs = NameAttributes() + " " + Attr("class", ClassList("w-memo")) + " " +
                        Attr("style", BoxStyle(ctx)) + " " + Attr("maxlength", std::to_string(MaxLength));
    if (!IsEnabledInTree()) attrs += " disabled";
    if (ctx.HasFocus(this)) attrs += " autofocus";
    ctx.Raw("<textarea " + attrs + ">");
    ctx.Text(Text);
    ctx.Raw("</textarea>");
}

bool Memo::TakePostedValue(std::string_view posted) {
    if (!text::ValidUtf8(posted)) return false;
    const std::string kept = text::FitWin1252(posted);
    std::string v;
    v.reserve(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // A CR LF pair and a lone CR both become one LF, so Text holds a single form of line break
        // before it is truncated to MaxLength.
        if (kept[i] == '\r') {
            v += '\n';
            if (i + 1 < kept.size() && kept[i + 1] == '\n') ++i;
        } else {
            v += kept[i];
        }
    }
    Text = text::TruncateUtf8(v, MaxLength);
    return true;
}

// ---- NumberEdit ----

double NumberEdit::Value() const {
    // While an entry is refused, Value throws until SetValue or an accepted post clears it. An
    // empty entry and a non-number get different messages.
    if (refused_) {
        if (refused_->empty()) throw Error(InputName(*this) + ": digite um número.");
        throw Error(InputName(*this) + ": \"" + *refused_ + "\" não é um número.");
    }
    return value_;
}

void NumberEdit::SetValue(double v) {
    // Infinite and NaN values are ignored. With Min 0 and Max 10, 12 is stored as 10. When Min is
    // not below Max, no clamping happens.
    if (!std::isfinite(v)) return;
    if (Min < Max) v = std::clamp(v, Min, Max);
    value_ = v;
    refused_.reset();
}

void NumberEdit::Render(RenderContext& ctx) const {
    if (!Visible) return;
    std::string attrs = NameAttributes() + " " + Attr("class", ClassList("w-number")) + " " +
                        Attr("style", BoxStyle(ctx)) + " type=\"text\" inputmode=\"decimal\" autocomplete=\"off\" " +
                        Attr("value", refused_ ? *refused_ : ShortNumber(value_, Decimals)) + EnterAttributes();
    if (!IsEnabledInTree()) attrs += " disabled";
    if (ctx.HasFocus(this)) attrs += " autofocus";
    ctx.Raw("<input " + attrs + ">");
}

bool NumberEdit::TakePostedValue(std::string_view posted) {
    // What was typed is shown back as it was, within reason: a phone's field holds a few characters.
    constexpr std::size_t MaxShown = 40;
    // Invalid UTF-8 is treated as an empty entry, which is refused below.
    const std::string typed = text::ValidUtf8(posted) ? Trim(posted) : std::string();
    const auto number = text::ParseNumber(typed);
    if (number) {
        // The number is rounded to the shown decimals before it is stored: with Decimals 2,
        // 3.14159 times 100 is 314.159, which rounds to 314 and gives 3.14. A product that
        // overflows to infinity is refused.
        const double scale = std::pow(10.0, std::clamp(Decimals, 0, 6));
        const double rounded = std::round(*number * scale) / scale;
        if (std::isfinite(rounded)) {
            SetValue(rounded);
            return true;
        }
    }
    // value_ keeps its last accepted number, but Value throws while refused_ is set.
    refused_ = text::TruncateUtf8(typed, MaxShown);
    return false;
}

// ---- Select ----

int Select::ItemIndex() const {
    // An index that falls out of range after Items changed reads as -1, meaning no selection.
    return index_ >= 0 && static_cast<std::size_t>(index_) < Items.size() ? index_ : -1;
}

void Select::SetItemIndex(int index) {
    index_ = index >= 0 && static_cast<std::size_t>(index) < Items.size() ? index : -1;
}

std::string Select::Text() const {
    const int i = ItemIndex();
    return i < 0 ? std::string() : Items[static_cast<std::size_t>(i)];
}

void Select::Clear() {
    Items.clear();
    index_ = -1;
}

void Select::Render(RenderContext& ctx) const {
    if (!Visible) return;
    std::string attrs = NameAttributes() + " " + Attr("class", ClassList("w-select")) + " " +
                        Attr("style", BoxStyle(ctx));
    if (!IsEnabledInTree()) attrs += " disabled";
    if (ctx.HasFocus(this)) attrs += " autofocus";
    ctx.Raw("<select " + attrs + ">");
    const int chosen = ItemIndex();
    // With no selection, a hidden empty option is the selected one, so no real item appears
    // chosen.
    if (chosen < 0) ctx.Raw("<option value=\"\" selected disabled hidden></option>");
    for (std::size_t i = 0; i < Items.size(); ++i) {
        // Option values are item positions, not texts, so TakePostedValue parses an index.
        ctx.Raw("<option value=\"" + std::to_string(i) + "\"" + (static_cast<int>(i) == chosen ? " selected" : "") + ">");
        ctx.Text(Items[i]);
        ctx.Raw("</option>");
    }
    ctx.Raw("</select>");
}

bool Select::TakePostedValue(std::string_view posted) {
    auto v = text::ParseDecimal(posted);
    // This never refuses. A post that does not parse, or that is past the end of Items, clears the
    // selection, and any index out of range reads as none through ItemIndex.
    if (v && *v < static_cast<long long>(Items.size())) index_ = static_cast<int>(*v);
    else index_ = -1;
    return true;
}

// ---- List ----

void List::Render(RenderContext& ctx) const {
    if (!Visible) return;
    RenderContext& c = ctx;
    const bool active = OnClick && IsEnabledInTree();
    c.Raw("<div " + Attr("id", Id()) + " " + Attr("class", ClassList("w-list")) + " " + Attr("style", BoxStyle(ctx)) +
          (active ? std::string() : " " + ScrollRegionAttributes(*this)) + "><ul>");
    for (std::size_t i = 0; i < Items.size(); ++i) {
        c.Raw(active ? TapLine(*this, "item", std::to_string(i)) : std::string("<li>"));
        c.Text(Items[i]);
        c.Raw(active ? "</div></li>" : "</li>");
    }
    c.Raw("</ul></div>");
}

// ---- Image ----

void Image::LoadFromFile(const std::string& path) {
    auto [data, mime] = LoadPicture(path);
    data_ = std::make_shared<const std::string>(std::move(data));
    mime_ = std::move(mime);
    // version_ goes up on every load and on Clear. Render passes it to ctx.ImageUrl together with
    // the id and the data.
    ++version_;
}

void Image::LoadFromJpeg(std::string_view bytes) {
    CheckJpeg(bytes);
    data_ = std::make_shared<const std::string>(bytes);
    mime_ = "image/jpeg";
    ++version_;
}

void Image::LoadFromBlob(std::string_view bytes) {
    // The 8-byte header is stripped only when all its fields match: a count of 1, the type value
    // checked here, and a length equal to the bytes after the header. For example, 108 bytes with
    // a length field of 100 pass their last 100 bytes on. Anything else goes to LoadFromJpeg
    // whole.
    if (bytes.size() >= 8) {
        auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
        const std::uint32_t count = u(0) | (u(1) << 8);
        const std::uint32_t type = u(2) | (u(3) << 8);
        const std::uint32_t length = u(4) | (u(5) << 8) | (u(6) << 16) | (u(7) << 24);
        if (count == 1 && type == 0x0100 && length == bytes.size() - 8) bytes.remove_prefix(8);
    }
    LoadFromJpeg(bytes);
}

void Image::Clear() {
    data_.reset();
    mime_.clear();
    ++version_;
}

void Image::Render(RenderContext& ctx) const {
    if (!Visible) return;
    const bool active = OnClick && IsEnabledInTree();
    ctx.Raw("<div " + Attr("id", Id()) + " " + Attr("class", ClassList(active ? "w-image w-tap" : "w-image")) + " " +
            Attr("style", BoxStyle(ctx)));
    if (active) ctx.Raw(" " + TapAttributes(*this, "click"));
    ctx.Raw(">");
    if (data_) {
        // Stretch fills the box, keeping the picture's proportions when Proportional is set.
        // Without Stretch the picture keeps its own size but is limited to the box width by
        // max-width.
        std::string fit = Stretch ? (Proportional ? "contain" : "fill") : (Center ? "none" : "none");
        std::string pos = (Center || Proportional) ? "center" : "left top";
        std::string size = Stretch ? "width:100%;height:100%;" : "max-width:100%;";
        ctx.Raw("<img alt=\"\" draggable=\"false\" " + Attr("src", ctx.ImageUrl(Id(), data_, mime_, version_)) + " " +
                Attr("style", size + "object-fit:" + fit + ";object-position:" + pos + ";") + ">");
    }
    ctx.Raw("</div>");
}

// ---- Button ----

void Button::LoadGlyphFromFile(const std::string& path) {
    auto [data, mime] = LoadPicture(path);
    glyph_ = std::make_shared<const std::string>(std::move(data));
    glyphMime_ = std::move(mime);
}

void Button::Render(RenderContext& ctx) const {
    if (!Visible) return;
    std::string cls = "w-button";
    // ClassToken keeps only letters, digits and '-', so a UI or IconCls value with spaces or
    // quotes still yields a single class name.
    if (!UI.empty()) cls += " w-ui-" + ClassToken(UI);
    std::string attrs = Attr("id", Id()) + " type=\"button\" " + Attr("class", ClassList(cls)) + " " +
                        Attr("style", BoxStyle(ctx));
    if (!AccessibleName.empty()) attrs += " " + Attr("aria-label", AccessibleName);
    // A disabled button carries no action attributes.
    if (!IsEnabledInTree()) attrs += " disabled";
    else if (OnClick) attrs += " " + Action(*this, "click");
    if (ctx.HasFocus(this)) attrs += " autofocus";
    ctx.Raw("<button " + attrs + ">");
    // A glyph picture takes precedence over IconCls, and its image id is the button id followed by
    // -glyph.
    if (glyph_) ctx.Raw("<img class=\"w-glyph\" alt=\"\" " + Attr("src", ctx.ImageUrl(Id() + "-glyph", glyph_, glyphMime_, 1)) + ">");
    else if (!IconCls.empty()) ctx.Raw("<span class=\"w-icon w-icon-" + ClassToken(IconCls) + "\" aria-hidden=\"true\"></span>");
    ctx.Raw("<span class=\"w-caption\">");
    ctx.Text(Caption);
    ctx.Raw("</span></button>");
}

// ---- Panel ----

void Panel::Render(RenderContext& ctx) const {
    if (!Visible) return;
    const bool active = OnClick && IsEnabledInTree();
    // RenderBox writes the panel's children inside its element through RenderContent, with the tap
    // attributes only while the panel is enabled.
    RenderBox(ctx, "div", active ? "w-panel w-tap" : "w-panel", active ? TapAttributes(*this, "click") : std::string());
}

// ---- DatePicker ----

DatePicker::DatePicker() : date_(DateTime::Now()) {}

const DateTime& DatePicker::Date() const {
    if (!hasDate_) throw Error(InputName(*this) + ": escolha uma data.");
    return date_;
}

void DatePicker::SetDate(const DateTime& d) {
    // An invalid date is ignored, leaving the previous date and hasDate_ as they were.
    if (!DateTime::IsValidDate(d.year, d.month, d.day)) return;
    date_ = d;
    hasDate_ = true;
}

std::string DatePicker::Text() const {
    // Throws through Date when no date is set. Otherwise the day, month and year are zero-padded
    // to 2, 2 and 4 digits, day first.
    const DateTime& d = Date();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
    return buf;
}

void DatePicker::Render(RenderContext& ctx) const {
    if (!Visible) return;
    char iso[16] = "";
    // Without a date, the value attribute is empty.
    if (hasDate_) std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", date_.year, date_.month, date_.day);
    std::string attrs = NameAttributes() + " " + Attr("class", ClassList("w-date")) + " " +
                        Attr("style", BoxStyle(ctx)) + " type=\"date\" required " + Attr("value", iso);
    if (!IsEnabledInTree()) attrs += " disabled";
    if (ctx.HasFocus(this)) attrs += " autofocus";
    ctx.Raw("<input " + attrs + ">");
}

bool DatePicker::TakePostedValue(std::string_view posted) {
    // The date is cleared first, so any refused post leaves the picker without a date, and Date
    // then throws.
    hasDate_ = false;
    // yyyy-mm-dd exactly
    if (posted.size() != 10 || posted[4] != '-' || posted[7] != '-') return false;
    auto y = text::ParseDecimal(posted.substr(0, 4));
    auto m = text::ParseDecimal(posted.substr(5, 2));
    auto d = text::ParseDecimal(posted.substr(8, 2));
    if (!y || !m || !d || !DateTime::IsValidDate(static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d))) return false;
    date_.year = static_cast<int>(*y);
    date_.month = static_cast<int>(*m);
    date_.day = static_cast<int>(*d);
    hasDate_ = true;
    return true;
}

// ---- DataGrid ----

namespace {

// Columns up to this number take their alignment from a class of the table (w-ar3: the third column right,
// w-ac3: centred; the rules are in the style sheet); a column beyond it carries the alignment in each cell.
constexpr std::size_t ClassAlignedColumns = 12;

const char* AlignClassPrefix(TextAlign a) {
    switch (a) {
        case TextAlign::Center: return " w-ac";
        case TextAlign::Right: return " w-ar";
        default: return nullptr;
    }
}

}  // namespace

void DataGrid::Render(RenderContext& ctx) const {
    if (!Visible) return;
    // field is the source's field index; width is in pixels and is written as the header's
    // min-width.
    struct Col { std::size_t field; std::string title; int width; TextAlign align; };
    std::vector<Col> cols;
    if (source_) {
        const std::size_t n = source_->FieldCount();
        // A field width counts at least 4 characters, at 9 pixels each plus 12. A width of 10
        // gives 102px, and a width of 2 gives 48px.
        auto widthOf = [&](std::size_t f) { return std::max(4, source_->FieldWidth(f)) * 9 + 12; };
        if (Columns.empty()) {
            for (std::size_t f = 0; f < n; ++f)
                cols.push_back({f, source_->FieldLabel(f), widthOf(f), source_->FieldAlignment(f)});
        } else {
            // Columns pick fields by name, ignoring case, in the order of Columns. A name that no
            // field has is skipped, and an empty title or a width of 0 falls back to the field's
            // own.
            for (const auto& gc : Columns)
                for (std::size_t f = 0; f < n; ++f)
                    if (text::ToLower(source_->FieldName(f)) == text::ToLower(gc.FieldName)) {
                        cols.push_back({f, gc.Title.empty() ? source_->FieldLabel(f) : gc.Title,
                                        gc.Width > 0 ? gc.Width : widthOf(f), source_->FieldAlignment(f)});
                        break;
                    }
        }
    }
    // The alignment of a column is said once, by a class of the table, not in each of its cells.
    std::string tableClass;
    for (std::size_t i = 0; i < cols.size() && i < ClassAlignedColumns; ++i)
        if (const char* prefix = AlignClassPrefix(cols[i].align)) tableClass += prefix + std::to_string(i + 1);
    ctx.Raw("<div " + Attr("id", Id()) + " " + Attr("class", ClassList("w-grid")) + " " + Attr("style", BoxStyle(ctx)) +
            " " + ScrollRegionAttributes(*this) + "><table" + (tableClass.empty() ? std::string() : " class=\"" + tableClass.substr(1) + "\"") +
            "><thead><tr>");
    std::vector<std::string> cellOpen;  // the start tag of each column's cells
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const Col& c = cols[i];
        // Beyond ClassAlignedColumns, a column's alignment goes into each cell's style, and only
        // when it is not Left.
        const bool inCell = i >= ClassAlignedColumns && *AlignCss(c.align);
        ctx.Raw("<th style=\"min-width:" + std::to_string(c.width) + "px;" + (inCell ? AlignCss(c.align) : "") + "\">");
        ctx.Text(c.title);
        ctx.Raw("</th>");
        cellOpen.push_back(inCell ? std::string("<td style=\"") + AlignCss(c.align) + "\">" : std::string("<td>"));
    }
    ctx.Raw("</tr></thead><tbody>");
    // Without a source, or with no matching columns, the body stays empty.
    if (source_ && !cols.empty()) {
        // Cells and rows go straight into the page, without their end tags (the parser closes a cell at the
        // next one and a row at the next row). The first row's size tells how much room the rest will take.
        std::string& out = ctx.Html;
        const std::size_t rows = source_->RowCount();
        std::string text;  // one cell's text, before escaping; its room is reused from cell to cell
        // Rows are appended to ctx.Html directly, with AppendEscaped escaping each cell's text
        // held in the reused buffer.
        source_->VisitRows([&](std::size_t r) {
            const std::size_t before = out.size();
            out += "<tr>";
            for (std::size_t i = 0; i < cols.size(); ++i) {
                out += cellOpen[i];
                text.clear();
                source_->AppendDisplayText(r, cols[i].field, text);
                AppendEscaped(out, text);
            }
            // After row 0, capacity for the rest is reserved from that row's size plus 16 bytes
            // per row, and 64 more. A 200-byte first row of 101 rows reserves 216 * 100 + 64 =
            // 21664 bytes past the current size.
            if (r == 0 && rows > 1) out.reserve(out.size() + (out.size() - before + 16) * (rows - 1) + 64);
        });
    }
    ctx.Raw("</tbody></table></div>");
}

// ---- Menu ----

void Menu::Render(RenderContext& ctx) const {
    if (!Visible) return;
    // Any Side other than Left, Top or Bottom is treated as right.
    const char* side = Side == MenuSide::Left ? "left" : Side == MenuSide::Top ? "top" : Side == MenuSide::Bottom ? "bottom" : "right";
    // Top offsets the menu only when it is positive and the menu is not on the bottom side. Style
    // is appended as given, without the ';' that BoxStyle adds.
    std::string style = Top > 0 && Side != MenuSide::Bottom ? "top:" + std::to_string(Top) + "px;" : "";
    if (!Style.empty()) style += Style;
    ctx.Raw("<nav " + Attr("id", Id()) + " " + Attr("class", ClassList(std::string("w-menu w-menu-") + side)) +
            (style.empty() ? std::string() : " " + Attr("style", style)) +
            (EscapeButton ? " " + Attr("data-escape", EscapeButton->Id()) : std::string()) + "><ul>");
    const bool active = OnClick && IsEnabledInTree();
    for (const auto& item : Items) {
        // Hidden items are skipped, and each shown line posts its MenuId rather than its position,
        // so skipping does not shift which item a tap names.
        if (!item.Visible) continue;
        ctx.Raw(active ? TapLine(*this, "menu", std::to_string(item.MenuId)) : std::string("<li>"));
        ctx.Text(item.Caption);
        ctx.Raw(active ? "</div></li>" : "</li>");
    }
    ctx.Raw("</ul></nav>");
}

}  // namespace web
