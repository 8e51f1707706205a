/*
 * Turns the operations of a PDF content stream into lists of coloured glyphs, stroked segments,
 * filled rectangles and small shapes in page space. Each operation is counted against the budgets,
 * told by its operator bytes, checked for enough operands and then run on one shared state. Path
 * operators gather segments and boxes under the matrix in force when they are added, and the next
 * painting operator turns them into output and empties the path. Text operators move the text
 * matrices, and shown strings become glyphs whose look comes from a small table of recent styles.
 * The first error recorded in the state stops the run at each level.
 */
#include "engine/pdf/interpreter/interpreter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/core/utf8.h"
#include "engine/pdf/interpreter/xobjects.h"

namespace velmorin::pdf {

Point apply(const Matrix& m, float x, float y) { return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; }

// The row-vector product, so the point goes through m and then n. With m scaling by 2 and n moving
// by (10, 0), the result has a = 2 and e = 10, and x = 3 lands on 16.
Matrix concat_matrix(const Matrix& m, const Matrix& n) {
  return {m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d, m.c * n.a + m.d * n.c,
          m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

namespace {

float number_of(const PdfValue& value) {
  float out = 0.0f;
  return value.number(out) ? out : 0.0f;
}

// Operand i as a number; 0 when it is another kind. The content reader
// leaves `number` 0 in every operand that is not a number, so its kind
// need not be tested here, where every numeric operand is read.
float operand(std::span<const ContentOperand> operands, std::size_t i) { return operands[i].number; }

// A name operand's decoded bytes when they are valid UTF-8.
std::optional<std::string_view> utf8_name(const ContentOperand& value, std::string& scratch) {
  // The view returned may point straight into the operand's bytes, so it must be used while these
  // are still there. Any other kind of operand gives nothing.
  if (value.kind != ContentOperand::Kind::Name) return std::nullopt;
  // Resource names are a few ASCII bytes without escapes: one pass over
  // them tells so, and the operand's own bytes are the name.
  unsigned bytes_or = 0;
  // A '#' starts a two-digit hex escape in a PDF name (F#31 is F1), so a name with one must be
  // decoded before it is compared.
  bool escaped = false;
  for (const std::uint8_t b : value.bytes) {
    bytes_or |= b;
    escaped |= b == '#';
  }
  if (!escaped && bytes_or < 0x80) {
    return std::string_view(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size());
  }
  const std::string_view name = operand_name(value, scratch);
  // Resource names are a few ASCII bytes: only a name with a byte past
  // ASCII needs the whole check.
  unsigned high = 0;
  for (const char c : name) high |= static_cast<unsigned char>(c);
  if (high >= 0x80 && !is_utf8(name)) return std::nullopt;
  return name;
}

void include(Box& box, bool& any, float x, float y) {
  // The first point replaces the box rather than widening it; otherwise the zeros of a fresh box
  // would pull the origin in. A NaN in a later point is ignored by min and max, but one in the
  // first point stays, so callers test the box or the segments for finite values.
  if (!any) {
    box = {x, y, x, y};
    any = true;
    return;
  }
  box.x0 = std::min(box.x0, x);
  box.y0 = std::min(box.y0, y);
  box.x1 = std::max(box.x1, x);
  box.y1 = std::max(box.y1, y);
}

bool finite_segment(const LineSegment& s) {
  return std::isfinite(s.x0) && std::isfinite(s.y0) && std::isfinite(s.x1) && std::isfinite(s.y1);
}

// Points within 0.01 on both axes count as one, which keeps rounding from adding tiny closing
// sides.
bool points_differ(const Point& a, const Point& b) {
  return std::fabs(a.x - b.x) > 0.01f || std::fabs(a.y - b.y) > 0.01f;
}


// ---- Paths ----------------------------------------------------------------

void add_segment_to(ContentState& state, Point to) {
  CurrentPath& path = state.path;
  // The colour stays 0 here because it is not known until the path is painted; stroke_segments
  // puts in the stroke colour of that moment.
  path.segments.push_back({path.current.x, path.current.y, to.x, to.y, 0, 0, 0});
  path.current = to;
}

void close_subpath(ContentState& state) {
  CurrentPath& path = state.path;
  // The closing side is added only when the path has not already come back to its start. The
  // current point is then set to the start exactly, so that a leftover of up to 0.01 does not
  // carry into the next segment.
  if (points_differ(path.current, path.start)) add_segment_to(state, path.start);
  path.current = path.start;
}

// Takes the clip that W asked for, as the bounding box of the whole current path. It must run
// before the path's lists are cleared, since they are its only source.
void apply_pending_clip(ContentState& state) {
  CurrentPath& path = state.path;
  if (!path.pending_clip) return;
  // Cleared before the tests below, so a path that gives no usable box uses up its request and
  // leaves the clip as it was.
  path.pending_clip = false;
  Box box;
  bool any = false;
  for (const PathRect& r : path.rects) {
    include(box, any, r.box.x0, r.box.y0);
    include(box, any, r.box.x1, r.box.y1);
  }
  for (const LineSegment& s : path.segments) {
    include(box, any, s.x0, s.y0);
    include(box, any, s.x1, s.y1);
  }
  if (!any || !box.finite() || !box.has_area()) return;
  state.graphics.clip.narrow(box);
}

// A rectangle that a filled path stands for: its box of 3 to 40 points a
// side with an aspect of at most 2.5, cut to the clip.
std::optional<Box> filled_path_rect(std::span<const LineSegment> segments, std::optional<LineSegment> closing,
                                    const ClipBox& clip) {
  // The implied closing side counts too: two drawn sides of a triangle plus the closing one make
  // the three needed.
  const std::size_t count = segments.size() + (closing ? 1 : 0);
  if (count < 3) return std::nullopt;
  Box box;
  bool any = false;
  auto take = [&](const LineSegment& s) {
    include(box, any, s.x0, s.y0);
    include(box, any, s.x1, s.y1);
  };
  for (const LineSegment& s : segments) take(s);
  if (closing) take(*closing);
  // The cut comes before the size gate, so it is the visible part that is measured. A 200 by 200
  // fill seen through a 20 by 20 clip gives a 20 by 20 rectangle.
  if (clip.active) {
    const auto cut = clip.cut(box);
    if (!cut) return std::nullopt;
    box = *cut;
  }
  if (!passes_small_box_gate(box.x1 - box.x0, box.y1 - box.y0)) return std::nullopt;
  return box;
}

// Tells whether the path may be kept as a shape: 1 to 512 segments, all finite, at most 72 points
// wide and high, on a page that still has room. The clip plays no part.
bool shape_fits(const ContentState& state) {
  const auto& segments = state.path.segments;
  // The cheap counts come first, so a long path is refused without walking its segments.
  if (segments.empty() || segments.size() > kShapeSegmentLimit) return false;
  if (state.out.shapes.size() >= kPageShapeLimit) return false;
  Box box;
  bool any = false;
  for (const LineSegment& s : segments) {
    if (!finite_segment(s)) return false;
    include(box, any, s.x0, s.y0);
    include(box, any, s.x1, s.y1);
  }
  return box.x1 - box.x0 <= kShapeExtentLimit && box.y1 - box.y0 <= kShapeExtentLimit;
}

void append_rect(ContentState& state, std::uint32_t source, const Box& box, const Rgb& colour) {
  const float w = box.x1 - box.x0;
  const float h = box.y1 - box.y0;
  // The sides are tested as well as the corner, because the difference of two finite floats can
  // overflow to infinity. A bad x1 or y1 also shows up in them.
  if (!std::isfinite(box.x0) || !std::isfinite(box.y0) || !std::isfinite(w) || !std::isfinite(h)) return;
  state.out.rects.push_back({source, box.x0, box.y0, w, h, colour.r, colour.g, colour.b});
}

void stroke_segments(ContentState& state) {
  const Rgb& c = state.graphics.stroke;
  for (const LineSegment& s : state.path.segments) {
    if (finite_segment(s)) state.out.segments.push_back({s.x0, s.y0, s.x1, s.y1, c.r, c.g, c.b});
  }
}

// Fills the current path, strokes it when asked, and empties it. The steps are ordered: closing
// adds a side that the clip, the fill and the stroke must see, and the segments are cleared only
// after the stroke has read them.
void paint_path(ContentState& state, bool stroke, bool close) {
  CurrentPath& path = state.path;
  if (close) close_subpath(state);
  apply_pending_clip(state);
  const GraphicsState& gs = state.graphics;
  // Rectangles from re are output as they are, cut to the clip but with no size gate. Only a path
  // without any is tried as a shape and as a small filled box.
  if (!path.rects.empty()) {
    for (const PathRect& r : path.rects) {
      if (const auto box = gs.clip.cut(r.box)) append_rect(state, r.source, *box, gs.fill);
    }
  } else {
    if (shape_fits(state)) state.out.shapes.push_back({path.segments, gs.fill.r, gs.fill.g, gs.fill.b});
    std::optional<LineSegment> closing;
    // A fill closes an open path by itself, but a stroke does not draw that side. It is therefore
    // passed on apart and never added to the path's segments.
    if (!close && points_differ(path.current, path.start)) {
      closing = LineSegment{path.current.x, path.current.y, path.start.x, path.start.y, 0, 0, 0};
    }
    if (const auto box = filled_path_rect(path.segments, closing, gs.clip)) {
      append_rect(state, kPathFillSource, *box, gs.fill);
    }
  }
  path.rects.clear();
  if (stroke) stroke_segments(state);
  path.segments.clear();
}

// Strokes without filling. The rectangles are dropped unused, since append_rectangle also put
// their four sides among the segments.
void stroke_path(ContentState& state, bool close) {
  if (close) close_subpath(state);
  apply_pending_clip(state);
  stroke_segments(state);
  state.path.segments.clear();
  state.path.rects.clear();
}

// Records the rectangle twice: as four segments for stroking and clipping, and as a box for
// filling. All four corners are transformed, so a negative width or height still gives an ordered
// box, and under a rotation the box is the larger one around the turned rectangle.
void append_rectangle(ContentState& state, std::span<const ContentOperand> ops) {
  const float x = operand(ops, 0), y = operand(ops, 1), w = operand(ops, 2), h = operand(ops, 3);
  const Matrix& ctm = state.graphics.ctm;
  const Point corners[4] = {apply(ctm, x, y), apply(ctm, x + w, y), apply(ctm, x + w, y + h), apply(ctm, x, y + h)};
  CurrentPath& path = state.path;
  // The four sides written in place: one growth of the list, not four.
  const std::size_t first = path.segments.size();
  path.segments.resize(first + 4);
  // Taken after the resize, which may move the list.
  LineSegment* sides = path.segments.data() + first;
  for (int i = 0; i < 4; ++i) {
    const Point& from = corners[i];
    // The remainder leads the fourth side from the last corner back to the first.
    const Point& to = corners[(i + 1) % 4];
    sides[i] = {from.x, from.y, to.x, to.y, 0, 0, 0};
  }
  path.rects.push_back({kPathFillSource, bounding_box(corners)});
  // The rectangle is a closed subpath, so the current point ends at its first corner and a
  // following h adds nothing.
  path.current = path.start = corners[0];
}

// ---- Text -----------------------------------------------------------------

void next_line(TextState& t) {
  // The same as move_text by (0, -leading): the step is measured in the line matrix's own units.
  // With a leading of 12 and d = 2, f falls by 24.
  t.tlm.e -= t.leading * t.tlm.c;
  t.tlm.f -= t.leading * t.tlm.d;
  t.tm = t.tlm;
}

void move_text(TextState& t, float tx, float ty) {
  t.tlm.e += tx * t.tlm.a + ty * t.tlm.c;
  t.tlm.f += tx * t.tlm.b + ty * t.tlm.d;
  // The offset counts from the start of the line, not from the last glyph, so whatever advance the
  // shown text had made in tm is thrown away.
  t.tm = t.tlm;
}

void advance_text(TextState& t, float tx) {
  // Only tm moves. The line matrix keeps the start of the line, from which the next Td or T* is
  // measured.
  t.tm.e += tx * t.tm.a;
  t.tm.f += tx * t.tm.b;
}

[[gnu::always_inline]] inline void show_string(ContentState& state, const ContentOperand& value, std::string& scratch) {
  if (!state.text.in_text_object) return;
  if (value.is_string()) emit_glyphs(state, operand_string(value, scratch));
}

// Shows the strings of a TJ array in turn and moves by the numbers between them. Items that are
// neither are passed over.
void show_array(ContentState& state, const ContentOperationView& operation, const ContentOperand& value,
                std::string& scratch) {
  if (!state.text.in_text_object) return;
  if (value.kind != ContentOperand::Kind::Array) return;
  for (const ContentOperand& item : operation.items_of(value)) {
    if (state.error) return;
    if (item.is_string()) {
      emit_glyphs(state, operand_string(item, scratch));
    } else if (item.is_number()) {
      TextState& t = state.text;
      // A number is in thousandths of the font size and is subtracted: 120 at size 10 and scale 1
      // moves the text back by 1.2, while -120 opens a gap of 1.2.
      advance_text(t, (-item.number / 1000.0f) * t.size * t.scale);
    }
  }
}

// ---- Colours --------------------------------------------------------------

void set_colour_from_components(Rgb& colour, ColourSpaceKind kind, std::span<const ContentOperand> ops) {
  // Mostly the space's own count of numbers: their colour straight away.
  if (kind == ColourSpaceKind::Rgb && ops.size() >= 3 && ops[0].is_number() && ops[1].is_number() &&
      ops[2].is_number()) {
    colour = {ops[0].number, ops[1].number, ops[2].number};
    return;
  }
  if (kind == ColourSpaceKind::Gray && !ops.empty() && ops[0].is_number()) {
    colour = {ops[0].number, ops[0].number, ops[0].number};
    return;
  }
  float components[8];
  std::size_t n = 0;
  for (const ContentOperand& v : ops) {
    // Reading stops at the first operand that is not a number, so a pattern's name ends the
    // components. With a name alone there are none, and the colour becomes black.
    if (!v.is_number()) break;
    if (n < std::size(components)) components[n++] = v.number;
  }
  colour = pdf_colour_to_rgb(kind, std::span<const float>(components, n));
}

// Each ink is taken from white and then dimmed by black: (0, 1, 1, 0) gives (1, 0, 0), and with k
// = 0.5 it gives (0.5, 0, 0).
Rgb cmyk(float c, float m, float y, float k) { return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)}; }

// ---- Operators --------------------------------------------------------------

enum class Op {
  Other, q, Q, cm, m, l, c, vy, h, re, fill, fill_stroke, close_fill_stroke, S, s, n, W, g, G, rg, RG, k, K, cs, CS,
  sc, SC, BT, ET, Tf, Tc, Tw, TL, Ts, Tz, Tr, Tm, Td, TD, Tstar, Tj, TJ, quote, dquote, Do,
};

// Two operator bytes as one number, for a switch over two-byte operators.
constexpr unsigned pair_code(char a, char b) {
  // The casts to unsigned char keep a byte above 127 from being sign-extended over the other half.
  // 'c', 'm' gives 0x636D.
  return static_cast<unsigned>(static_cast<unsigned char>(a)) << 8 | static_cast<unsigned char>(b);
}

// Every operation passes through here, so its operator is told by its
// length and bytes in switches rather than by comparing it with each name.
Op op_of(std::string_view op) {
  switch (op.size()) {
    case 1:
      switch (op[0]) {
        case 'q': return Op::q;
        case 'Q': return Op::Q;
        case 'm': return Op::m;
        case 'l': return Op::l;
        case 'c': return Op::c;
        case 'v': case 'y': return Op::vy;
        case 'h': return Op::h;
        case 'f': case 'F': return Op::fill;
        case 'B': return Op::fill_stroke;
        case 'b': return Op::close_fill_stroke;
        case 'S': return Op::S;
        case 's': return Op::s;
        case 'n': return Op::n;
        case 'W': return Op::W;
        case 'g': return Op::g;
        case 'G': return Op::G;
        case 'k': return Op::k;
        case 'K': return Op::K;
        case '\'': return Op::quote;
        case '"': return Op::dquote;
        default: return Op::Other;
      }
    case 2:
      switch (pair_code(op[0], op[1])) {
        case pair_code('c', 'm'): return Op::cm;
        case pair_code('r', 'e'): return Op::re;
        // The even-odd forms share the plain operators' values, because paths are kept as segments
        // and boxes, on which the fill rule has no effect.
        case pair_code('f', '*'): return Op::fill;
        case pair_code('B', '*'): return Op::fill_stroke;
        case pair_code('b', '*'): return Op::close_fill_stroke;
        case pair_code('W', '*'): return Op::W;
        case pair_code('r', 'g'): return Op::rg;
        case pair_code('R', 'G'): return Op::RG;
        case pair_code('c', 's'): return Op::cs;
        case pair_code('C', 'S'): return Op::CS;
        case pair_code('s', 'c'): return Op::sc;
        case pair_code('S', 'C'): return Op::SC;
        case pair_code('B', 'T'): return Op::BT;
        case pair_code('E', 'T'): return Op::ET;
        case pair_code('T', 'f'): return Op::Tf;
        case pair_code('T', 'c'): return Op::Tc;
        case pair_code('T', 'w'): return Op::Tw;
        case pair_code('T', 'L'): return Op::TL;
        case pair_code('T', 's'): return Op::Ts;
        case pair_code('T', 'z'): return Op::Tz;
        case pair_code('T', 'r'): return Op::Tr;
        case pair_code('T', 'm'): return Op::Tm;
        case pair_code('T', 'd'): return Op::Td;
        case pair_code('T', 'D'): return Op::TD;
        case pair_code('T', '*'): return Op::Tstar;
        case pair_code('T', 'j'): return Op::Tj;
        case pair_code('T', 'J'): return Op::TJ;
        case pair_code('D', 'o'): return Op::Do;
        default: return Op::Other;
      }
    case 3:
      if (op == "scn") return Op::sc;
      if (op == "SCN") return Op::SC;
      return Op::Other;
    default:
      return Op::Other;
  }
}

// The least number of operands each operator needs.
std::size_t needs(Op op) {
  // This table is the bounds check for execute, where operands are read by index without a test.
  // An operator that comes to read a higher index must have its count raised here.
  switch (op) {
    case Op::cm: case Op::c: case Op::Tm: return 6;
    case Op::vy: case Op::re: case Op::k: case Op::K: return 4;
    case Op::rg: case Op::RG: return 3;
    case Op::m: case Op::l: case Op::Tf: case Op::Td: case Op::TD: return 2;
    case Op::g: case Op::G: case Op::Tc: case Op::Tw: case Op::TL: case Op::Ts: case Op::Tz: case Op::Tr:
    case Op::Tj: case Op::TJ: case Op::Do: return 1;
    // Operators such as sc, cs and the two quotes end up here because they accept fewer operands;
    // their own code tests how many there are.
    default: return 0;
  }
}

// Matrix entries from six number operands (0 for other kinds).
[[gnu::always_inline]] inline Matrix matrix_of(std::span<const ContentOperand> ops) {
  return {operand(ops, 0), operand(ops, 1), operand(ops, 2), operand(ops, 3), operand(ops, 4), operand(ops, 5)};
}

// Runs one operation, whose operand count has already been checked against needs. The references
// below are to the live state, so a change to gs.ctm is seen through ctm as well.
void execute(ContentState& state, Op op, const ContentOperationView& operation, const ResourceDict& resources,
             std::uint32_t depth, std::string& scratch) {
  const std::span<const ContentOperand> ops = operation.operands;
  GraphicsState& gs = state.graphics;
  TextState& t = state.text;
  const Matrix& ctm = gs.ctm;
  switch (op) {
    case Op::Other: break;
    // The copy holds the clip, matrix, colours and render mode, but neither the text state nor the
    // path, which Q therefore leaves alone.
    case Op::q: state.saved.push_back(gs); break;
    case Op::Q:
      // A Q without a matching q is ignored.
      if (!state.saved.empty()) {
        gs = state.saved.back();
        state.saved.pop_back();
      }
      break;
    // The new matrix goes on the left, so it applies to coordinates first and the old one after
    // it.
    case Op::cm: gs.ctm = concat_matrix(matrix_of(ops), gs.ctm); break;
    case Op::m: state.path.current = state.path.start = apply(ctm, operand(ops, 0), operand(ops, 1)); break;
    case Op::l: add_segment_to(state, apply(ctm, operand(ops, 0), operand(ops, 1))); break;
    // A curve is reduced to a straight line to its end point, the last of its three points. The
    // control points are not used.
    case Op::c: add_segment_to(state, apply(ctm, operand(ops, 4), operand(ops, 5))); break;
    // v and y differ only in which control point they leave out. Both end at their second point,
    // so one case serves them.
    case Op::vy: add_segment_to(state, apply(ctm, operand(ops, 2), operand(ops, 3))); break;
    case Op::h: close_subpath(state); break;
    case Op::re: append_rectangle(state, ops); break;
    case Op::fill: paint_path(state, false, false); break;
    case Op::fill_stroke: paint_path(state, true, false); break;
    case Op::close_fill_stroke: paint_path(state, true, true); break;
    case Op::S: stroke_path(state, false); break;
    case Op::s: stroke_path(state, true); break;
    case Op::n:
      apply_pending_clip(state);
      state.path.segments.clear();
      state.path.rects.clear();
      break;
    // The clip is only asked for here; the next painting operator or n applies it, while the path
    // is still whole.
    case Op::W: state.path.pending_clip = true; break;
    case Op::g: gs.fill = {operand(ops, 0), operand(ops, 0), operand(ops, 0)}; break;
    case Op::G: gs.stroke = {operand(ops, 0), operand(ops, 0), operand(ops, 0)}; break;
    case Op::rg: gs.fill = {operand(ops, 0), operand(ops, 1), operand(ops, 2)}; break;
    case Op::RG: gs.stroke = {operand(ops, 0), operand(ops, 1), operand(ops, 2)}; break;
    case Op::k: gs.fill = cmyk(operand(ops, 0), operand(ops, 1), operand(ops, 2), operand(ops, 3)); break;
    case Op::K: gs.stroke = cmyk(operand(ops, 0), operand(ops, 1), operand(ops, 2), operand(ops, 3)); break;
    case Op::cs:
    case Op::CS: {
      // A missing or unusable name selects RGB. The current colour stays as it is until a colour
      // operator sets it.
      const auto name = ops.empty() ? std::nullopt : utf8_name(ops[0], scratch);
      (op == Op::cs ? gs.fill_space : gs.stroke_space) = name ? colour_space_kind(*name) : ColourSpaceKind::Rgb;
      break;
    }
    case Op::sc: set_colour_from_components(gs.fill, gs.fill_space, ops); break;
    case Op::SC: set_colour_from_components(gs.stroke, gs.stroke_space, ops); break;
    case Op::BT:
      t.in_text_object = true;
      // Only the two matrices start afresh. Font, size, spacing, scale, leading and rise carry
      // over from one text object to the next.
      t.tm = t.tlm = Matrix{};
      break;
    case Op::ET: t.in_text_object = false; break;
    case Op::Tf:
      if (const auto name = utf8_name(ops[0], scratch)) {
        // Most producers select the same font again before each run of
        // glyphs: the shown font found for it stays.
        if (t.font.str() != *name) {
          t.font = *name;
          // The cached font and its table of codes belong to the old name; kept, they would give
          // the new font's text the wrong characters and widths.
          state.shown_font.forget();
        }
      }
      // The size is taken even when the name was unusable, and the old font then stays.
      t.size = operand(ops, 1);
      break;
    case Op::Tc: t.char_spacing = operand(ops, 0); break;
    case Op::Tw: t.word_spacing = operand(ops, 0); break;
    case Op::TL: t.leading = operand(ops, 0); break;
    case Op::Ts: t.rise = operand(ops, 0); break;
    case Op::Tz: t.scale = operand(ops, 0) / 100.0f; break;
    case Op::Tr: {
      const float mode = operand(ops, 0);
      // NaN is caught first because clamp lets it through, and converting NaN or an out-of-range
      // float to an integer is undefined. A mode of 2.9 becomes 2.
      gs.render_mode = std::isnan(mode) ? 0 : static_cast<std::uint8_t>(std::clamp(mode, 0.0f, 7.0f));
      break;
    }
    case Op::Tm: t.tm = t.tlm = matrix_of(ops); break;
    case Op::Td: move_text(t, operand(ops, 0), operand(ops, 1)); break;
    case Op::TD:
      // The operand "0 -14" sets a leading of 14, so that a later T* goes down by the same step.
      t.leading = -operand(ops, 1);
      move_text(t, operand(ops, 0), operand(ops, 1));
      break;
    case Op::Tstar: next_line(t); break;
    case Op::Tj: show_string(state, ops[0], scratch); break;
    case Op::TJ: show_array(state, operation, ops[0], scratch); break;
    case Op::quote:
      // The move to the next line happens even when there is no string to show.
      next_line(t);
      if (!ops.empty()) show_string(state, ops[0], scratch);
      break;
    case Op::dquote:
      // Operands are tested one by one: word spacing, character spacing, then the string. Both
      // spacings must be set before the string is shown, and they stay in force after it.
      if (ops.size() >= 1) t.word_spacing = operand(ops, 0);
      if (ops.size() >= 2) t.char_spacing = operand(ops, 1);
      next_line(t);
      if (ops.size() >= 3) show_string(state, ops[2], scratch);
      break;
    case Op::Do:
      if (const auto name = utf8_name(ops[0], scratch)) run_xobject(state, *name, resources, depth);
      break;
  }
}

}  // namespace

Matrix matrix_from_operands(std::span<const PdfValue> operands) {
  Matrix m;
  float* entries[6] = {&m.a, &m.b, &m.c, &m.d, &m.e, &m.f};
  // Entries past the last operand keep the identity's value: three operands 2, 0, 0 leave d = 1
  // and e = f = 0.
  for (std::size_t i = 0; i < 6 && i < operands.size(); ++i) *entries[i] = number_of(operands[i]);
  return m;
}

ColourSpaceKind colour_space_kind(std::string_view name) {
  if (name == "G" || name == "DeviceGray" || name == "CalGray") return ColourSpaceKind::Gray;
  if (name == "CMYK" || name == "DeviceCMYK") return ColourSpaceKind::Cmyk;
  return ColourSpaceKind::Rgb;
}

Rgb pdf_colour_to_rgb(ColourSpaceKind kind, std::span<const float> c) {
  switch (kind) {
    case ColourSpaceKind::Gray:
      if (c.size() >= 1) return {c[0], c[0], c[0]};
      break;
    case ColourSpaceKind::Rgb:
      if (c.size() >= 3) return {c[0], c[1], c[2]};
      break;
    case ColourSpaceKind::Cmyk:
      if (c.size() >= 4) return cmyk(c[0], c[1], c[2], c[3]);
      break;
  }
  return {};
}

bool Box::finite() const { return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1); }

void ClipBox::narrow(const Box& b) {
  // Later calls only raise the low edges and lower the high ones, so an empty clip stays empty.
  // Spans 0 to 10 and 20 to 30 give x0 = 20 and x1 = 10, which has no area.
  if (!active) {
    active = true;
    box = b;
    return;
  }
  // Boxes that do not overlap leave an empty clip, which cuts away
  // everything after it (the clip does not fall back to none).
  box = {std::max(box.x0, b.x0), std::max(box.y0, b.y0), std::min(box.x1, b.x1), std::min(box.y1, b.y1)};
}

std::optional<Box> ClipBox::cut(const Box& b) const {
  if (!active) return b;
  const Box out{std::max(box.x0, b.x0), std::max(box.y0, b.y0), std::min(box.x1, b.x1), std::min(box.y1, b.y1)};
  if (!out.finite() || !out.has_area()) return std::nullopt;
  return out;
}

Box bounding_box(std::span<const Point> points) {
  Box box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Point& p : points.subspan(1)) {
    box.x0 = std::min(box.x0, p.x);
    box.y0 = std::min(box.y0, p.y);
    box.x1 = std::max(box.x1, p.x);
    box.y1 = std::max(box.y1, p.y);
  }
  return box;
}

void record_error(ContentState& state, PdfImportError error) {
  if (!state.error) state.error = std::move(error);
}

Box unit_square_box(const Matrix& m) {
  // An image is drawn into the unit square, so its matrix alone gives its place. With a = 20, d =
  // -10, e = 5 and f = 50 the box runs from (5, 40) to (25, 50).
  const Point corners[4] = {apply(m, 0, 0), apply(m, 1, 0), apply(m, 1, 1), apply(m, 0, 1)};
  return bounding_box(corners);
}

bool passes_small_box_gate(float w, float h) {
  // Written as a negated whole so that a NaN side fails. Passing it also means both sides are at
  // least 3, so the divisions below cannot be by zero. 30 by 12 is just let in at 2.5, and 30 by
  // 10 is not.
  if (!(w >= 3.0f && w <= 40.0f && h >= 3.0f && h <= 40.0f)) return false;
  return std::max(w / h, h / w) <= 2.5f;
}

namespace {

// The state's shown font, found when it was forgotten.
ShownFont& shown_font(ContentState& state) {
  ShownFont& shown = state.shown_font;
  if (!shown.found) {
    const auto found = state.fonts.find(state.text.font);
    // A name with no font is remembered as null, with found set, so it is not searched for again
    // at each string.
    shown.font = found != state.fonts.end() ? found->second.get() : nullptr;
    // Clearing the bits is enough: old characters and widths stay in the tables but are not read
    // until they are written again.
    shown.known = {};
    shown.found = true;
  }
  return shown;
}

// A code's character and width (0 when the font gives none); codes below
// 256 (every code of a one-byte font, the first of a two-byte one) are
// looked up once per font and then read from the shown font's table.
struct CodeLook {
  char32_t ch;
  float width;
};

CodeLook look_up_code(ShownFont& shown, std::uint32_t code) {
  const DecodedFont* font = shown.font;
  // Codes past the table are looked up each time they are shown.
  if (code >= shown.chars.size()) {
    const auto width = glyph_width(*font, code);
    return {glyph_char(font, code), width ? *width : 0.0f};
  }
  // Four words of 64 bits cover the 256 codes. Code 65 is bit 1 of word 1.
  std::uint64_t& word = shown.known[code >> 6];
  const std::uint64_t bit = std::uint64_t{1} << (code & 63);
  if (!(word & bit)) {
    std::optional<float> width;
    if (font) width = glyph_width(*font, code);
    shown.chars[code] = glyph_char(font, code);
    shown.widths[code] = width ? *width : 0.0f;
    word |= bit;
  }
  return {shown.chars[code], shown.widths[code]};
}

// Unlike ==, this finds a NaN equal to itself, so a look holding one can still be found again, and
// it keeps 0 and -0 apart.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The look of the glyphs shown now. The text state and fill colour mostly
// stay the same from one shown string to the next, so the last look made is
// kept while they do, compared bit for bit as the look table does; a change
// looks first among the page's recent looks.
[[gnu::always_inline]] inline bool shows_as(const GlyphStyle::Look& look, const TextState& t, const Rgb& fill,
                                            bool invisible) {
  return look.font == t.font && same_bits(look.height, t.size) && same_bits(look.r, fill.r) &&
         same_bits(look.g, fill.g) && same_bits(look.b, fill.b) && look.invisible == invisible;
}

GlyphStyleSupply& current_style(ContentState& state, bool invisible) {
  const TextState& t = state.text;
  const Rgb& fill = state.graphics.fill;
  auto& recent = state.recent_styles;
  // The slot used last is tried first, then all the slots.
  if (shows_as(recent[state.shown_style].look, t, fill, invisible)) return recent[state.shown_style].supply;
  for (std::size_t i = 0; i < recent.size(); ++i) {
    if (shows_as(recent[i].look, t, fill, invisible)) {
      state.shown_style = i;
      return recent[i].supply;
    }
  }
  // The slots are filled in a circle, so a ninth different look overwrites the first. The
  // reference returned stays right only until its slot is taken again.
  state.shown_style = state.next_recent_style;
  state.next_recent_style = (state.next_recent_style + 1) % recent.size();
  RecentStyle& made = recent[state.shown_style];
  made.look = GlyphStyle::Look{t.font, t.size, fill.r, fill.g, fill.b, invisible};
  made.supply.reset(GlyphStyle(made.look));
  return made.supply;
}

}  // namespace

// Turns each code of a string into a glyph at its origin in page space and moves the text matrix
// on by its width. Font, look and clip are read once, since nothing in the loop changes them.
void emit_glyphs(ContentState& state, std::string_view bytes) {
  if (state.error) return;
  TextState& t = state.text;
  ShownFont& shown = shown_font(state);
  const DecodedFont* font = shown.font;
  // Word spacing applies to code 32 of one-byte fonts only. Text without a known font is treated
  // as one-byte.
  const bool one_byte = !font || font->code_bytes <= 1;
  const GraphicsState& gs = state.graphics;
  // Modes 3 and 7 paint nothing: the first is invisible text, the second only adds to the clip.
  // Such glyphs are still recorded, marked by their look.
  const bool invisible = gs.render_mode == 3 || gs.render_mode == 7;
  // Clips never cut glyphs, but nothing shows through an empty clip.
  const bool clipped_away = gs.clip.empty();
  auto& glyphs = state.out.glyphs;
  GlyphStyleSupply& style = current_style(state, invisible);
  for_each_glyph_code(font, bytes, [&](std::uint32_t code) {
    // The callback cannot end the loop, so after a failure the remaining codes return here without
    // effect.
    if (state.error) return;
    const CodeLook look = look_up_code(shown, code);
    // The rise shifts the glyph only, not the text matrix, so it does not build up along the line.
    const Point text_point = apply(t.tm, 0.0f, t.rise);
    const Point p = apply(gs.ctm, text_point.x, text_point.y);
    // A glyph left out here still advances the text below, so those after it keep their places.
    if (!clipped_away && std::isfinite(p.x) && std::isfinite(p.y)) {
      // Tested before adding, so the list never grows past the budget; the error names the count
      // that would have been reached.
      if (glyphs.size() >= state.budgets.page_glyphs) {
        record_error(state, PdfImportError::too_complex("page_glyphs", glyphs.size() + 1, state.budgets.page_glyphs));
        return;
      }
      // Made in place, its look a copy from the supply.
      glyphs.emplace_back(style.copy(), look.ch, p.x, p.y);
    }
    // Widths are above 0 where the font gives one.
    const float w0 = look.width > 0.0f ? look.width * t.size / 1000.0f : 0.5f * t.size;
    const float spacing = t.char_spacing + (one_byte && code == 32 ? t.word_spacing : 0.0f);
    // The scale stretches spacing as well as width. A width of 600 at size 10 with a character
    // spacing of 1 moves by 7, and at a scale of 0.5 by 3.5.
    advance_text(t, (w0 + spacing) * t.scale);
  });
}

ContentSpan content_body(ContentSpan content) {
  std::size_t i = 0;
  // Only these four bytes are skipped; a form feed or a zero byte stays at the front. Content of
  // nothing else gives an empty span.
  while (i < content.size() &&
         (content[i] == '\t' || content[i] == '\n' || content[i] == '\r' || content[i] == ' ')) {
    ++i;
  }
  return content.subspan(i);
}

void interpret_content_stream(ContentState& state, ContentOperationIter& iter, const ResourceDict& resources,
                              std::uint32_t depth) {
  // The operations are read a batch at a time, and run in order until one
  // fails.
  ContentOperationBatch batch;
  std::string scratch;  // decoded names and strings, one at a time
  while (!state.error) {
    if (!next_operation_views(iter, batch)) return;
    for (std::size_t i = 0; i < batch.size; ++i) {
      const ContentOperationView current = batch.view(i);
      // The count lives in the state, so a page and its forms share one budget. Operations that
      // are unknown or short of operands count too.
      const std::uint64_t executed = ++state.executed_operations;
      if (executed > state.budgets.page_operations) {
        record_error(state, PdfImportError::too_complex("page_operations", executed, state.budgets.page_operations));
        return;
      }
      bool look = executed % kOperationDeadlineStride == 0;
      // A few operations can span very many bytes, as inline images do, so the clock is also
      // looked at whenever the reader passes a byte mark.
      if (!look && iter.position() >= iter.deadline_checkpoint) {
        look = true;
        // The next mark stops at the largest value instead of wrapping round to a small one, which
        // would make every operation look at the clock.
        iter.deadline_checkpoint = iter.position() > UINT64_MAX - kContentDeadlineStride
                                       ? UINT64_MAX
                                       : iter.position() + kContentDeadlineStride;
      }
      if (look && !check_deadline(state.budgets)) {
        record_error(state, PdfImportError::timeout());
        return;
      }
      const Op op = op_of(current.op);
      // An operation short of operands is skipped and the stream goes on; this must stay ahead of
      // execute, which relies on it.
      if (current.operands.size() < needs(op)) continue;
      execute(state, op, current, resources, depth, scratch);
      // A shown string or a form may have failed inside execute, and the rest of the batch must
      // not run after that.
      if (state.error) return;
    }
  }
}

}  // namespace velmorin::pdf
