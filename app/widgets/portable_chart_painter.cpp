/*
 * Turns one chart into painter calls, from the cloth up to the drag preview, in a single pass that
 * leaves the chart untouched. A reader made for that frame looks up attributes and keeps each
 * thread's colour and symbol, so a mark costs no repeated palette lookup. Full stitches become
 * pixels of a small image with one pixel per visible cell, scaled onto the canvas in one call;
 * other kinds of mark are drawn as shapes. Symbols are gathered while marks are visited and drawn
 * afterwards, so no mark covers them. The preview widget scales the canvas to fit and runs the
 * same drawing with the default settings.
 */
#include "app/widgets/portable_chart_painter.h"

#include "app/portable/portable_chart_data.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QLineF>
#include <QList>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace velmorin::app {
namespace {

// Stands in for the thread colour of completed stitches in the "gray" style; its luminance is
// about 0.51, so symbols on it come out black.
const QColor kCompletedGrey(0xBD, 0xBD, 0xBD);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kParked(0xFF, 0x57, 0x22);
const QColor kHighlight(0xFF, 0xC1, 0x07);
// A symbol smaller than this on the device cannot be read: it is left out,
// which keeps a zoomed-out frame of a large chart from laying out thousands
// of unreadable glyphs.
constexpr double kSmallestSymbolPixels = 4.0;
// Opacities 0.13 (another thread than the one worked on) and 0.25 (a faded
// completed stitch) as alpha values.
constexpr int kFilteredAlpha = 33;
// 0.25 * 255 is 63.75, rounded to 64; in the same way 0.13 * 255 gives 33. Shapes take the
// fractions themselves in lookOf, so a change to one form must be made in the other too.
constexpr int kFadedAlpha = 64;

// Relative luminance of a colour (the sRGB formula of WCAG), alpha ignored.
double luminance(const QColor& colour) { return portableLuminance(colour.rgb() & 0xFFFFFFu); }

// Replaces the alpha the colour had, it does not multiply it.
QColor withOpacity(QColor colour, double opacity) {
  colour.setAlphaF(float(opacity));
  return colour;
}

// What one frame reads of the chart: attribute names, and each thread's
// colour and symbol once.
class FrameReader {
 public:
  // Holds references only, so the chart must outlive the reader. Cached threads are not refreshed,
  // which is why paint() makes a new reader for each frame.
  explicit FrameReader(const PortableChart& chart) : m_chart(chart), m_doc(chart.document()) {}

  struct Thread {
    QColor colour;
    QRgb rgb = 0;  // the colour, opaque
    QString symbol;
    bool blackSymbol = true;  // a symbol on this colour is black (else white)
  };
  // Reads a thread on first use and returns the cached one after that. A reference into the table
  // stays good for the reader's life, as the table is sized once; one from the map may be lost
  // when a later call inserts, so use it before asking for another thread.
  const Thread& thread(int index) {
    // Palette indices are small: a table, with a map for the rare large one.
    if (index >= 0 && index < kTableSize) {
      if (m_table.empty()) m_table.resize(kTableSize);
      std::optional<Thread>& slot = m_table[std::size_t(index)];
      if (!slot) slot = read(index);
      return *slot;
    }
    // Negative indices come here as well as those from 1024 up.
    auto found = m_threads.find(index);
    if (found == m_threads.end()) found = m_threads.insert(index, read(index));
    return *found;
  }
  // Gives nothing both when the document does not know the name at all and when this element lacks
  // the attribute.
  std::optional<std::string_view> attribute(XmlNode element, std::string_view name) const {
    const std::optional<XmlName> interned = m_doc.findName(name);
    if (!interned) return std::nullopt;
    return m_doc.attribute(element, *interned);
  }
  // `missing` is returned for an absent attribute and also for text that is not a whole number.
  int whole(XmlNode element, std::string_view name, int missing) const {
    const auto text = attribute(element, name);
    if (!text) return missing;
    return detail::parseWhole(*text).value_or(missing);
  }
  const XmlDocument& doc() const { return m_doc; }

 private:
  const PortableChart& m_chart;
  static constexpr int kTableSize = 1024;
  Thread read(int index) const {
    Thread thread{portableThreadColor(m_chart, index), 0, QString(), true};
    thread.rgb = thread.colour.rgba();
    // White, with luminance 1, gets a black symbol and black, with luminance 0, a white one; 0.4
    // is where the choice turns.
    thread.blackSymbol = luminance(thread.colour) > 0.4;
    // An index without a palette item keeps an empty symbol, and drawMark adds no glyph for an
    // empty one.
    const XmlNode item = m_chart.paletteItem(index);
    if (item != kNoXmlNode) {
      if (const auto symbol = attribute(item, "symbol")) thread.symbol = detail::toQString(*symbol);
    }
    return thread;
  }

  const XmlDocument& m_doc;
  std::vector<std::optional<Thread>> m_table;
  QHash<int, Thread> m_threads;
};

bool completedMark(const PortableMark& mark) { return mark.marked(); }

// The corner of a quarter stitch's line: from `velmorin_corner`, else its direction.
QPointF quarterEnd(const FrameReader& reader, const PortableMark& mark, double d) {
  // Corners count clockwise from the top left, 1 to 4, the numbering `direction` uses too; 0 means
  // that no known name was found.
  int corner = 0;
  if (const auto named = reader.attribute(mark.element(), "velmorin_corner")) {
    static constexpr std::string_view kCorners[] = {"top-left", "top-right", "bottom-right", "bottom-left"};
    for (int i = 0; i < 4; ++i) {
      if (*named == kCorners[i]) corner = i + 1;
    }
  }
  if (corner == 0) corner = reader.whole(mark.element(), "direction", 1);
  // The mark's position is the middle of the stitch, so the end lies half a cell away on both
  // axes. For a mark at (4, 5) with d = 24, corner 3 gives (108, 132). A number outside 1 to 4
  // ends at the top left.
  const double h = (corner == 2 || corner == 3) ? 0.5 : -0.5;
  const double v = (corner == 3 || corner == 4) ? 0.5 : -0.5;
  return {(mark.x() + h) * d, (mark.y() + v) * d};
}

void line(QPainter& painter, QPointF from, QPointF to, const QColor& colour, double width) {
  // Flat caps end the stroke exactly at its two points, so a diagonal is not lengthened by its own
  // width.
  painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
  painter.setBrush(Qt::NoBrush);
  painter.drawLine(from, to);
}

void fillPolygon(QPainter& painter, const QPolygonF& polygon, const QColor& colour) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPolygon(polygon);
}

// Source-over of a premultiplied colour onto one pixel.
void blendPixel(QRgb& pixel, QRgb source) {
  // An opaque source, or a pixel nothing was drawn on yet, needs no mixing.
  const int alpha = qAlpha(source);
  if (alpha == 255 || pixel == 0) {
    pixel = source;
    return;
  }
  const int keep = 255 - alpha;
  // Adding 127 rounds the division to the nearest value. A source of alpha 64 keeps 191/255 of the
  // pixel, so over an opaque one the alpha becomes 64 + 191 = 255. Premultiplied channels never
  // exceed their alpha, so no sum passes 255.
  const auto mix = [keep](int s, int d) { return s + (d * keep + 127) / 255; };
  pixel = qRgba(mix(qRed(source), qRed(pixel)), mix(qGreen(source), qGreen(pixel)), mix(qBlue(source), qBlue(pixel)),
                mix(alpha, qAlpha(pixel)));
}

QFont symbolFont(double cellSize) {
  QFont font;
  font.setFamilies({QStringLiteral("Roboto"), QStringLiteral("Roboto"), QStringLiteral("Noto Sans Symbols"),
                    QStringLiteral("Noto Sans Symbols 2")});
  // A cell of 24 units gives 15.6, rounded to 16. The lower bound of 1 is there because Qt does
  // not accept a pixel size of 0.
  font.setPixelSize(std::max(1, int(std::lround(0.65 * cellSize))));
  return font;
}

}  // namespace

QColor portableThreadColor(const PortableChart& chart, int index) {
  const XmlNode item = chart.paletteItem(index);
  if (item != kNoXmlNode) {
    const XmlDocument& doc = chart.document();
    if (const auto name = doc.findName("color")) {
      if (const auto hex = doc.attribute(item, *name)) {
        // The attribute holds the hex digits without the '#', which is put in front here for
        // QColor to parse.
        const QColor colour(QLatin1Char('#') + detail::toQString(*hex));
        if (colour.isValid()) return colour;
      }
    }
  }
  // An item whose colour is missing or cannot be parsed ends here too, just like an index without
  // an item.
  return index == 0 ? QColor(Qt::white) : QColor(Qt::black);
}

// `clip` only decides what is worth drawing; it is never set on the painter, so a shape crossing
// its edge is drawn whole. The painter's state is saved first and restored at the end, so pens,
// fonts and hints do not leak to the caller.
void PortableChartPainter::paint(QPainter& painter, const QSizeF& size, QRectF clip) const {
  if (chart == nullptr) return;
  const double d = cellSize;
  const int width = chart->width();
  const int height = chart->height();
  if (clip.isEmpty()) clip = QRectF(QPointF(0, 0), size);
  FrameReader reader(*chart);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);

  // 1. Cloth.
  painter.fillRect(QRectF(QPointF(0, 0), size), reader.thread(0).colour);

  // 2. Marks. Full stitches are cells: they go into one pixel per visible
  // cell, drawn scaled in one go; the other kinds are drawn as shapes.
  const double deviceScale = std::sqrt(std::abs(painter.worldTransform().determinant()));
  // The visible cells are the half-open ranges c0 to c1 and r0 to r1. With d = 24, a clip from 50
  // to 100 gives floor(2.08) = 2 and ceil(4.17) = 5, so columns 2, 3 and 4. Clamping gives an
  // empty range when the clip lies beside the chart.
  const int c0 = std::clamp(int(std::floor(clip.left() / d)), 0, width);
  const int c1 = std::clamp(int(std::ceil(clip.right() / d)), 0, width);
  const int r0 = std::clamp(int(std::floor(clip.top() / d)), 0, height);
  const int r1 = std::clamp(int(std::ceil(clip.bottom() / d)), 0, height);
  // Any other style string leaves completed stitches in their thread's full colour.
  const bool hide = completedStyle == QLatin1String("hide");
  const bool grey = completedStyle == QLatin1String("gray");
  const bool fade = completedStyle == QLatin1String("fade");
  // Tests the box around both ends of the mark, in whichever order they are stored, with one cell
  // added to the right and below. A box that only touches the clip's edge is not drawn.
  const auto inClip = [&](const PortableMark& mark) {
    const double left = std::min(mark.x(), mark.x2()) * d, right = (std::max(mark.x(), mark.x2()) + 1) * d;
    const double top = std::min(mark.y(), mark.y2()) * d, bottom = (std::max(mark.y(), mark.y2()) + 1) * d;
    return right > clip.left() && left < clip.right() && bottom > clip.top() && top < clip.bottom();
  };
  struct Look {
    QColor colour;  // base colour with the opacity as its alpha
    bool drawn = true;
  };
  // Being hidden outranks everything, and the thread filter outranks fading: a completed stitch of
  // another thread is drawn at 0.13, not 0.25. The mark must have at least one palette index, as
  // the first is read unchecked. The full-stitch branch of drawMark repeats these rules with
  // integers, so change both together.
  const auto lookOf = [&](const PortableMark& mark) {
    const bool done = completedMark(mark);
    if (done && hide) return Look{QColor(), false};
    QColor base = done && grey ? kCompletedGrey : reader.thread(mark.indices().front()).colour;
    double opacity = 1.0;
    if (colorFilter && !mark.matches(colorFilter)) {
      opacity = 0.13;
    } else if (done && fade) {
      opacity = 0.25;
    }
    return Look{withOpacity(base, opacity), true};
  };
  struct Symbol {
    QPointF centre;
    QString text;
    bool black;
  };
  QList<Symbol> symbols;
  const bool blackOnGrey = luminance(kCompletedGrey) > 0.4;
  // deviceScale is the zoom held in the painter's transform. At 24 units a cell the glyph is 15.6
  // units high, so symbols disappear once the zoom falls below about 0.26.
  const bool symbolsReadable = showSymbols && 0.65 * d * deviceScale >= kSmallestSymbolPixels;
  QImage cells;
  // With no cell in view the image stays null, and so does `pixels`, which drawMark tests before
  // it writes.
  if (c1 > c0 && r1 > r0) {
    cells = QImage(c1 - c0, r1 - r0, QImage::Format_ARGB32_Premultiplied);
    // Cells without a full stitch must stay transparent to let the cloth show; blendPixel also
    // takes 0 for an untouched pixel.
    cells.fill(Qt::transparent);
  }
  bool anyCell = false;
  QRgb* const pixels = cells.isNull() ? nullptr : reinterpret_cast<QRgb*>(cells.bits());
  // Counted in pixels rather than bytes, because `pixels` is indexed as QRgb.
  const qsizetype stride = cells.isNull() ? 0 : cells.bytesPerLine() / qsizetype(sizeof(QRgb));
  const auto drawMark = [&](const PortableMark& mark) {
    if (!inClip(mark)) return;
    if (mark.kind() == PortableKind::full) {
      // The common case, kept free of colour objects: the cell's pixel is
      // the thread's colour (or the grey) with the mark's opacity.
      const int column = int(std::floor(mark.x())) - c0, row = int(std::floor(mark.y())) - r0;
      // Keeps the write inside the image: a mark may meet the clip and yet have its cell outside
      // the chart.
      if (pixels == nullptr || column < 0 || row < 0 || column >= cells.width() || row >= cells.height()) return;
      const bool done = completedMark(mark);
      if (done && hide) return;
      const FrameReader::Thread& thread = reader.thread(mark.indices().front());
      const bool dimmed = colorFilter && !mark.matches(colorFilter);
      const int alpha = dimmed ? kFilteredAlpha : (done && fade ? kFadedAlpha : 255);
      const QRgb base = done && grey ? kCompletedGrey.rgba() : thread.rgb;
      // The image is premultiplied, so a translucent colour has to be converted first: at alpha 33
      // a red of 255 is stored as 33. An opaque colour is the same in both forms. Several stitches
      // in one cell are blended in the order they are visited.
      blendPixel(pixels[row * stride + column],
                 alpha == 255 ? base : qPremultiply(qRgba(qRed(base), qGreen(base), qBlue(base), alpha)));
      anyCell = true;
      // Stitches dimmed by the filter carry no symbol, while completed ones keep theirs in both
      // the grey and the faded style.
      if (symbolsReadable && !dimmed && !thread.symbol.isEmpty()) {
        const double x = mark.x() * d, y = mark.y() * d;
        // The glyph has to contrast with the colour really drawn, so under a grey stitch the
        // thread's own choice does not count.
        const bool black = done && grey ? blackOnGrey : thread.blackSymbol;
        symbols.append({QPointF(x + d / 2, y + d / 2), thread.symbol, black});
      }
      return;
    }
    const Look look = lookOf(mark);
    if (!look.drawn) return;
    const double x = mark.x() * d, y = mark.y() * d;
    switch (mark.kind()) {
      case PortableKind::full: break;
      case PortableKind::part: {
        const QPointF topLeft(x, y), topRight(x + d, y), bottomLeft(x, y + d), bottomRight(x + d, y + d);
        const int direction = mark.direction();
        // From 3 up the mark is a single diagonal stroke: 3 rises from the bottom left, anything
        // higher falls from the top left. Below 3 the cell is split into two triangles, along the
        // rising diagonal for 2 and the falling one otherwise.
        if (direction >= 3) {
          if (direction == 3) {
            line(painter, bottomLeft, topRight, look.colour, 0.22 * d);
          } else {
            line(painter, topLeft, bottomRight, look.colour, 0.22 * d);
          }
          break;
        }
        // Index 0, which is also what a missing attribute gives, means that this half is left
        // unfilled.
        const int first = reader.whole(mark.element(), "palindex1", 0);
        const int second = reader.whole(mark.element(), "palindex2", 0);
        const bool rising = direction == 2;
        if (first != 0) {
          fillPolygon(painter,
                      rising ? QPolygonF({topLeft, topRight, bottomLeft}) : QPolygonF({topLeft, bottomLeft, bottomRight}),
                      look.colour);
        }
        if (second != 0) {
          // The second half has its own thread but takes its alpha from the look, so both halves
          // dim or fade alike.
          const QColor base = completedMark(mark) && grey ? kCompletedGrey : reader.thread(second).colour;
          fillPolygon(painter,
                      rising ? QPolygonF({bottomRight, topRight, bottomLeft}) : QPolygonF({bottomRight, topLeft, topRight}),
                      withOpacity(base, look.colour.alphaF()));
        }
        break;
      }
      case PortableKind::back:
        // Ends are taken at x * d without a half-cell shift, so whole coordinates fall on grid
        // lines. The width of 2.5 canvas units does not follow the cell size.
        line(painter, QPointF(x, y), QPointF(mark.x2() * d, mark.y2() * d), look.colour, 2.5);
        break;
      case PortableKind::ornament: {
        const auto typeText = reader.attribute(mark.element(), "objecttype");
        // A missing type matches none of the names below and so ends as the round dot.
        const std::string_view type = typeText ? *typeText : std::string_view("backstitch");
        const QPointF centre(x, y);
        if (type == "quarter") {
          line(painter, centre, quarterEnd(reader, mark, d), look.colour, 0.18 * d);
        } else if (type == "triangle") {
          fillPolygon(painter, QPolygonF({centre, QPointF(x - 0.5 * d, y), QPointF(x, y - 0.5 * d)}), look.colour);
        } else if (type == "tent" || type == "tent_stitch") {
          const double q = 0.25 * d;
          // y grows downwards, so direction 2 leans up to the right and every other value down to
          // the right. The stroke spans half a cell each way.
          if (mark.direction() == 2) {
            line(painter, QPointF(x - q, y + q), QPointF(x + q, y - q), look.colour, 2);
          } else {
            line(painter, QPointF(x - q, y - q), QPointF(x + q, y + q), look.colour, 2);
          }
        } else {
          painter.setPen(Qt::NoPen);
          painter.setBrush(look.colour);
          // Matches "bead" anywhere in the type; a bead is taller than wide, 0.65 by 0.45 of a
          // cell.
          if (type.find("bead") != std::string_view::npos) {
            painter.drawEllipse(centre, 0.225 * d, 0.325 * d);
          } else {
            painter.drawEllipse(centre, 0.2 * d, 0.2 * d);
          }
        }
        break;
      }
    }
  };
  // Full stitches come first in the mark list. When fewer cells are in
  // view than there are full stitches, only the cells in view are visited.
  const std::vector<PortableMark>& marks = chart->marks();
  // A binary search, which is right only while the full stitches precede all other kinds in the
  // list.
  const auto firstDetail =
      std::partition_point(marks.begin(), marks.end(), [](const PortableMark& mark) { return mark.kind() == PortableKind::full; });
  // A view of 40 by 30 cells over 50,000 full stitches looks at 1,200 cells instead of the whole
  // list. The product is taken in 64 bits so that a large chart cannot overflow it.
  if (qint64(c1 - c0) * (r1 - r0) < firstDetail - marks.begin()) {
    for (int row = r0; row < r1; ++row) {
      for (int column = c0; column < c1; ++column) {
        for (const std::uint32_t position : chart->marksInCell(row * width + column)) {
          // A cell may list other kinds as well; they are skipped because the pass after this one
          // draws them, and they would otherwise appear twice.
          if (marks[position].kind() == PortableKind::full) drawMark(marks[position]);
        }
      }
    }
  } else {
    std::for_each(marks.begin(), firstDetail, drawMark);
  }
  std::for_each(firstDetail, marks.end(), drawMark);
  if (anyCell) {
    // Below a device pixel a cell is averaged with its neighbours; above, each
    // cell is a sharp square.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, d * deviceScale < 1.0);
    // The image's first pixel is cell (c0, r0), so the target starts at that cell's corner: 48
    // units in for c0 = 2 and d = 24.
    painter.drawImage(QRectF(c0 * d, r0 * d, cells.width() * d, cells.height() * d), cells);
    painter.restore();
  }
  if (!symbols.isEmpty()) {
    const QFont font = symbolFont(d);
    painter.setFont(font);
    // Each distinct symbol is laid out once per frame, however many stitches carry it.
    QHash<QString, QStaticText> laidOut;
    for (const Symbol& symbol : symbols) {
      auto found = laidOut.find(symbol.text);
      if (found == laidOut.end()) {
        QStaticText text(symbol.text);
        // Without this a symbol such as "<" could be taken for the start of rich text.
        text.setTextFormat(Qt::PlainText);
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        // Laid out for the transform and font it will be drawn with, otherwise the first draw
        // would have to lay it out again.
        text.prepare(painter.worldTransform(), font);
        found = laidOut.insert(symbol.text, text);
      }
      const QSizeF textSize = found->size();
      painter.setPen(symbol.black ? Qt::black : Qt::white);
      painter.drawStaticText(symbol.centre - QPointF(textSize.width() / 2, textSize.height() / 2), *found);
    }
  }

  // 3. Copy labels: neither culled nor dimmed.
  const XmlDocument& doc = reader.doc();
  const XmlNode root = doc.rootElement();
  const auto ornamentsName = doc.findName("ornaments_inc_knots_and_beads");
  const auto objectName = doc.findName("object");
  // A document that lacks either name has no labels, so the walk is skipped.
  if (root != kNoXmlNode && ornamentsName && objectName) {
    QFont labelFont;
    labelFont.setPixelSize(12);
    painter.setFont(labelFont);
    painter.setPen(Qt::black);
    for (XmlNode group = doc.firstChildElement(root, *ornamentsName); group != kNoXmlNode;
         group = doc.nextSiblingElement(group, *ornamentsName)) {
      for (XmlNode object = doc.firstChildElement(group, *objectName); object != kNoXmlNode;
           object = doc.nextSiblingElement(object, *objectName)) {
        if (reader.attribute(object, "objecttype") != std::optional<std::string_view>("copylabel")) continue;
        // The fallback is read only when the primary attribute is absent; a primary that cannot be
        // parsed counts as 0.
        const auto coordinate = [&](std::string_view primary, std::string_view fallback) {
          auto text = reader.attribute(object, primary);
          if (!text) text = reader.attribute(object, fallback);
          return text ? detail::parseReal(*text).value_or(0.0) : 0.0;
        };
        const auto words = reader.attribute(object, "words");
        // The rectangle has no size and serves as an anchor: with clipping off, the text runs
        // right and down from that point.
        painter.drawText(QRectF(coordinate("x1", "x") * d, coordinate("y1", "y") * d, 0, 0),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, words ? detail::toQString(*words) : QString());
      }
      break;  // the root's first such element only
    }
  }

  // 4. Grid.
  if (showGrid) {
    QList<QLineF> heavy, light;
    // i1 is included, unlike the cell range above, because n columns have n + 1 lines; this is
    // what draws the chart's far border.
    const int i0 = std::max(0, int(std::floor(clip.left() / d))), i1 = std::min(width, int(std::ceil(clip.right() / d)));
    for (int i = i0; i <= i1; ++i) (i % 10 == 0 ? heavy : light) << QLineF(i * d, 0, i * d, size.height());
    const int j0 = std::max(0, int(std::floor(clip.top() / d))), j1 = std::min(height, int(std::ceil(clip.bottom() / d)));
    for (int j = j0; j <= j1; ++j) (j % 10 == 0 ? heavy : light) << QLineF(0, j * d, size.width(), j * d);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 66), 0.5, Qt::SolidLine, Qt::FlatCap));
    // Light lines go first so that each tenth, heavier line stays unbroken where they cross.
    painter.drawLines(light);
    painter.setPen(QPen(QColor(0, 0, 0, 138), 1.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawLines(heavy);
  }

  // 5. Parked-thread and highlight reminders.
  const auto cellRect = [&](int cell, double inset) {
    // Cells are numbered row by row: in a chart 30 wide, cell 65 is column 5 of row 2. A width of
    // 0 would divide by zero, so every use of this sits behind a width check.
    const int column = cell % width, row = cell / width;
    return QRectF(column * d + inset, row * d + inset, d - 2 * inset, d - 2 * inset);
  };
  const auto reminders = [&](QLatin1StringView key, const QColor& colour, bool dot) {
    const QJsonValue list = settings.value(key);
    if (!list.isArray()) return;
    for (const QJsonValue entry : list.toArray()) {
      if (!entry.isObject()) continue;
      const QJsonValue cellValue = entry.toObject().value(QLatin1String("cell"));
      if (!cellValue.isDouble()) continue;
      const double number = cellValue.toDouble();
      // Checked as a double before the conversion, so a fraction, a negative or a huge number is
      // dropped instead of being squeezed into an int. A 30 by 40 chart accepts 0 to 1199.
      if (number != std::floor(number) || number < 0 || number >= double(width) * height) continue;
      const int cell = int(number);
      painter.setBrush(Qt::NoBrush);
      painter.setPen(QPen(colour, 3.0));
      // With an inset of 2 and a pen 3 wide, the frame covers 0.5 to 3.5 units inside the edge and
      // stays within its cell.
      painter.drawRect(cellRect(cell, 2));
      if (dot) {
        const QRectF box = cellRect(cell, 0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(box.right() - 5, box.top() + 5), 3, 3);
      }
    }
  };
  if (width > 0) {
    reminders(QLatin1StringView("parked"), kParked, true);
    reminders(QLatin1StringView("highlights"), kHighlight, false);
  }

  // 6. Guides and cursor.
  if (cursor && width > 0) {
    // The cursor is not range-checked as the reminders are, so it must already be a cell of this
    // chart.
    const QRectF box = cellRect(*cursor, 0);
    if (showGuides) {
      const QColor shade = withOpacity(kBlue, 0.08);
      // The row and column strips overlap on the cursor's cell, which is therefore shaded twice,
      // to about 0.15.
      painter.fillRect(QRectF(0, box.top(), size.width(), d), shade);
      painter.fillRect(QRectF(box.left(), 0, d, size.height()), shade);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kBlue, 2.5));
    painter.drawRect(cellRect(*cursor, 1));
  }

  // 7. Drag preview.
  if (dragStart && dragEnd && width > 0) {
    painter.setPen(Qt::NoPen);
    if (tool == PortableTool::paint || tool == PortableTool::erase) {
      // Without a chosen paint colour the preview uses thread 1. Erasing shows as white at
      // 179/255, about 0.7, so the stitches below shimmer through.
      const QColor fill = tool == PortableTool::paint ? withOpacity(reader.thread(paintColor.value_or(1)).colour, 0.6)
                                                      : QColor(255, 255, 255, 179);
      for (const int cell : strokeCells) painter.fillRect(cellRect(cell, 0), fill);
    } else {
      const QRectF a = cellRect(*dragStart, 0), b = cellRect(*dragEnd, 0);
      // The union of the two cells spans the rectangle whichever corner the drag began from.
      painter.fillRect(a.united(b), withOpacity(kBlue, 0.18));
    }
  }
  painter.restore();
}

PortableChartPreview::PortableChartPreview(const PortableChart& chart, QWidget* parent)
    : QWidget(parent), m_chart(chart) {
  setFixedHeight(250);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(QStringLiteral("Chart preview"));
}

QSize PortableChartPreview::sizeHint() const {
  // Raised to at least 1 so that an empty chart does not divide by zero. A chart of 100 by 50
  // cells asks for 500 by 250.
  const double w = std::max(1, m_chart.width()), h = std::max(1, m_chart.height());
  return {int(std::ceil(250 * w / h)), 250};
}

void PortableChartPreview::paintEvent(QPaintEvent*) {
  constexpr double kCell = 12;
  const QSizeF area(m_chart.width() * kCell, m_chart.height() * kCell);
  if (area.isEmpty()) return;
  // The smaller ratio makes both sides fit. A chart of 100 by 50 cells covers 1200 by 600 units;
  // in a widget of 400 by 250 the scale is 1/3, the picture 400 by 200, and 25 units stay free
  // above and below. At that scale symbols are too small to be drawn.
  const double scale = std::min(width() / area.width(), height() / area.height());
  QPainter painter(this);
  // Moved before scaling, because the margins are measured in widget units.
  painter.translate((width() - area.width() * scale) / 2, (height() - area.height() * scale) / 2);
  painter.scale(scale, scale);
  PortableChartPainter frame;
  frame.chart = &m_chart;
  frame.cellSize = kCell;
  frame.paint(painter, area);
}

}  // namespace velmorin::app
