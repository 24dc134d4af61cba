/*
 * Lays a report layout out into pages and draws those pages into a PDF with Pango and cairo.
 * Prepare runs a Preparer that resolves the text pieces of each band, grows boxes marked fits to
 * their text, and stacks bands down the page, starting a new page when a band would pass the
 * bottom margin. WritePdf replays the placed bands onto a cairo PDF surface that streams into a
 * string. Both steps borrow a text context from one process-wide pool with the same point-based
 * settings, so heights measured while preparing match what is drawn. Positions stay in millimetres
 * until a Pango or cairo call.
 */
#include "platform/report/Render.h"

#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/report/Format.h"

namespace report {
namespace {

// 72 points per inch over 25.4 mm per inch: 1 mm is about 2.835 pt.
constexpr double kPointsPerMm = 72.0 / 25.4;
// Inner space between a box's edge and its text.
constexpr double kGapX = 0.5;   // mm
constexpr double kGapY = 0.25;  // mm
// Passed to cairo as it is, so it is already in points, unlike the gaps.
constexpr double kRuleWidth = 0.6;  // points

double Pt(double mm) { return mm * kPointsPerMm; }
double Mm(double pt) { return pt / kPointsPerMm; }

struct GObjectFree {
    void operator()(void* p) const { if (p) g_object_unref(p); }
};
template <class T> using GPtr = std::unique_ptr<T, GObjectFree>;

struct FontDescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};
struct FontOptionsFree {
    void operator()(cairo_font_options_t* o) const { cairo_font_options_destroy(o); }
};
struct IterFree {
    void operator()(PangoLayoutIter* i) const { pango_layout_iter_free(i); }
};
struct CairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct SurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

// A text context whose units are points: fonts at 72 dpi, no hinting, so that what is measured while
// preparing is exactly what is drawn. It has a font map of its own, which holds the fonts it has loaded.
GPtr<PangoContext> MakeContext() {
    // The local reference to the map drops on return; the context keeps the map alive through its
    // own reference.
    GPtr<PangoFontMap> map(pango_cairo_font_map_new());
    GPtr<PangoContext> ctx(pango_font_map_create_context(map.get()));
    pango_cairo_context_set_resolution(ctx.get(), 72.0);
    std::unique_ptr<cairo_font_options_t, FontOptionsFree> options(cairo_font_options_create());
    // With metrics unhinted, glyph advances are not rounded to whole device units, so measured
    // widths do not depend on the output.
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(ctx.get(), options.get());
    return ctx;
}

// The text contexts of the process, lent to one rendering at a time. A font map serves one thread at a
// time; making one (and loading its fonts) costs several times a ticket's rendering, so each rendering
// borrows a context that an earlier one left, and only renderings that run at the same moment make new
// ones. The pool holds as many contexts as renderings ever ran at once.
class ContextPool {
public:
    static ContextPool& Process() {
        static ContextPool pool;
        return pool;
    }

    class Lease {
    public:
        // The context is taken in the initializer, so a lease always holds one, and its destructor
        // hands it back.
        explicit Lease(ContextPool& pool) : pool_(pool), ctx_(pool.Take()) {}
        ~Lease() { pool_.Give(std::move(ctx_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        PangoContext* get() const { return ctx_.get(); }

    private:
        ContextPool& pool_;
        GPtr<PangoContext> ctx_;
    };

private:
    GPtr<PangoContext> Take() {
        {
            std::lock_guard lock(mutex_);
            // The lock is released before MakeContext, so building a new context does not hold up
            // other renderings.
            if (!idle_.empty()) {
                GPtr<PangoContext> ctx = std::move(idle_.back());
                idle_.pop_back();
                return ctx;
            }
        }
        return MakeContext();
    }
    // Called from the Lease destructor, so it must not throw.
    void Give(GPtr<PangoContext> ctx) noexcept {
        std::lock_guard lock(mutex_);
        try {
            idle_.push_back(std::move(ctx));
        } catch (...) {
            // Out of memory: the context goes with ctx.
        }
    }

    std::mutex mutex_;
    std::vector<GPtr<PangoContext>> idle_;
};

GPtr<PangoLayout> MakeTextLayout(PangoContext* ctx, const Box& box, const std::string& text) {
    GPtr<PangoLayout> layout(pango_layout_new(ctx));
    std::unique_ptr<PangoFontDescription, FontDescriptionFree> font(pango_font_description_new());
    pango_font_description_set_family(font.get(), "Arial");
    pango_font_description_set_weight(font.get(), box.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Pango sizes are in points times PANGO_SCALE (1024); at the context's 72 dpi an 8 pt font is
    // 8192 units.
    pango_font_description_set_size(font.get(), static_cast<int>(box.points * PANGO_SCALE));
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    // One-line boxes get no width, so they never wrap; DrawBox aligns them by hand. A wrapped box
    // gets its width minus both gaps: a 30 mm box wraps at 29 mm, about 82.2 pt.
    if (!box.oneLine) {
        const double inner = std::max(0.0, box.width - 2 * kGapX);
        pango_layout_set_width(layout.get(), static_cast<int>(Pt(inner) * PANGO_SCALE));
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout.get(), box.align == Align::Center  ? PANGO_ALIGN_CENTER
                                                 : box.align == Align::Right ? PANGO_ALIGN_RIGHT
                                                                             : PANGO_ALIGN_LEFT);
    }
    return layout;
}

// One line of a text layout, in points relative to the layout's origin.
struct Line {
    PangoLayoutLine* line;
    double x, top, bottom, baseline;
};

std::vector<Line> Lines(PangoLayout* layout) {
    std::vector<Line> out;
    std::unique_ptr<PangoLayoutIter, IterFree> it(pango_layout_get_iter(layout));
    // A Pango layout has at least one line even for empty text, so the loop always yields one and
    // lines.back() below is valid.
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it.get(), nullptr, &logical);
        out.push_back({pango_layout_iter_get_line_readonly(it.get()), pango_units_to_double(logical.x),
                       pango_units_to_double(logical.y), pango_units_to_double(logical.y + logical.height),
                       pango_units_to_double(pango_layout_iter_get_baseline(it.get()))});
    } while (pango_layout_iter_next_line(it.get()));
    return out;
}

// The lines that a box shows: a box that fits shows all; any other box shows what fits above its bottom,
// and at least its first line.
std::size_t VisibleLines(const std::vector<Line>& lines, double boxHeightMm, bool fits) {
    if (fits) return lines.size();
    // The room is the box height minus both gaps, in points. A 5 mm box has about 12.76 pt; with
    // line bottoms at 11.5 and 23 pt only the first line shows. The 0.01 pt slack absorbs
    // rounding.
    const double room = Pt(boxHeightMm - 2 * kGapY);
    std::size_t n = 0;
    while (n < lines.size() && (n == 0 || lines[n].bottom <= room + 0.01)) ++n;
    return n;
}

// Literals are copied, date-time pieces become the printed-at text, and fields read the current
// row of their own record set: as display text without a format, else as a formatted number.
std::string Resolve(const std::vector<Piece>& pieces, const std::string& printedAt) {
    std::string out;
    for (const Piece& p : pieces) {
        switch (p.kind) {
        case Piece::Kind::Literal:
            out += p.text;
            break;
        case Piece::Kind::DateTime:
            out += printedAt;
            break;
        case Piece::Kind::Field:
            if (p.format == Format::None)
                out += p.data->Text(p.text);
            else
                out += FormatNumber(p.data->Number(p.text), p.format);
            break;
        }
    }
    return out;
}

class Preparer {
public:
    Preparer(const Layout& layout, const DateTime& at)
        : layout_(layout), printedAt_(PrintedAtText(at)), ctx_(ContextPool::Process()) {
        doc_.setup = layout.page;
        NewPage();
    }

    Document Run() {
        for (const Section& s : layout_.sections) RunSection(s);
        // Without a page height Fits never breaks, so there is a single page whose height ends
        // where the content ended, plus the bottom margin.
        if (!layout_.page.height) doc_.pages.back().height = y_ + layout_.page.marginBottom;
        return std::move(doc_);
    }

private:
    PlacedBand ResolveBand(const Band& band) {
        PlacedBand out;
        out.height = band.height;
        for (const Box& box : band.boxes) {
            PlacedBox placed;
            placed.box = box;
            // The copy drops its pieces; the resolved string travels in placed.text instead.
            placed.box.text.clear();
            placed.text = Resolve(box.text, printedAt_);
            placed.height = box.height;
            // A fitting box grows to its text plus both gaps but never below its set height. The
            // band reaches the lowest box bottom: a box at top 2 mm whose text needs 7.5 mm makes
            // the band at least 9.5 mm.
            if (box.fits && !placed.text.empty()) {
                GPtr<PangoLayout> layout = MakeTextLayout(ctx_.get(), box, placed.text);
                auto lines = Lines(layout.get());
                placed.height = std::max(box.height, Mm(lines.back().bottom) + 2 * kGapY);
            }
            out.height = std::max(out.height, box.top + placed.height);
            out.boxes.push_back(std::move(placed));
        }
        return out;
    }

    void NewPage() {
        Page p;
        p.width = layout_.page.width;
        p.height = layout_.page.height.value_or(0);
        doc_.pages.push_back(std::move(p));
        y_ = layout_.page.marginTop;
    }

    bool Fits(double height) const {
        if (!layout_.page.height) return true;
        const bool pageEmpty = doc_.pages.back().bands.empty();
        // An empty page takes any band, so a band taller than the page is placed rather than
        // opening pages without end; 1e-9 absorbs rounding.
        return pageEmpty || y_ + height <= *layout_.page.height - layout_.page.marginBottom + 1e-9;
    }

    // Places a band; on a page that cannot hold it, goes on to a further page, putting `repeat` at its top.
    void Place(PlacedBand band, const PlacedBand* repeat = nullptr, double keepWith = 0) {
        // keepWith adds the following row's height, so a group line moves to the new page together
        // with its first row.
        if (!Fits(band.height + keepWith)) {
            NewPage();
            if (repeat) Put(*repeat);
        }
        Put(std::move(band));
    }

    void Put(PlacedBand band) {
        band.top = y_;
        y_ += band.height;
        doc_.pages.back().bands.push_back(std::move(band));
    }

    void RunSection(const Section& s) {
        if (s.kind == Section::Kind::Single) {
            // A Single section leaves out its title when its record set is empty, but its band is
            // still placed.
            if (s.title && !(s.data && s.data->IsEmpty())) Place(ResolveBand(*s.title));
            Place(ResolveBand(s.band));
        } else {
            RecordSet& data = *s.data;
            data.First();
            // An empty record set places nothing, not even the title, and returns before
            // closingSpace is added.
            if (data.Eof()) return;
            if (s.title) Place(ResolveBand(*s.title));
            std::optional<PlacedBand> group;
            std::string key;
            bool first = true;
            while (!data.Eof()) {
                PlacedBand row = ResolveBand(s.band);
                if (s.group) {
                    // Both the row and a new group line are resolved from the same current row,
                    // the one whose key changed. Keys are compared as display text.
                    std::string k = data.Text(s.groupKey);
                    if (first || k != key) {
                        group = ResolveBand(*s.group);
                        Place(*group, nullptr, row.height);   // a group line never stays alone at a page's foot
                        key = std::move(k);
                    }
                }
                // When the row breaks to a new page, the last group line is repeated at that
                // page's top.
                Place(std::move(row), s.repeatGroupOnNewPage && group ? &*group : nullptr);
                first = false;
                data.Next();
            }
        }
        y_ += s.closingSpace;
    }

    const Layout& layout_;
    std::string printedAt_;
    ContextPool::Lease ctx_;
    Document doc_;
    double y_ = 0;
};

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
    // Always reports success, so a failed append can only surface as an exception.
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void DrawRule(cairo_t* cr, double x0, double x1, double y, Rule rule) {
    if (rule == Rule::None) return;
    cairo_save(cr);
    cairo_set_line_width(cr, kRuleWidth);
    if (rule == Rule::Dotted) {
        // Dash pattern in points: 0.8 drawn, 1.6 left blank.
        const double dash[] = {0.8, 1.6};
        cairo_set_dash(cr, dash, 2, 0);
    }
    cairo_move_to(cr, Pt(x0), Pt(y));
    cairo_line_to(cr, Pt(x1), Pt(y));
    cairo_stroke(cr);
    cairo_restore(cr);
}

void DrawBox(cairo_t* cr, PangoContext* ctx, const PageSetup& setup, double bandTop, const PlacedBox& pb) {
    const Box& box = pb.box;
    const double left = setup.marginLeft + box.left;
    const double top = bandTop + box.top;
    DrawRule(cr, left, left + box.width, top, box.ruleTop);
    DrawRule(cr, left, left + box.width, top + pb.height, box.ruleBottom);
    if (pb.text.empty()) return;

    GPtr<PangoLayout> layout = MakeTextLayout(ctx, box, pb.text);
    const auto lines = Lines(layout.get());
    const std::size_t shown = VisibleLines(lines, pb.height, box.fits);
    // shown is at least 1, since VisibleLines counts the first line and every layout has one.
    const double blockHeight = lines[shown - 1].bottom;   // points

    double x0 = Pt(left + kGapX);
    // One-line boxes are aligned here from the text's logical width; text wider than the box gives
    // a negative offset and is trimmed by the clip.
    if (box.oneLine) {
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        const double textWidth = pango_units_to_double(logical.width);
        const double inner = Pt(box.width - 2 * kGapX);
        if (box.align == Align::Center) x0 += (inner - textWidth) / 2;
        if (box.align == Align::Right) x0 += inner - textWidth;
    }
    // vcenter centres the block of shown lines within the box height; otherwise text starts one
    // gap below the box top.
    const double y0 = box.vcenter ? Pt(top) + (Pt(pb.height) - blockHeight) / 2 : Pt(top + kGapY);

    cairo_save(cr);
    // Text never leaves its box sideways; below, only whole lines are drawn.
    cairo_rectangle(cr, Pt(left), 0, Pt(box.width), Pt(10000));
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (std::size_t i = 0; i < shown; ++i) {
        cairo_move_to(cr, x0 + lines[i].x, y0 + lines[i].baseline);
        pango_cairo_show_layout_line(cr, lines[i].line);
    }
    cairo_restore(cr);
}

} // namespace

Document Prepare(const Layout& layout, const DateTime& preparedAt) {
    return Preparer(layout, preparedAt).Run();
}

std::string WritePdf(const Document& document) {
    std::string pdf;
    if (document.pages.empty()) throw std::logic_error("documento sem páginas");
    const Page& firstPage = document.pages.front();
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_pdf_surface_create_for_stream(AppendToString, &pdf, Pt(firstPage.width), Pt(firstPage.height)));
    ContextPool::Lease ctx(ContextPool::Process());
    {
        std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
        for (const Page& page : document.pages) {
            // Set before anything is drawn on the page, so that each page keeps its own size.
            cairo_pdf_surface_set_size(surface.get(), Pt(page.width), Pt(page.height));
            // The printable area: nothing is drawn past the paper's edges.
            cairo_save(cr.get());
            cairo_rectangle(cr.get(), 0, 0, Pt(page.width), Pt(page.height));
            cairo_clip(cr.get());
            cairo_set_source_rgb(cr.get(), 0, 0, 0);
            for (const PlacedBand& band : page.bands)
                for (const PlacedBox& box : band.boxes) DrawBox(cr.get(), ctx.get(), document.setup, band.top, box);
            cairo_restore(cr.get());
            cairo_show_page(cr.get());
        }
        // The context's status is read before it is destroyed. Finishing the surface afterwards
        // flushes the rest of the PDF into pdf.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("Erro ao gerar o PDF: ") + cairo_status_to_string(cairo_status(cr.get())));
    }
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("Erro ao gerar o PDF: ") +
                                 cairo_status_to_string(cairo_surface_status(surface.get())));
    return pdf;
}

} // namespace report
