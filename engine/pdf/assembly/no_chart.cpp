#include "engine/pdf/assembly/no_chart.h"

#include <cstdint>

#include "engine/core/utf8.h"

namespace velmorin::pdf {

namespace {

// PDFDocEncoding where it differs from ISO-8859-1: 0x18..0x1F and 0x7F..0xA0
// (0 marks a byte the encoding leaves undefined).
constexpr std::uint32_t kDocLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::uint32_t kDocHigh[34] = {
    0,      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152,
    0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0,      0x20AC};

// Bytes outside the two tables stand for themselves, as in ISO-8859-1, except 0xAD, which is
// undefined here. Byte 0x80 reads kDocHigh[1] and gives U+2022; 0x9F reads entry 32, a 0, and
// gives the replacement character U+FFFD.
std::uint32_t pdf_doc_code_point(std::uint8_t byte) {
  if (byte >= 0x18 && byte <= 0x1F) return kDocLow[byte - 0x18];
  if (byte >= 0x7F && byte <= 0xA0) {
    const std::uint32_t cp = kDocHigh[byte - 0x7F];
    return cp == 0 ? 0xFFFD : cp;
  }
  if (byte == 0xAD) return 0xFFFD;
  return byte;
}

std::string decode_utf16be(std::string_view bytes) {
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto high = static_cast<std::uint8_t>(bytes[i]);
    // An odd last byte is taken as the high half of a unit whose low half is 0, so the loop never
    // reads past the end.
    const auto low = i + 1 < bytes.size() ? static_cast<std::uint8_t>(bytes[i + 1]) : std::uint8_t{0};
    units.push_back(static_cast<std::uint16_t>(high << 8 | low));
  }
  std::string out;
  bool in_escape = false;
  std::string pending;  // text since an opening escape, kept if it never closes
  auto emit = [&](std::uint32_t cp) {
    // An escape toggles between text and language code. Escape, "en", escape, "Hi" gives "Hi": the
    // code collects in pending and is cleared at the closing escape.
    if (cp == 0x1B) {
      if (in_escape) {
        pending.clear();
        in_escape = false;
      } else {
        in_escape = true;
      }
      return;
    }
    append_utf8(in_escape ? pending : out, cp);
  };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint16_t unit = units[i];
    // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, and the extra step of i skips the low half; a surrogate without
    // its partner becomes U+FFFD.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      emit(0x10000 + ((std::uint32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      emit(0xFFFD);
    } else {
      emit(unit);
    }
  }
  if (in_escape) out += pending;  // a lone escape goes alone; the text after it stays
  return out;
}

}  // namespace

Chart no_chart_message(const std::vector<PageScan>& pages) {
  std::uint64_t glyphs = 0, segments = 0, clusters = 0, grids = 0;
  for (const PageScan& page : pages) {
    glyphs += page.glyphs.size();
    segments += page.segments.size();
    clusters += page.cluster_count;
    grids += page.lattice ? 1 : 0;
  }
  std::string message;
  // One lattice on one page is enough for the "reconstruction failed" text; the other text is for
  // scans with no lattice at all.
  if (grids > 0) {
    message = "Chart detected (" + std::to_string(grids) + " grid(s) across " + std::to_string(pages.size()) +
              " page(s), " + std::to_string(glyphs) + " glyph(s), " + std::to_string(clusters) +
              " cluster(s)) but reconstruction failed. The chart may use vector-fill cells without text symbols, "
              "or the grid bounds may not match where the symbols are placed.";
  } else {
    message = "No cross-stitch chart detected in this PDF (" + std::to_string(pages.size()) + " page(s), " +
              std::to_string(glyphs) + " text glyph(s), " + std::to_string(segments) +
              " line segment(s)). This may be a cover page, instruction sheet, supply list, or other non-chart "
              "document.";
  }
  Chart chart;
  chart.properties.oxs_version = "1.0";
  chart.properties.software = "velmorin-pdf";
  chart.properties.software_version = "0.6.0";
  chart.properties.copyright = std::move(message);
  chart.properties.stitchesperinch = 14.0f;
  return chart;
}

std::string without_no_chart_message(std::string note) {
  // These openings repeat the two texts of no_chart_message up to the bracket. Rewording one there
  // without changing it here would let the refusal through as a saved note.
  const bool refusal = note.rfind("No cross-stitch chart detected in this PDF (", 0) == 0 ||
                       note.rfind("Chart detected (", 0) == 0;
  if (!refusal) return note;
  // Neither refusal text contains this separator, so the first match starts the findings. The
  // substring keeps the separator, which then follows the new opening directly.
  const std::size_t findings = note.find(" \u00b7 ");
  return "Auto-extracted from PDF" + (findings == std::string::npos ? std::string() : note.substr(findings));
}

std::string decode_pdf_text_string(std::string_view bytes) {
  // The casts matter: where char is signed, a plain byte would compare as negative and never equal
  // 0xFE.
  if (bytes.size() >= 2 && static_cast<std::uint8_t>(bytes[0]) == 0xFE && static_cast<std::uint8_t>(bytes[1]) == 0xFF) {
    return decode_utf16be(bytes.substr(2));
  }
  // If the bytes after the mark are not valid UTF-8, the whole string, mark included, is decoded
  // as PDFDocEncoding below.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF" && is_utf8(bytes.substr(3))) {
    return std::string(bytes.substr(3));
  }
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) append_utf8(out, pdf_doc_code_point(static_cast<std::uint8_t>(byte)));
  return out;
}

std::optional<std::string> read_info_text(const PdfObject& info, std::string_view key) {
  const PdfObject value = info.get(key);
  // Only a direct string: a reference to one is not followed.
  if (value.kind() != PdfObjectKind::String || value.id()) return std::nullopt;
  const std::optional<std::string> bytes = value.as_string();
  if (!bytes) return std::nullopt;
  return decode_pdf_text_string(*bytes);
}

DocumentInfo read_pdf_info(const PdfDocument& document) {
  DocumentInfo out;
  const PdfObject info = document.trailer().get("Info");
  // The entry must be an indirect reference to a dictionary.
  if (!info.is_dictionary() || !info.id()) return out;
  out.title = read_info_text(info, "Title").value_or("");
  out.author = read_info_text(info, "Author").value_or("");
  out.subject = read_info_text(info, "Subject").value_or("");
  out.creator = read_info_text(info, "Creator").value_or("");
  out.producer = read_info_text(info, "Producer").value_or("");
  return out;
}

void apply_pdf_title_author(Chart& chart, const DocumentInfo& info) {
  if (!info.title.empty()) chart.properties.charttitle = info.title;
  if (!info.author.empty()) chart.properties.author = info.author;
}

}  // namespace velmorin::pdf
