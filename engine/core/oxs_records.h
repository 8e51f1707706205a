/*
 * Describes each record as a compile-time tuple of field descriptions, each pairing an XML name
 * with a pointer to the member it fills. The small functions attr(), flag_attr(), element(),
 * list() and their kin build these descriptions and set their rules, and Record<R> gathers them
 * for one type. Code that handles records calls for_each_field<R>() and picks its action by field
 * kind with the is_..._field traits, so it needs no code per record. Nested records are reached
 * through held_record_t, and record_nesting() follows the same path to prove at compile time that
 * the nesting stays within kMaxRecordNesting.
 */
#pragma once
// The OXS form of every chart record, declared once. Each declaration lists a
// record's fields in their written order with the XML name that holds them,
// whether the field is an attribute, a child element or a list of child
// elements, a second attribute name accepted on reading, whether it is
// required, and when it is written. Reading defaults are the records' default
// member values (engine/core/chart.h). The OXS reader, the writer and the
// tests all work from these declarations; a new record is a new declaration.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/core/chart.h"

namespace velmorin::oxs_detail {

// When an attribute is written.
enum class Emit : uint8_t {
  Always,        // whatever the value (an absent optional text as an empty value)
  WhenPresent,   // an optional value only when present, also when empty
  WhenTrue,      // a flag only when true
  WhenNotEmpty,  // a text only when it is not empty
};

// False for every type except a std::optional, which the specialisation below picks out. It must
// be given the bare type, since a const or reference type does not match the specialisation.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

// A field held in an attribute.
template <class R, class M>
struct AttrField {
  using record_type = R;
  using member_type = M;
  std::string_view name;
  // A pointer to member, not a value: the description belongs to the type and is applied to a
  // given record with `record.*member`.
  M R::*member;
  std::string_view alias{};  // a second name accepted on reading
  bool required = false;
  bool flag = false;  // the progress flag: its own reading rule, written as "1"
  // Follows from the member's type unless a builder changes it: an optional member is written when
  // it holds a value, any other member whatever its value.
  Emit emit = is_optional_v<M> ? Emit::WhenPresent : Emit::Always;

  // Works on a copy, so it can be chained in a constant expression and keeps what was set before:
  // required_attr(...).also_read_as("x") is still required. There is room for one alias, so a
  // second call replaces the first.
  constexpr AttrField also_read_as(std::string_view other) const {
    AttrField copy = *this;
    copy.alias = other;
    return copy;
  }
  // Replaces the rule derived from the member's type, so an optional text that is present but
  // empty is left out too, where WhenPresent would write it.
  constexpr AttrField only_when_not_empty() const {
    AttrField copy = *this;
    copy.emit = Emit::WhenNotEmpty;
    return copy;
  }
};

// A field held in one child element: a record, an optional record or an
// optional text.
template <class R, class M>
struct ElementField {
  using record_type = R;
  using member_type = M;
  std::string_view name;
  M R::*member;
  // Set by position in required_element(), as the third value of the braces. A new field placed
  // before it would change what that value means.
  bool required = false;
};

// A list field: a run of child elements of one name, each a record or a text.
template <class R, class Item>
struct ListField {
  using record_type = R;
  using item_type = Item;
  std::string_view name;
  // The member must be a std::vector. A list has no `required` setting, unlike the two other
  // kinds.
  std::vector<Item> R::*member;
};

// These three traits tell the field kinds apart in `if constexpr`. They match only the plain field
// type, so the type of a field received by const reference must be decayed first, or all three are
// false.
template <class F>
struct is_attr_field : std::false_type {};
template <class R, class M>
struct is_attr_field<AttrField<R, M>> : std::true_type {};
template <class F>
struct is_element_field : std::false_type {};
template <class R, class M>
struct is_element_field<ElementField<R, M>> : std::true_type {};
template <class F>
struct is_list_field : std::false_type {};
template <class R, class I>
struct is_list_field<ListField<R, I>> : std::true_type {};

// Both the record and the member type are deduced from the pointer, so a declaration does not
// repeat them and follows the member when its type changes in the chart.
template <class R, class M>
constexpr AttrField<R, M> attr(std::string_view name, M R::*member) {
  return AttrField<R, M>{name, member};
}
// Changes only `required`; the writing rule stays the one derived from the member's type.
template <class R, class M>
constexpr AttrField<R, M> required_attr(std::string_view name, M R::*member) {
  AttrField<R, M> f{name, member};
  f.required = true;
  return f;
}
// The parameter takes a pointer to a bool member only, so marking a text or a number as a flag
// does not compile. WhenTrue replaces the Always that a bool would get, so a false flag leaves no
// attribute behind.
template <class R>
constexpr AttrField<R, bool> flag_attr(std::string_view name, bool R::*member) {
  AttrField<R, bool> f{name, member};
  f.flag = true;
  f.emit = Emit::WhenTrue;
  return f;
}
template <class R, class M>
constexpr ElementField<R, M> element(std::string_view name, M R::*member) {
  return ElementField<R, M>{name, member};
}
// The element itself must be there; which of its attributes are needed is decided in the held
// record's own declaration.
template <class R, class M>
constexpr ElementField<R, M> required_element(std::string_view name, M R::*member) {
  return ElementField<R, M>{name, member, true};
}
// The item type comes from the vector, and the name is that of a single item, not of the element
// around the list.
template <class R, class I>
constexpr ListField<R, I> list(std::string_view name, std::vector<I> R::*member) {
  return ListField<R, I>{name, member};
}

// Declaration of one record: its name for messages and its fields.
template <class R>
struct Record;

// With one field make_tuple() still gives a tuple, so this record is walked in the same way as the
// larger ones.
template <>
struct Record<Format> {
  static constexpr std::string_view type_name = "Format";
  static constexpr auto fields = std::make_tuple(attr("comments", &Format::comments));
};

// No attribute is required here, although Chart requires the element: one without attributes
// satisfies this declaration.
template <>
struct Record<Properties> {
  static constexpr std::string_view type_name = "Properties";
  static constexpr auto fields = std::make_tuple(
      attr("oxs_version", &Properties::oxs_version), attr("software", &Properties::software),
      attr("software_version", &Properties::software_version), attr("chartwidth", &Properties::chartwidth),
      attr("chartheight", &Properties::chartheight), attr("charttitle", &Properties::charttitle),
      attr("author", &Properties::author), attr("copyright", &Properties::copyright),
      attr("stitchesperinch", &Properties::stitchesperinch),
      attr("stitchesperinch_y", &Properties::stitchesperinch_y), attr("palettecount", &Properties::palettecount));
};

// Only `index` is required.
template <>
struct Record<PaletteItem> {
  static constexpr std::string_view type_name = "PaletteItem";
  static constexpr auto fields = std::make_tuple(
      required_attr("index", &PaletteItem::index), attr("number", &PaletteItem::number),
      attr("name", &PaletteItem::name), attr("color", &PaletteItem::color), attr("strands", &PaletteItem::strands),
      attr("symbol", &PaletteItem::symbol), attr("bscolor", &PaletteItem::bscolor),
      attr("bsstrands", &PaletteItem::bsstrands));
};

// A wrapper whose only content is its list. Each vector item becomes a `palette_item` child, in
// vector order, and the wrapper has no attribute of its own.
template <>
struct Record<Palette> {
  static constexpr std::string_view type_name = "Palette";
  static constexpr auto fields = std::make_tuple(list("palette_item", &Palette::palette_item));
};

// A stitch that is not marked is written with three attributes, since the flag appears only when
// true.
template <>
struct Record<FullStitch> {
  static constexpr std::string_view type_name = "FullStitch";
  static constexpr auto fields =
      std::make_tuple(required_attr("x", &FullStitch::x), required_attr("y", &FullStitch::y),
                      required_attr("palindex", &FullStitch::palindex), flag_attr("marked", &FullStitch::marked));
};

template <>
struct Record<FullStitches> {
  static constexpr std::string_view type_name = "FullStitches";
  static constexpr auto fields = std::make_tuple(list("stitch", &FullStitches::stitch));
};

// `palindex1` is required and `palindex2` is not, so a part stitch may come with just one of the
// two.
template <>
struct Record<PartStitch> {
  static constexpr std::string_view type_name = "PartStitch";
  static constexpr auto fields = std::make_tuple(
      required_attr("x", &PartStitch::x), required_attr("y", &PartStitch::y),
      required_attr("palindex1", &PartStitch::palindex1), attr("palindex2", &PartStitch::palindex2),
      required_attr("direction", &PartStitch::direction), flag_attr("marked", &PartStitch::marked));
};

template <>
struct Record<PartStitches> {
  static constexpr std::string_view type_name = "PartStitches";
  static constexpr auto fields = std::make_tuple(list("partstitch", &PartStitches::partstitch));
};

// Both end points and `palindex` are required, while `objecttype` and `sequence` may be missing.
template <>
struct Record<Backstitch> {
  static constexpr std::string_view type_name = "Backstitch";
  static constexpr auto fields = std::make_tuple(
      required_attr("x1", &Backstitch::x1), required_attr("y1", &Backstitch::y1), required_attr("x2", &Backstitch::x2),
      required_attr("y2", &Backstitch::y2), required_attr("palindex", &Backstitch::palindex),
      attr("objecttype", &Backstitch::objecttype), attr("sequence", &Backstitch::sequence),
      flag_attr("marked", &Backstitch::marked));
};

template <>
struct Record<Backstitches> {
  static constexpr std::string_view type_name = "Backstitches";
  static constexpr auto fields = std::make_tuple(list("backstitch", &Backstitches::backstitch));
};

// Written with `x1` and `y1`, but `x` and `y` are accepted on reading. The alias is added to a
// field that is already required, and the copy keeps that setting. Unlike in the stitch records,
// `palindex` may be missing.
template <>
struct Record<Ornament> {
  static constexpr std::string_view type_name = "Ornament";
  static constexpr auto fields = std::make_tuple(
      required_attr("objecttype", &Ornament::objecttype), required_attr("x1", &Ornament::x1).also_read_as("x"),
      required_attr("y1", &Ornament::y1).also_read_as("y"), attr("width", &Ornament::width),
      attr("height", &Ornament::height), attr("words", &Ornament::words), attr("palindex", &Ornament::palindex),
      attr("direction", &Ornament::direction), flag_attr("marked", &Ornament::marked));
};

// The items are Ornament records, but their element is called `object`; the XML name is free of
// the type's name.
template <>
struct Record<Ornaments> {
  static constexpr std::string_view type_name = "Ornaments";
  static constexpr auto fields = std::make_tuple(list("object", &Ornaments::object));
};

// Takes the same `x` and `y` aliases as Ornament, here for fields that are not required.
template <>
struct Record<CommentBox> {
  static constexpr std::string_view type_name = "CommentBox";
  static constexpr auto fields = std::make_tuple(
      attr("boxleft", &CommentBox::boxleft).also_read_as("x"), attr("boxtop", &CommentBox::boxtop).also_read_as("y"),
      attr("boxwidth", &CommentBox::boxwidth), attr("boxheight", &CommentBox::boxheight),
      attr("boxwords", &CommentBox::boxwords));
};

template <>
struct Record<CommentBoxes> {
  static constexpr std::string_view type_name = "CommentBoxes";
  static constexpr auto fields = std::make_tuple(list("commentbox", &CommentBoxes::commentbox));
};

// No Record is declared for the items, and record_nesting() would not compile for an undeclared
// record, so they are texts. Each is the content of its own `velmorin_tag` element.
template <>
struct Record<VelmorinTags> {
  static constexpr std::string_view type_name = "VelmorinTags";
  static constexpr auto fields = std::make_tuple(list("velmorin_tag", &VelmorinTags::velmorin_tag));
};

// Mixes texts and a record: only `velmorin_tags` holds a declared record, the two others are texts
// held in elements of their own. No field is an attribute.
template <>
struct Record<VelmorinProject> {
  static constexpr std::string_view type_name = "VelmorinProject";
  static constexpr auto fields = std::make_tuple(element("velmorin_status", &VelmorinProject::velmorin_status),
                                                 element("velmorin_tags", &VelmorinProject::velmorin_tags),
                                                 element("velmorin_source_path", &VelmorinProject::velmorin_source_path));
};

// A photo without a caption is accepted; `uri` and `taken_at` must both be there.
template <>
struct Record<VelmorinPhoto> {
  static constexpr std::string_view type_name = "VelmorinPhoto";
  static constexpr auto fields =
      std::make_tuple(required_attr("uri", &VelmorinPhoto::uri), attr("caption", &VelmorinPhoto::caption),
                      required_attr("taken_at", &VelmorinPhoto::taken_at));
};

template <>
struct Record<VelmorinPhotos> {
  static constexpr std::string_view type_name = "VelmorinPhotos";
  static constexpr auto fields = std::make_tuple(list("velmorin_photo", &VelmorinPhotos::velmorin_photo));
};

// `state` is an ordinary required attribute, not a flag, so it follows neither the flag's reading
// rule nor WhenTrue. Only `device` may be missing.
template <>
struct Record<VelmorinStitch> {
  static constexpr std::string_view type_name = "VelmorinStitch";
  static constexpr auto fields = std::make_tuple(
      required_attr("x", &VelmorinStitch::x), required_attr("y", &VelmorinStitch::y),
      required_attr("type", &VelmorinStitch::type), required_attr("state", &VelmorinStitch::state),
      required_attr("at", &VelmorinStitch::at), attr("device", &VelmorinStitch::device));
};

template <>
struct Record<VelmorinProgress> {
  static constexpr std::string_view type_name = "VelmorinProgress";
  static constexpr auto fields = std::make_tuple(list("velmorin_stitch", &VelmorinProgress::velmorin_stitch));
};

// All four attributes are required, so none falls back to a default member value.
template <>
struct Record<VelmorinParkedThread> {
  static constexpr std::string_view type_name = "VelmorinParkedThread";
  static constexpr auto fields = std::make_tuple(
      required_attr("palindex", &VelmorinParkedThread::palindex), required_attr("x", &VelmorinParkedThread::x),
      required_attr("y", &VelmorinParkedThread::y), required_attr("parked_at", &VelmorinParkedThread::parked_at));
};

template <>
struct Record<VelmorinParked> {
  static constexpr std::string_view type_name = "VelmorinParked";
  static constexpr auto fields = std::make_tuple(list("velmorin_thread", &VelmorinParked::velmorin_thread));
};

// Only `expected_agreement` departs from the rule its type gives: it is left out when empty. No
// attribute is required, so a partly filled geometry can be read.
template <>
struct Record<VelmorinGridGeometry> {
  static constexpr std::string_view type_name = "VelmorinGridGeometry";
  static constexpr auto fields = std::make_tuple(
      attr("cols", &VelmorinGridGeometry::cols), attr("rows", &VelmorinGridGeometry::rows),
      attr("cell_pitch_pt", &VelmorinGridGeometry::cell_pitch_pt), attr("spi", &VelmorinGridGeometry::spi),
      attr("design_w_in", &VelmorinGridGeometry::design_w_in), attr("design_h_in", &VelmorinGridGeometry::design_h_in),
      attr("expected_agreement", &VelmorinGridGeometry::expected_agreement).only_when_not_empty(),
      attr("expected_cols", &VelmorinGridGeometry::expected_cols),
      attr("expected_rows", &VelmorinGridGeometry::expected_rows));
};

template <>
struct Record<VelmorinRasterSufficiency> {
  static constexpr std::string_view type_name = "VelmorinRasterSufficiency";
  static constexpr auto fields = std::make_tuple(
      attr("dpi", &VelmorinRasterSufficiency::dpi), attr("color_space", &VelmorinRasterSufficiency::color_space),
      attr("bit_depth", &VelmorinRasterSufficiency::bit_depth), attr("verdict", &VelmorinRasterSufficiency::verdict));
};

// `embedded` and `has_tounicode` are declared with attr() and not flag_attr(), so a false value is
// written out. Turning them into flags would make false look the same as missing.
template <>
struct Record<VelmorinFontEmbedding> {
  static constexpr std::string_view type_name = "VelmorinFontEmbedding";
  static constexpr auto fields = std::make_tuple(
      attr("base_font", &VelmorinFontEmbedding::base_font), attr("embedded", &VelmorinFontEmbedding::embedded),
      attr("has_tounicode", &VelmorinFontEmbedding::has_tounicode),
      attr("glyph_coverage", &VelmorinFontEmbedding::glyph_coverage));
};

template <>
struct Record<VelmorinOverlapFinding> {
  static constexpr std::string_view type_name = "VelmorinOverlapFinding";
  static constexpr auto fields = std::make_tuple(
      attr("detected_rows", &VelmorinOverlapFinding::detected_rows),
      attr("detected_cols", &VelmorinOverlapFinding::detected_cols),
      attr("confidence", &VelmorinOverlapFinding::confidence), attr("source", &VelmorinOverlapFinding::source));
};

template <>
struct Record<VelmorinConfusablePair> {
  static constexpr std::string_view type_name = "VelmorinConfusablePair";
  static constexpr auto fields =
      std::make_tuple(attr("a", &VelmorinConfusablePair::a), attr("b", &VelmorinConfusablePair::b),
                      attr("delta_e2000", &VelmorinConfusablePair::delta_e2000));
};

// An attribute and a list in one record. The empty-text rule covers the attribute only.
template <>
struct Record<VelmorinContrastReport> {
  static constexpr std::string_view type_name = "VelmorinContrastReport";
  static constexpr auto fields = std::make_tuple(
      attr("low_print_contrast", &VelmorinContrastReport::low_print_contrast).only_when_not_empty(),
      list("velmorin_confusable", &VelmorinContrastReport::velmorin_confusable));
};

// The attributes come before the child elements, as XML needs them: they belong to the start tag,
// which is complete before any child begins. New attributes go in the first group.
template <>
struct Record<VelmorinPageDiagnostic> {
  static constexpr std::string_view type_name = "VelmorinPageDiagnostic";
  static constexpr auto fields = std::make_tuple(
      attr("page", &VelmorinPageDiagnostic::page), attr("role", &VelmorinPageDiagnostic::role),
      attr("grid_confidence", &VelmorinPageDiagnostic::grid_confidence), attr("cells", &VelmorinPageDiagnostic::cells),
      attr("in_grid_glyphs", &VelmorinPageDiagnostic::in_grid_glyphs),
      attr("outside_glyphs", &VelmorinPageDiagnostic::outside_glyphs),
      element("velmorin_geometry", &VelmorinPageDiagnostic::velmorin_geometry),
      element("velmorin_raster", &VelmorinPageDiagnostic::velmorin_raster),
      element("velmorin_font", &VelmorinPageDiagnostic::velmorin_font));
};

template <>
struct Record<VelmorinBindingOutcome> {
  static constexpr std::string_view type_name = "VelmorinBindingOutcome";
  static constexpr auto fields =
      std::make_tuple(attr("palindex", &VelmorinBindingOutcome::palindex),
                      attr("source", &VelmorinBindingOutcome::source), attr("delta_e", &VelmorinBindingOutcome::delta_e));
};

// The two lists hold their items directly, without a wrapper element: the `velmorin_page` and
// `velmorin_binding` runs stand side by side under this element, told apart by name alone.
template <>
struct Record<VelmorinDiagnostics> {
  static constexpr std::string_view type_name = "VelmorinDiagnostics";
  static constexpr auto fields = std::make_tuple(
      attr("verdict", &VelmorinDiagnostics::verdict), attr("confidence", &VelmorinDiagnostics::confidence),
      attr("brand_source", &VelmorinDiagnostics::brand_source), attr("design_w_in", &VelmorinDiagnostics::design_w_in),
      attr("design_h_in", &VelmorinDiagnostics::design_h_in), list("velmorin_page", &VelmorinDiagnostics::velmorin_page),
      list("velmorin_binding", &VelmorinDiagnostics::velmorin_binding),
      element("velmorin_overlap", &VelmorinDiagnostics::velmorin_overlap),
      element("velmorin_contrast", &VelmorinDiagnostics::velmorin_contrast));
};

// The root. Only `properties` and `palette` are required, so a chart with nothing else satisfies
// the declaration. The order here is the order of the sections in a written file, so moving an
// entry changes the output.
template <>
struct Record<Chart> {
  static constexpr std::string_view type_name = "Chart";
  static constexpr auto fields = std::make_tuple(
      element("format", &Chart::format), required_element("properties", &Chart::properties),
      required_element("palette", &Chart::palette), element("fullstitches", &Chart::fullstitches),
      element("partstitches", &Chart::partstitches), element("backstitches", &Chart::backstitches),
      element("ornaments_inc_knots_and_beads", &Chart::ornaments_inc_knots_and_beads),
      element("commentboxes", &Chart::commentboxes), element("velmorin_project", &Chart::velmorin_project),
      element("velmorin_progress", &Chart::velmorin_progress), element("velmorin_parked", &Chart::velmorin_parked),
      element("velmorin_photos", &Chart::velmorin_photos),
      element("velmorin_diagnostics", &Chart::velmorin_diagnostics));
};

// The element name the root record is written under.
inline constexpr std::string_view kChartElement = "chart";

// ---- Walking a declaration --------------------------------------------------

template <class R>
inline constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(Record<R>::fields)>>;

// Calls f(std::integral_constant<size_t, I>{}, field) for every field in order.
template <class R, class F>
constexpr void for_each_field(F&& f) {
  // The index sequence is unpacked into one call per field; for FullStitch, with four fields, the
  // indexes run from 0 to 3. The fold uses the comma operator, which evaluates from left to right,
  // so the calls come in declared order. The index is passed as a type so that the callback can
  // use it as a compile-time constant, for example as an array position.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}, std::get<I>(Record<R>::fields)), ...);
  }(std::make_index_sequence<field_count<R>>{});
}

// The record type held by an element or list field (void for texts).
template <class M>
struct held_record {
  using type = M;
};
// An optional record counts as the record inside it, so code that walks records treats a plain and
// an optional one alike.
template <class M>
struct held_record<std::optional<M>> {
  using type = M;
};
// More specific than the optional case above and therefore preferred. Without it an optional text
// would give std::string as its record, and the walk would look for a Record<std::string> that is
// not declared.
template <>
struct held_record<std::optional<std::string>> {
  using type = void;
};
// The same for plain texts, which are the items of text lists.
template <>
struct held_record<std::string> {
  using type = void;
};
template <class M>
using held_record_t = typename held_record<M>::type;

// How many record elements deep a record's content can reach. The readers
// recurse only along declared record fields, so this bounds their depth.
template <class R>
constexpr std::size_t record_nesting() {
  // Stays 0 when there are only attributes and texts, so such a record counts as one level.
  std::size_t deepest = 0;
  for_each_field<R>([&](auto, const auto& f) {
    using F = std::decay_t<decltype(f)>;
    // An attribute matches neither branch and adds no depth.
    if constexpr (is_element_field<F>::value) {
      using Held = held_record_t<typename F::member_type>;
      // The void test must be an `if constexpr`, because record_nesting<void>() could not be
      // compiled even if it were never called. A record that held itself, directly or through
      // others, would make this computation endless, and the static_assert below would not
      // compile.
      if constexpr (!std::is_void_v<Held>) deepest = std::max(deepest, record_nesting<Held>());
    } else if constexpr (is_list_field<F>::value) {
      using Held = held_record_t<typename F::item_type>;
      if constexpr (!std::is_void_v<Held>) deepest = std::max(deepest, record_nesting<Held>());
    }
  });
  // Adds the record itself. VelmorinGridGeometry gives 1, VelmorinPageDiagnostic around it 2,
  // VelmorinDiagnostics 3 and Chart 4.
  return deepest + 1;
}

// The deepest path in the declarations above has 4 levels, so there is room for 4 more before the
// assertion stops the build. Because it is checked here, a declaration that nests too deep is
// caught by the compiler and not by a file that happens to use it.
inline constexpr std::size_t kMaxRecordNesting = 8;
static_assert(record_nesting<Chart>() <= kMaxRecordNesting, "chart records nest deeper than the readers allow");

}  // namespace velmorin::oxs_detail
