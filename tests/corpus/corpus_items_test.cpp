// The generated corpus: its manifest agrees with its truth charts and files,
// every PDF opens with the page count the manifest gives, was written by the
// producer it names and embeds its symbols as its font axis says, and the
// generator gives the same truths and files on a second run.

#include <gtest/gtest.h>
#include <qpdf/qpdf-c.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "corpus_support.h"
#include "engine/core/oxs.h"
#include "tests/support/scratch_dir.h"
#include "tools/corpus/check.h"

namespace velmorin::corpus {
namespace {

namespace fs = std::filesystem;
using test_support::small_corpus_dir;
using test_support::SmallCorpusEnvironment;

// Binary mode keeps the bytes as they are on disk, which the byte comparisons below rely on. A
// file that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Parses the file anew on each call and throws on empty or malformed text, which fails the calling
// test. Callers keep the result in a local, because a loop over a member of a temporary would
// outlive the document it points into.
nlohmann::json manifest() { return nlohmann::json::parse(read_file(small_corpus_dir() / "manifest.json")); }

// What a PDF's pages hold: font subtypes (a Type0 font as its descendant's
// subtype), image filters, the rotation of each page.
struct PdfFacts {
  // Counted while walking, so it stays 0 for a file qpdf could not read and the page count check
  // then fails.
  std::size_t pages = 0;
  std::string producer;
  // Names keep their leading slash, as in "/Type3"; a font without a subtype adds an empty string.
  std::set<std::string> font_kinds;
  std::map<std::string, std::string> to_unicode;  // BaseFont to its ToUnicode map's text
  std::set<std::string> image_filters;
  // One entry per page in page order, 0 where no rotation is set.
  std::vector<long long> rotations;
};

// qpdf's C interface: its C++ headers do not build with every compiler the
// tree is built with.
class PdfReader {
 public:
  // qpdf_read answers a bit mask of warnings and errors. Testing the error bit alone lets a file
  // that merely gives warnings still be read.
  explicit PdfReader(const fs::path& path) : m_qpdf(qpdf_init()) {
    qpdf_silence_errors(m_qpdf);
    m_ok = (qpdf_read(m_qpdf, path.c_str(), nullptr) & QPDF_ERRORS) == 0;
  }
  ~PdfReader() { qpdf_cleanup(&m_qpdf); }
  // The reader owns its qpdf handle, and a copy would release the same handle twice.
  PdfReader(const PdfReader&) = delete;
  PdfReader& operator=(const PdfReader&) = delete;

  // Meant for one call per reader: m_seen is not cleared, so a second call would pass over the
  // pictures and forms already visited.
  PdfFacts facts() {
    PdfFacts facts;
    if (!m_ok) return facts;
    // A missing key gives a null object, so a file without /Info or /Producer falls through to the
    // string test below and leaves the producer empty.
    const qpdf_oh info = qpdf_oh_get_key(m_qpdf, qpdf_get_trailer(m_qpdf), "/Info");
    const qpdf_oh producer = qpdf_oh_get_key(m_qpdf, info, "/Producer");
    if (qpdf_oh_is_string(m_qpdf, producer)) facts.producer = qpdf_oh_get_utf8_value(m_qpdf, producer);
    const int pages = qpdf_get_num_pages(m_qpdf);
    for (int n = 0; n < pages; ++n) {
      const qpdf_oh page = qpdf_get_page_n(m_qpdf, static_cast<std::size_t>(n));
      ++facts.pages;
      // PDF lets a page take /Rotate and /Resources from a node above it in the page tree, so
      // reading the page's own dictionary would miss shared values.
      const qpdf_oh rotate = inherited(page, "/Rotate");
      facts.rotations.push_back(qpdf_oh_is_integer(m_qpdf, rotate) ? qpdf_oh_get_int_value_as_int(m_qpdf, rotate) : 0);
      walk_resources(inherited(page, "/Resources"), facts);
    }
    return facts;
  }

 private:
  // A page attribute, looked up the page tree upwards.
  qpdf_oh inherited(qpdf_oh node, const char* key) {
    // The root has no /Parent, so the lookup there gives null and ends the climb. The limit of 32
    // levels ends it as well when damaged parent links form a circle.
    for (int depth = 0; depth < 32 && qpdf_oh_is_dictionary(m_qpdf, node); ++depth) {
      // The nearest node wins: a page's own value hides that of its ancestors.
      if (qpdf_oh_has_key(m_qpdf, node, key)) return qpdf_oh_get_key(m_qpdf, node, key);
      node = qpdf_oh_get_key(m_qpdf, node, "/Parent");
    }
    return qpdf_oh_new_null(m_qpdf);
  }

  // Copies the keys out before the caller uses them. qpdf keeps a single key iterator per handle,
  // and walk_resources calls itself while going through a dictionary, which would disturb an
  // iteration still under way.
  std::vector<std::string> keys(qpdf_oh dict) {
    std::vector<std::string> out;
    qpdf_oh_begin_dict_key_iter(m_qpdf, dict);
    while (qpdf_oh_dict_more_keys(m_qpdf)) out.emplace_back(qpdf_oh_dict_next_key(m_qpdf));
    return out;
  }

  std::string name(qpdf_oh oh) { return qpdf_oh_is_name(m_qpdf, oh) ? qpdf_oh_get_name(m_qpdf, oh) : ""; }

  // Font subtypes (a Type0 font as its descendant's subtype) and image
  // filters of a resource dictionary, through forms, patterns and Type 3
  // glyph resources.
  void walk_resources(qpdf_oh resources, PdfFacts& facts) {
    // This also ends the recursion: fonts, forms and patterns without resources of their own pass
    // a null object here.
    if (!qpdf_oh_is_dictionary(m_qpdf, resources)) return;
    const qpdf_oh fonts = qpdf_oh_get_key(m_qpdf, resources, "/Font");
    if (qpdf_oh_is_dictionary(m_qpdf, fonts)) {
      for (const std::string& key : keys(fonts)) {
        const qpdf_oh font = qpdf_oh_get_key(m_qpdf, fonts, key.c_str());
        std::string subtype = name(qpdf_oh_get_key(m_qpdf, font, "/Subtype"));
        // Type0 is just the composite wrapper. The descendant tells how the glyphs are embedded,
        // so a Type0 font over a CIDFontType2 is recorded as "/CIDFontType2".
        if (subtype == "/Type0") {
          const qpdf_oh descendants = qpdf_oh_get_key(m_qpdf, font, "/DescendantFonts");
          if (qpdf_oh_get_array_n_items(m_qpdf, descendants) > 0) {
            subtype = name(qpdf_oh_get_key(m_qpdf, qpdf_oh_get_array_item(m_qpdf, descendants, 0), "/Subtype"));
          }
        }
        facts.font_kinds.insert(subtype);
        const qpdf_oh to_unicode = qpdf_oh_get_key(m_qpdf, font, "/ToUnicode");
        if (qpdf_oh_is_stream(m_qpdf, to_unicode)) {
          unsigned char* data = nullptr;
          std::size_t size = 0;
          QPDF_BOOL filtered = QPDF_FALSE;
          // The generalized level undoes general-purpose compression such as Flate, so the map can
          // be searched as text.
          if ((qpdf_oh_get_stream_data(m_qpdf, to_unicode, qpdf_dl_generalized, &filtered, &data, &size) &
               QPDF_ERRORS) == 0 && data != nullptr) {
            // Keyed by the full font name, including any subset prefix. Of two fonts with the same
            // name, the one visited later replaces the earlier.
            facts.to_unicode[name(qpdf_oh_get_key(m_qpdf, font, "/BaseFont"))] =
                std::string(reinterpret_cast<const char*>(data), size);
          }
          // qpdf allocates the buffer with malloc and leaves it to the caller. Freeing outside the
          // success branch covers failure too, as free accepts null.
          std::free(data);
        }
        // A Type 3 font draws its glyphs with content streams and may carry resources for them, so
        // fonts and pictures can be nested inside it.
        walk_resources(qpdf_oh_get_key(m_qpdf, font, "/Resources"), facts);
      }
    }
    for (const char* holder : {"/XObject", "/Pattern"}) {
      const qpdf_oh objects = qpdf_oh_get_key(m_qpdf, resources, holder);
      if (!qpdf_oh_is_dictionary(m_qpdf, objects)) continue;
      for (const std::string& key : keys(objects)) {
        const qpdf_oh object = qpdf_oh_get_key(m_qpdf, objects, key.c_str());
        // Images, forms and tiling patterns are streams; a shading pattern may be a plain
        // dictionary, which has no resources to walk.
        if (!qpdf_oh_is_stream(m_qpdf, object)) continue;
        // Pages often share forms and pictures, and forms can refer to one another. Visiting an
        // object number once per reader avoids repeated work and stops such circles.
        if (!m_seen.insert(qpdf_oh_get_object_id(m_qpdf, object)).second) continue;
        const qpdf_oh dict = qpdf_oh_get_dict(m_qpdf, object);
        if (name(qpdf_oh_get_key(m_qpdf, dict, "/Subtype")) == "/Image") {
          const qpdf_oh filter = qpdf_oh_get_key(m_qpdf, dict, "/Filter");
          if (qpdf_oh_is_name(m_qpdf, filter)) facts.image_filters.insert(name(filter));
          // /Filter may be a name or an array, and a name counts as zero items here. Of an array
          // the first entry is recorded, the one applied first in decoding: [/FlateDecode
          // /DCTDecode] adds "/FlateDecode".
          if (qpdf_oh_get_array_n_items(m_qpdf, filter) > 0) {
            facts.image_filters.insert(name(qpdf_oh_get_array_item(m_qpdf, filter, 0)));
          }
        } else {
          walk_resources(qpdf_oh_get_key(m_qpdf, dict, "/Resources"), facts);
        }
      }
    }
  }

  qpdf_data m_qpdf;
  bool m_ok = false;
  // Object numbers of the XObject and pattern streams already visited, shared by all pages of the
  // document.
  std::set<int> m_seen;
};

// The temporary reader is gone once this returns; the facts hold their own copies of the strings
// and need no open document.
PdfFacts pdf_facts(const fs::path& path) { return PdfReader(path).facts(); }

class GeneratedCorpusTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. The status is -1 until the global
  // environment has run, so a program that does not register it fails here too.
  void SetUp() override {
    ASSERT_EQ(SmallCorpusEnvironment::status, 0)
        << "the generator failed; see " << small_corpus_dir().string() << ".log";
  }
};

TEST_F(GeneratedCorpusTest, ManifestListsEveryItemWithItsFileAndTruth) {
  const nlohmann::json m = manifest();
  std::set<std::string> ids;
  for (const auto& item : m.at("items")) {
    ids.insert(item.at("id").get<std::string>());
    EXPECT_TRUE(fs::is_regular_file(small_corpus_dir() / item.at("file").get<std::string>())) << item.at("id");
    EXPECT_TRUE(fs::is_regular_file(small_corpus_dir() / item.at("truth").get<std::string>())) << item.at("id");
    EXPECT_FALSE(item.at("producer").get<std::string>().empty());
    EXPECT_FALSE(item.at("axes").empty());
  }
  // Checks one direction: the requested items must be present, while further items are allowed.
  for (const std::string& id : test_support::small_item_ids()) EXPECT_TRUE(ids.count(id)) << id << " missing";

  // The checker's own manifest reader must give as many items as the raw JSON holds, so an entry
  // it drops silently shows up here.
  auto items = read_manifest(small_corpus_dir().string());
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(items->size(), m.at("items").size());
}

TEST_F(GeneratedCorpusTest, TruthChartsReadBackAsTheManifestDescribesThem) {
  const nlohmann::json m = manifest();
  // Without this an empty list would pass the loop below with nothing checked.
  ASSERT_FALSE(m.at("truths").empty());
  for (const auto& [name, truth] : m.at("truths").items()) {
    auto chart = parse_oxs(read_file(small_corpus_dir() / truth.at("file").get<std::string>()));
    ASSERT_TRUE(chart) << name << ": " << chart.error().to_string();
    EXPECT_EQ(chart->properties.chartwidth, truth.at("cols").get<std::uint32_t>()) << name;
    EXPECT_EQ(chart->properties.chartheight, truth.at("rows").get<std::uint32_t>()) << name;
    std::set<std::string> codes;
    for (const PaletteItem& item : chart->palette.palette_item) {
      // Palette entry 0 takes no part in the comparison with the manifest's codes.
      if (item.index != 0) codes.insert(item.number);
    }
    const auto listed = truth.at("codes").get<std::vector<std::string>>();
    // Compared as sets, so neither the order of the codes nor repeats matter.
    EXPECT_EQ(codes, std::set<std::string>(listed.begin(), listed.end())) << name;
    EXPECT_EQ(chart->fullstitches.stitch.size(), truth.at("full_stitches").get<std::size_t>()) << name;
  }
}

TEST_F(GeneratedCorpusTest, PdfsOpenWithTheirPageCountFromTheNamedProducer) {
  // Text to look for in the PDF's /Producer. A producer without an entry makes at() throw and the
  // test fail, so a new one needs a mark here.
  const std::map<std::string, std::string> producer_mark = {
      {"cairo", "cairo"}, {"qt", "Qt"}, {"reportlab", "ReportLab"}, {"ghostscript", "Ghostscript"}};
  int checked = 0;
  const nlohmann::json m = manifest();
  for (const auto& item : m.at("items")) {
    const std::string kind = item.at("kind");
    if (kind != "vector-pdf" && kind != "picture-pdf") continue;
    const std::string id = item.at("id");
    const PdfFacts facts = pdf_facts(small_corpus_dir() / item.at("file").get<std::string>());
    EXPECT_EQ(facts.pages, item.at("pages").get<std::size_t>()) << id;
    EXPECT_EQ(item.at("page_roles").size(), facts.pages) << id;
    const std::string mark = producer_mark.at(item.at("producer").get<std::string>());
    // Searched as a part of the string, since producers commonly add their version or other text.
    EXPECT_NE(facts.producer.find(mark), std::string::npos) << id << " producer " << facts.producer;
    ++checked;
  }
  // Guards against a filter that matches too little and lets the test pass almost unused.
  EXPECT_GE(checked, 7);
}

TEST_F(GeneratedCorpusTest, SymbolFontsAreEmbeddedAsTheFontAxisSays) {
  // The font kind each embedding axis must put into the document.
  const std::map<std::string, std::string> kind_of_axis = {
      {"type3", "/Type3"}, {"cid", "/CIDFontType2"}, {"truetype", "/TrueType"}, {"one-codepoint", "/CIDFontType2"}};
  std::set<std::string> axes_seen;
  const nlohmann::json m = manifest();
  for (const auto& item : m.at("items")) {
    // A chart of coloured cells draws no symbols.
    if (item.at("kind") != "vector-pdf" || item.at("axes").value("cells", "") == "colour") continue;
    axes_seen.insert(item.at("axes").at("font").get<std::string>());
    const std::string id = item.at("id");
    const PdfFacts facts = pdf_facts(small_corpus_dir() / item.at("file").get<std::string>());
    const std::string axis = item.at("axes").at("font");
    // Asks for presence alone; other font kinds, such as a text font's, may stand beside it.
    EXPECT_TRUE(facts.font_kinds.count(kind_of_axis.at(axis))) << id << " has no " << kind_of_axis.at(axis) << " font";
  }
  // An axis value outside the map has already thrown in at(), so equal sizes mean that all four
  // values occurred in the corpus.
  EXPECT_EQ(axes_seen.size(), kind_of_axis.size());
}

// A symbol font of the one-code-point axis maps every code to "#", and the
// text font still maps its codes to their own characters.
TEST_F(GeneratedCorpusTest, OneCodePointSymbolFontsNameEverySymbolWithOneCharacter) {
  int checked = 0;
  const nlohmann::json m = manifest();
  for (const auto& item : m.at("items")) {
    if (item.at("axes").value("font", "") != "one-codepoint") continue;
    const std::string id = item.at("id");
    const PdfFacts facts = pdf_facts(small_corpus_dir() / item.at("file").get<std::string>());
    bool symbol_font = false;
    for (const auto& [font, cmap] : facts.to_unicode) {
      std::set<std::string> destinations;
      // A map may hold several bfchar blocks, so the search resumes after each start. Entries
      // written as bfrange are not collected.
      for (std::size_t at = cmap.find("beginbfchar"); at != std::string::npos; at = cmap.find("beginbfchar", at + 1)) {
        const std::size_t end = cmap.find("endbfchar", at);
        // Reads pairs of source code and destination. In "<01> <0023> <02> <0023>", open stands at
        // <01>, next at the first <0023>, which is stored with its brackets. Moving open to that
        // closing bracket makes the next step land on <02> instead of taking the destination for a
        // source.
        for (std::size_t open = cmap.find('<', at); open < end; open = cmap.find('<', open + 1)) {
          const std::size_t close = cmap.find('>', open);
          const std::size_t next = cmap.find('<', close);
          // A destination found past the block's end belongs to something else, so the pair is
          // incomplete and the block is done.
          if (next >= end) break;
          destinations.insert(cmap.substr(next, cmap.find('>', next) - next + 1));
          open = cmap.find('>', next);
        }
      }
      if (font.find("DejaVuSansCondensed") != std::string::npos) {
        symbol_font = true;
        // U+0023 is "#". The set must hold exactly this value, so a second destination fails and
        // so does a font with no bfchar entries.
        EXPECT_EQ(destinations, (std::set<std::string>{"<0023>"})) << id << " " << font;
      }
    }
    // Needed because a document without a matching font would skip the comparison above
    // altogether.
    EXPECT_TRUE(symbol_font) << id << " has no symbol font of its own";
    ++checked;
  }
  EXPECT_GE(checked, 1);
}

TEST_F(GeneratedCorpusTest, TurnedPagesCarryRotateAndPicturePagesCarryTheirEncoding) {
  int turned = 0, pictures = 0;
  const nlohmann::json m = manifest();
  for (const auto& item : m.at("items")) {
    const std::string id = item.at("id");
    const auto& axes = item.at("axes");
    if (axes.value("orientation", "") == "rotate90") {
      const PdfFacts facts = pdf_facts(small_corpus_dir() / item.at("file").get<std::string>());
      for (long long r : facts.rotations) EXPECT_EQ(r, 90) << id;
      ++turned;
    }
    if (item.at("kind") == "picture-pdf") {
      const PdfFacts facts = pdf_facts(small_corpus_dir() / item.at("file").get<std::string>());
      // JPEG data is stored in a PDF as DCTDecode; the other image axis values are expected to be
      // Flate-compressed.
      const std::string filter = axes.at("image") == "jpeg" ? "/DCTDecode" : "/FlateDecode";
      EXPECT_TRUE(facts.image_filters.count(filter)) << id << " has no " << filter << " picture";
      ++pictures;
    }
  }
  EXPECT_GE(turned, 1);
  EXPECT_GE(pictures, 1);
}

TEST_F(GeneratedCorpusTest, ChartPicturesAreEncodedAsTheirFormatSays) {
  int checked = 0;
  const nlohmann::json m = manifest();
  for (const auto& item : m.at("items")) {
    const std::string kind = item.at("kind");
    if (kind != "image" && kind != "photo") continue;
    const std::string bytes = read_file(small_corpus_dir() / item.at("file").get<std::string>());
    // Fatal, so the signature checks below do not run on an empty or truncated file.
    ASSERT_GT(bytes.size(), 1000u) << item.at("id");
    // A PNG starts with the byte 0x89 followed by the letters PNG, hence offset 1. A JPEG starts
    // with FF D8.
    if (item.at("axes").at("format") == "png") EXPECT_EQ(bytes.substr(1, 3), "PNG") << item.at("id");
    else EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8") << item.at("id");
    ++checked;
  }
  // An exact count: adding or removing a picture or photo in the small corpus means changing this
  // number.
  EXPECT_EQ(checked, 5);
}

// Same seeds, same corpus: the truths and every file of a deterministic
// producer come out byte for byte the same. (Qt stamps its files with the
// time of writing, so its PDFs are left out.)
TEST_F(GeneratedCorpusTest, SecondRunGivesTheSameTruthsAndFiles) {
  const velmorin::test_support::ScratchDir scratch;
  // A subfolder, because the generator's log is written beside its output folder and so also lands
  // in the scratch directory.
  const fs::path again = scratch.path() / "corpus";
  // These ids must also belong to the small corpus, since its files are what the second run is
  // compared with.
  const std::vector<std::string> ids = {"cairo-v01", "reportlab-v01", "ghostscript-v01", "cairo-v09", "i01-cairo-v02",
                                        "w04-t16"};
  ASSERT_EQ(test_support::generate_corpus(again, ids), 0) << read_file(again.string() + ".log");
  int compared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(again)) {
    if (!entry.is_regular_file() || entry.path().filename() == "manifest.json") continue;
    const fs::path relative = fs::relative(entry.path(), again);
    // The walk follows the new run, so files found only in the small corpus are not looked for. A
    // file missing there reads as empty and therefore differs from one with content.
    EXPECT_EQ(read_file(entry.path()), read_file(small_corpus_dir() / relative)) << relative << " differs";
    ++compared;
  }
  EXPECT_GE(compared, 9);
  std::error_code ec;
  // The error code overload keeps a failed clean-up from throwing and failing the test.
  fs::remove_all(again.parent_path(), ec);
}

}  // namespace
}  // namespace velmorin::corpus

// GoogleTest takes ownership of the environment and runs its SetUp inside RUN_ALL_TESTS, before
// the first test, so the corpus exists by then. Registration must therefore come before that call.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new velmorin::corpus::test_support::SmallCorpusEnvironment);
  return RUN_ALL_TESTS();
}
