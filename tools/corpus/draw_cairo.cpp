// Draws a page plan of the import corpus (see layout.py) as a PDF through
// cairo's PDF surface, the way programs that print with cairo make their
// pattern PDFs. Symbols are DejaVu Sans (cairo embeds it as a CID-keyed
// TrueType subset) or, with embedding "type3", the corpus's own shape glyphs
// through a cairo user font, which cairo writes as a Type 3 font.
//
//   corpus_draw_cairo plan.json out.pdf

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/corpus/plan_text.h"

namespace {

using nlohmann::json;
using velmorin::corpus::Colour;
using velmorin::corpus::parse_colour;

// The user font's glyphs: polygons in a unit em box, y upwards.
struct ShapeFont {
  // Nested as glyph, polygon, point. The map's values are indices into the outer vector, where
  // index 0 is an empty glyph for code points without a shape.
  std::vector<std::vector<std::vector<std::pair<double, double>>>> glyphs;
  std::map<unsigned long, unsigned long> glyph_of_codepoint;
};

// cairo tells user data apart by the key's address, so setting and getting must use this same
// object; its content does not matter.
cairo_user_data_key_t kShapeKey;

// cairo calls this to turn a code point into a glyph index. The shapes are reached through the
// face's user data, because the callback has no argument of its own for them.
cairo_status_t shape_to_glyph(cairo_scaled_font_t* scaled, unsigned long unicode, unsigned long* glyph) {
  auto* font = static_cast<ShapeFont*>(cairo_font_face_get_user_data(cairo_scaled_font_get_font_face(scaled), &kShapeKey));
  auto found = font->glyph_of_codepoint.find(unicode);
  *glyph = found == font->glyph_of_codepoint.end() ? 0 : found->second;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t shape_render(cairo_scaled_font_t* scaled, unsigned long glyph, cairo_t* cr,
                            cairo_text_extents_t* extents) {
  auto* font = static_cast<ShapeFont*>(cairo_font_face_get_user_data(cairo_scaled_font_get_font_face(scaled), &kShapeKey));
  // The advance is set before the range check, so a glyph without a shape still takes up its
  // space. One em per glyph means that at font size 12 the pen moves 12 units.
  extents->x_advance = 1.0;
  if (glyph >= font->glyphs.size()) return CAIRO_STATUS_SUCCESS;
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  for (const auto& polygon : font->glyphs[glyph]) {
    for (std::size_t i = 0; i < polygon.size(); ++i) {
      // Font space has y downwards from the baseline.
      const double x = polygon[i].first, y = -polygon[i].second;
      if (i == 0) cairo_move_to(cr, x, y);
      else cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
  }
  // The polygons are filled together as one path, so the winding rule works across them: overlaps
  // in the same direction merge, and an inner polygon running the other way cuts a hole.
  cairo_fill(cr);
  return CAIRO_STATUS_SUCCESS;
}

// The metrics describe the same unit box the shapes are drawn in, standing on the baseline with
// nothing below it.
cairo_status_t shape_init(cairo_scaled_font_t*, cairo_t*, cairo_font_extents_t* extents) {
  extents->ascent = 1.0;
  extents->descent = 0.0;
  extents->height = 1.0;
  extents->max_x_advance = 1.0;
  return CAIRO_STATUS_SUCCESS;
}

// Holds one cairo face for each role that the plan's text operations name. It owns a reference to
// each and releases them in its destructor, so it is passed by reference; a copy would release the
// same faces twice.
class Fonts {
 public:
  explicit Fonts(const json& plan) {
    if (FT_Init_FreeType(&m_library) != 0) throw std::runtime_error("FreeType init failed");
    const json& fonts = plan.at("fonts");
    // All three files are loaded even when the shapes replace the symbol face afterwards, so "sym"
    // must name a loadable font in either case.
    for (const char* role : {"sym", "body", "bold"}) m_faces[role] = load(fonts.at(role).get<std::string>());
    if (fonts.value("embedding", "") == "type3" && plan.contains("shapes")) {
      auto* shapes = new ShapeFont;
      for (const auto& [symbol, polygons] : plan.at("shapes").items()) {
        const unsigned long codepoint = velmorin::corpus::first_codepoint(symbol);
        if (shapes->glyphs.empty()) shapes->glyphs.emplace_back();  // glyph 0: nothing
        // The size before the push is the index this glyph is about to get: with the empty glyph
        // at 0, the first symbol gets 1 and the second 2.
        shapes->glyph_of_codepoint[codepoint] = shapes->glyphs.size();
        std::vector<std::vector<std::pair<double, double>>> glyph;
        for (const auto& polygon : polygons) {
          std::vector<std::pair<double, double>> points;
          for (const auto& point : polygon) points.emplace_back(point.at(0).get<double>(), point.at(1).get<double>());
          glyph.push_back(std::move(points));
        }
        shapes->glyphs.push_back(std::move(glyph));
      }
      cairo_font_face_t* face = cairo_user_font_face_create();
      // From here the face owns the shapes and deletes them when its last reference goes. The
      // callbacks fetch them through this key, so they must be attached before any text is drawn.
      cairo_font_face_set_user_data(face, &kShapeKey, shapes, [](void* p) { delete static_cast<ShapeFont*>(p); });
      cairo_user_font_face_set_init_func(face, shape_init);
      cairo_user_font_face_set_render_glyph_func(face, shape_render);
      cairo_user_font_face_set_unicode_to_glyph_func(face, shape_to_glyph);
      // The font loaded for this role is released before its slot is overwritten, or its reference
      // would be lost.
      cairo_font_face_destroy(m_faces["sym"]);
      m_faces["sym"] = face;
    }
  }
  ~Fonts() {
    for (auto& [role, face] : m_faces) cairo_font_face_destroy(face);
    // The faces hold their FT_Face until the surfaces are finished; the
    // library outlives them on purpose (the process ends right after).
  }
  cairo_font_face_t* face(const std::string& role) const { return m_faces.at(role); }

 private:
  cairo_font_face_t* load(const std::string& path) {
    FT_Face ft = nullptr;
    if (FT_New_Face(m_library, path.c_str(), 0, &ft) != 0) throw std::runtime_error("cannot load font " + path);
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    static cairo_user_data_key_t key;
    // cairo does not take over the FT_Face it is given, and it must stay open while the cairo face
    // is in use. Tying FT_Done_Face to the cairo face's end ensures that order.
    cairo_font_face_set_user_data(face, &key, ft, [](void* p) { FT_Done_Face(static_cast<FT_Face>(p)); });
    return face;
  }

  FT_Library m_library = nullptr;
  std::map<std::string, cairo_font_face_t*> m_faces;
};

void set_colour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// A picture for an image operation; a JPEG keeps its own bytes in the PDF.
cairo_surface_t* load_picture(const std::string& file, const std::string& encoding) {
  std::string png = file;
  // cairo's loader here reads PNG only, so a JPEG needs a PNG of the same name beside it: for
  // "a.jpg" the pixels come from "a.png".
  if (encoding == "jpeg") png = file.substr(0, file.rfind('.')) + ".png";
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  // On failure cairo returns a surface in an error state and not null, so the status has to be
  // asked for.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot read " + png);
  if (encoding == "jpeg") {
    std::ifstream in(file, std::ios::binary);
    // The bytes live on the heap because the surface refers to them after this function returns;
    // the callback deletes them when the surface lets go.
    auto* bytes = new std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, bytes->data(), bytes->size(),
                                [](void* p) { delete static_cast<std::vector<unsigned char>*>(p); }, bytes);
  }
  return surface;
}

// An operation is a JSON array with its kind first and its operands by position, in an order that
// differs per kind. Reading with at makes a short array throw instead of drawing something wrong.
void draw_op(cairo_t* cr, const Fonts& fonts, const json& op) {
  const std::string kind = op.at(0).get<std::string>();
  if (kind == "rect") {
    set_colour(cr, parse_colour(op.at(5).get<std::string>()));
    cairo_rectangle(cr, op.at(1).get<double>(), op.at(2).get<double>(), op.at(3).get<double>(), op.at(4).get<double>());
    cairo_fill(cr);
  } else if (kind == "line") {
    set_colour(cr, parse_colour(op.at(6).get<std::string>()));
    cairo_set_line_width(cr, op.at(5).get<double>());
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, op.at(1).get<double>(), op.at(2).get<double>());
    cairo_line_to(cr, op.at(3).get<double>(), op.at(4).get<double>());
    cairo_stroke(cr);
  } else if (kind == "text") {
    const std::string text = op.at(7).get<std::string>();
    cairo_set_font_face(cr, fonts.face(op.at(4).get<std::string>()));
    cairo_set_font_size(cr, op.at(3).get<double>());
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    // The plan's x is the left edge, the centre or the right edge, depending on the alignment. At
    // x 100 with an advance of 30, the text starts at 100, 85 or 70. The font and size must be set
    // before measuring.
    double x = op.at(1).get<double>();
    const std::string align = op.at(5).get<std::string>();
    if (align == "c") x -= extents.x_advance / 2;
    else if (align == "r") x -= extents.x_advance;
    set_colour(cr, parse_colour(op.at(6).get<std::string>()));
    cairo_move_to(cr, x, op.at(2).get<double>());
    cairo_show_text(cr, text.c_str());
    // cairo_show_text leaves a current point behind the text; clearing it keeps it out of the next
    // path.
    cairo_new_path(cr);
  } else if (kind == "disc") {
    // Without a new sub-path, cairo_arc would draw a line from a current point to the start of the
    // circle.
    cairo_new_sub_path(cr);
    cairo_arc(cr, op.at(1).get<double>(), op.at(2).get<double>(), op.at(3).get<double>(), 0, 2 * M_PI);
    set_colour(cr, parse_colour(op.at(4).get<std::string>()));
    const std::string outline = op.at(5).get<std::string>();
    if (outline.empty()) {
      cairo_fill(cr);
    } else {
      // The plain fill would clear the path, and the outline still needs it. The stroke is centred
      // on the edge, so 0.2 of its width lies outside the radius.
      cairo_fill_preserve(cr);
      set_colour(cr, parse_colour(outline));
      cairo_set_line_width(cr, 0.4);
      cairo_stroke(cr);
    }
  } else if (kind == "image") {
    cairo_surface_t* picture = load_picture(op.at(5).get<std::string>(), op.at(6).get<std::string>());
    const double w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    cairo_save(cr);
    cairo_translate(cr, op.at(1).get<double>(), op.at(2).get<double>());
    // Drawing happens in pixels scaled to the wanted size: 200 pixels across 50 units gives 0.25.
    // The translation comes first so that the position itself is not scaled.
    cairo_scale(cr, op.at(3).get<double>() / w, op.at(4).get<double>() / h);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // This gives up only the reference from load_picture; cairo keeps its own for as long as the
    // PDF needs the picture.
    cairo_surface_destroy(picture);
  } else {
    throw std::runtime_error("unknown plan operation " + kind);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: corpus_draw_cairo plan.json out.pdf\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    const json plan = json::parse(in);
    const Fonts fonts(plan);
    const json& pages = plan.at("pages");
    // The size given here is provisional, as the loop sets each page's own size before drawing on
    // it.
    cairo_surface_t* surface = cairo_pdf_surface_create(argv[2], 595, 842);
    // A fixed date keeps the file the same from run to run.
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2026-01-01T00:00:00Z");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "velmorin corpus (cairo)");
    cairo_t* cr = nullptr;
    for (const json& page : pages) {
      const double w = page.at("w").get<double>(), h = page.at("h").get<double>();
      const bool turned = page.value("rotate", 0) == 90;
      // A page shown turned by 90 degrees is drawn on an upright sheet: the
      // /Rotate entry is set afterwards.
      cairo_pdf_surface_set_size(surface, turned ? h : w, turned ? w : h);
      if (cr == nullptr) cr = cairo_create(surface);
      cairo_save(cr);
      if (turned) {
        // A plan point (x, y) lands at (y, w - x). With w 842 and h 595 the plan's origin goes to
        // (0, 842), the sheet's lower left, and its far corner to (595, 0), the upper right. The
        // save and restore around this keep the turn from reaching the next page.
        cairo_translate(cr, 0, w);
        cairo_rotate(cr, -M_PI / 2);
      }
      for (const json& op : page.at("ops")) draw_op(cr, fonts, op);
      cairo_restore(cr);
      cairo_show_page(cr);
    }
    if (cr != nullptr) cairo_destroy(cr);
    // Finishing writes out the rest of the PDF, so the status is read after it to include write
    // errors, and before the surface is destroyed. The fonts live until the end of this block and
    // so outlast the drawing.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
      std::cerr << "corpus_draw_cairo: " << cairo_status_to_string(status) << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "corpus_draw_cairo: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
