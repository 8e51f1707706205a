#pragma once
// The content interpreter: runs the operations of a page's (or a form's)
// content stream and records what they draw, in page space. It is not a
// renderer: it keeps only the graphics and text state that positions, colours
// and classifies glyphs, stroked segments, filled rectangles and small
// filled shapes, and it reduces paths to straight segments and boxes.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/import/pdf_importer.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/content/op_count.h"
#include "engine/pdf/fonts/page_fonts.h"
#include "engine/pdf/interpreter/resources.h"

namespace velmorin::pdf {

// A PDF matrix, mapping (x, y) to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  bool operator==(const Matrix&) const = default;
};

struct Point {
  float x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

Point apply(const Matrix& m, float x, float y);

// M × N: M applied first, then N.
Matrix concat_matrix(const Matrix& m, const Matrix& n);

// Entry i of (a, b, c, d, e, f) is the number of operand i (0 when it is not
// a number), or the identity's entry when there is no operand i.
Matrix matrix_from_operands(std::span<const PdfValue> operands);

enum class ColourSpaceKind : std::uint8_t { Gray, Rgb, Cmyk };

// Gray for G, DeviceGray and CalGray; CMYK for CMYK and DeviceCMYK; RGB for
// every other name (resource names included).
ColourSpaceKind colour_space_kind(std::string_view name);

struct Rgb {
  float r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The colour of components in a kind; fewer components than the kind needs
// give black. Nothing is clamped.
Rgb pdf_colour_to_rgb(ColourSpaceKind kind, std::span<const float> components);

// An axis-aligned box in page space.
struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool finite() const;
  bool has_area() const { return x1 > x0 && y1 > y0; }
};

// The clip in force. An active clip whose box became empty (two clipping
// boxes that do not overlap) cuts away everything.
struct ClipBox {
  bool active = false;
  Box box;

  // Narrows the clip to `box` (which has area): the intersection when a clip
  // is active, else `box` itself.
  void narrow(const Box& box);
  // An active clip that leaves nothing visible.
  bool empty() const { return active && !box.has_area(); }
  // `box` cut to the clip; nothing when the cut is not finite or has no area.
  // With no clip active `box` comes back whole.
  std::optional<Box> cut(const Box& box) const;
};

// What q saves and Q restores.
struct GraphicsState {
  ClipBox clip;
  Matrix ctm;
  Rgb fill;
  Rgb stroke;
  ColourSpaceKind fill_space = ColourSpaceKind::Gray;
  ColourSpaceKind stroke_space = ColourSpaceKind::Gray;
  std::uint8_t render_mode = 0;
};

// Text state: shared by a page and every form it runs, never saved by q.
struct TextState {
  FontName font;
  float size = 0;
  float char_spacing = 0;   // Tc
  float word_spacing = 0;   // Tw
  float scale = 1;          // Th, the Tz operand / 100
  float leading = 0;        // TL
  float rise = 0;           // Ts
  Matrix tm;
  Matrix tlm;
  bool in_text_object = false;
};

// A rectangle that `re` added to the current path.
struct PathRect {
  std::uint32_t source = kPathFillSource;
  Box box;
};

struct CurrentPath {
  std::vector<LineSegment> segments;  // page space, colour 0
  std::vector<PathRect> rects;
  Point current;
  Point start;
  bool pending_clip = false;
};

// The dominant colour of an image XObject, as 8-bit R, G, B.
struct Rgb8 {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb8&) const = default;
};

// Decodes embedded images for their dominant colour. The raster fallback
// serves it; without one, small images give no rectangle.
class ImageColourSource {
 public:
  virtual ~ImageColourSource() = default;
  // The dominant colour of an image stream decoded under `byte_limit`, or
  // nothing when it cannot be decoded within it or has no opaque pixel.
  virtual std::optional<Rgb8> image_xobject_colours(const PdfObject& image, std::uint64_t byte_limit) = 0;
};

// A small image's rectangle: its source (kImageSourceBase plus its identity)
// and colour.
struct ImageRectStyle {
  std::uint32_t source = kImageSourceBase;
  Rgb colour;
};

// The font that the text state's font names among a state's fonts, found
// once rather than for every shown string, and what it gives for the
// one-byte codes shown so far. Whatever changes the text state's font or
// the state's fonts calls forget().
struct ShownFont {
  const DecodedFont* font = nullptr;
  bool found = false;
  // One bit per one-byte code whose character and width are below.
  std::array<std::uint64_t, 4> known{};
  std::array<char32_t, 256> chars{};
  std::array<float, 256> widths{};  // 0 where the font gives no width

  void forget() { found = false; }
};

// A look shown on the page: its fields as the text state and fill colour
// gave them (compared without a look in the style table) and the supply of
// its glyphs' styles.
struct RecentStyle {
  GlyphStyle::Look look;
  GlyphStyleSupply supply;
};

// The interpretation state of one page, forms included.
struct ContentState {
  PageContent out;

  GraphicsState graphics;
  std::vector<GraphicsState> saved;
  TextState text;
  CurrentPath path;

  PageFontMap fonts;
  ShownFont shown_font;  // forgotten whenever `fonts` or the text state's font changes
  // The looks shown last on the page, each supplying the glyphs shown in
  // it: a chart page goes back and forth between a few colours, and a look
  // found here needs no lookup in the process-wide table. New looks take
  // the slots in turn.
  std::array<RecentStyle, 8> recent_styles;
  std::size_t shown_style = 0;        // the slot of the look shown last
  std::size_t next_recent_style = 0;  // the slot the next new look takes
  FontCache font_cache;
  PdfBudgets budgets;
  ImageColourSource* image_colours = nullptr;

  std::uint64_t content_bytes = 0;           // page content and every decoded form
  // Operations counted apart from their runs: each form's once, and the
  // page's own when its content was counted before being interpreted.
  std::uint64_t precounted_operations = 0;
  // Set when the page is read in one pass: a form is then counted on its
  // first run instead of before it, and a form whose count would have
  // refused it (unfit content, a malformed inline image, too many elements)
  // sets `needs_counted_reading`, so that the page is read again counting
  // first.
  bool count_forms_as_run = false;
  bool needs_counted_reading = false;
  std::uint64_t executed_operations = 0;
  std::uint64_t form_invocations = 0;

  // Per page: each form's content (none when found unfit), each image's
  // rectangle style (none: no rectangle), and the chain of forms running.
  std::map<PdfObjectId, std::optional<std::vector<std::uint8_t>>> form_contents;
  std::map<PdfObjectId, std::optional<ImageRectStyle>> image_styles;
  std::set<PdfObjectId> running_forms;

  // The first budget or deadline failure; once set, nothing more runs.
  std::optional<PdfImportError> error;
};

// Filled shapes a page keeps at most, and their largest size.
inline constexpr std::size_t kPageShapeLimit = 20'000;
inline constexpr std::size_t kShapeSegmentLimit = 512;
inline constexpr float kShapeExtentLimit = 72.0f;
// Operations between two looks at the clock.
inline constexpr std::uint64_t kOperationDeadlineStride = 4'096;

// Runs the operations of `iter` at `depth` (0 for a page's own content) with
// `resources`, appending to the state's lists. A failure is left in
// `state.error`.
void interpret_content_stream(ContentState& state, ContentOperationIter& iter, const ResourceDict& resources,
                              std::uint32_t depth);

// Stores `error` in the state's error slot unless one is already there.
void record_error(ContentState& state, PdfImportError error);

// The size gate of small filled paths and images: 3 to 40 points a side, the
// longer side at most 2.5 times the shorter.
bool passes_small_box_gate(float width, float height);

// The bounding box of points (at least one).
Box bounding_box(std::span<const Point> points);
// The bounding box of the unit square under `m`.
Box unit_square_box(const Matrix& m);

// Shows the bytes of one string operand with the current font and text state.
void emit_glyphs(ContentState& state, std::string_view bytes);

// A content stream past its leading tab, line feed, carriage return and
// space bytes, as the interpreter starts reading it.
ContentSpan content_body(ContentSpan content);

}  // namespace velmorin::pdf
