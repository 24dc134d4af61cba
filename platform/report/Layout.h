#pragma once
// Banded layouts declared in code. A layout is a list of sections printed in order; a section is one band
// (printed once) or a data band (printed once per row of its record set), with an optional title band and
// group band in front of it and an optional closing space after it. Boxes are placed in millimetres from the
// left edge of the printable area and from the top of their band.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/RecordSet.h"

namespace report {

enum class Format {
    None,     // the field's plain display text
    Fixed2,   // "%2.2f": two decimals, decimal comma, no grouping
    Money2,   // "%2.2m": regional currency text with two decimals
};

// One piece of a box's text.
struct Piece {
    enum class Kind { Literal, Field, DateTime };
    Kind kind = Kind::Literal;
    std::string text;                  // literal text, or the field name
    const RecordSet* data = nullptr;   // the record set of a field
    Format format = Format::None;
};

inline Piece Lit(std::string text) { return Piece{Piece::Kind::Literal, std::move(text), nullptr, Format::None}; }
inline Piece Fld(const RecordSet& data, std::string field, Format format = Format::None) {
    return Piece{Piece::Kind::Field, std::move(field), &data, format};
}
// The date on which the report was prepared, " - ", the time at which its preparation began.
inline Piece PrintedAt() { return Piece{Piece::Kind::DateTime, {}, nullptr, Format::None}; }

enum class Align { Left, Center, Right };
enum class Rule { None, Solid, Dotted };

struct Box {
    double left = 0, width = 0, top = 0, height = 0;   // millimetres
    std::vector<Piece> text;                           // empty: a box that only draws its rules
    double points = 8;                                 // Arial size
    bool bold = true;
    Align align = Align::Left;
    bool vcenter = false;
    Rule ruleTop = Rule::None, ruleBottom = Rule::None;
    bool oneLine = false;   // never wraps
    bool fits = false;      // takes the height of its text; its band grows with it

    // Fluent setters, so that a layout reads like its drawing.
    Box& Text(std::vector<Piece> pieces) { text = std::move(pieces); return *this; }
    Box& Size(double pt) { points = pt; return *this; }
    Box& Regular() { bold = false; return *this; }
    Box& Centre() { align = Align::Center; return *this; }
    Box& Right() { align = Align::Right; return *this; }
    Box& VCentre() { vcenter = true; return *this; }
    Box& RuleAbove(Rule r = Rule::Solid) { ruleTop = r; return *this; }
    Box& RuleBelow(Rule r = Rule::Solid) { ruleBottom = r; return *this; }
    Box& OneLine() { oneLine = true; return *this; }
    Box& Fits() { fits = true; return *this; }
};

inline Box At(double left, double width, double top, double height) {
    Box b;
    b.left = left; b.width = width; b.top = top; b.height = height;
    return b;
}

struct Band {
    double height = 0;          // millimetres
    std::vector<Box> boxes;
};

struct Section {
    enum class Kind { Single, Data };
    Kind kind = Kind::Single;
    // Data sections print their band for every row of `data`. A single section prints once; its `data`, when
    // set, is the record set it reads and the one that decides whether its title prints.
    RecordSet* data = nullptr;
    Band band;
    // Printed once, just before the first row; not at all when `data` has no rows.
    std::optional<Band> title;
    // Data sections only: printed before the first row and before every row whose key differs from the row
    // before, with that row's values.
    std::optional<Band> group;
    std::string groupKey;
    bool repeatGroupOnNewPage = false;   // the current group band again at the top of a further page
    double closingSpace = 0;             // millimetres after the last row
};

struct PageSetup {
    double width = 75;                   // millimetres
    std::optional<double> height;        // none: the page is as long as its content
    double marginLeft = 1, marginRight = 1, marginTop = 7, marginBottom = 7;
};

struct Layout {
    PageSetup page;
    std::vector<Section> sections;
};

} // namespace report
