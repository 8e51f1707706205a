// Draws a page plan of the import corpus (see layout.py) as a PDF through
// Qt's QPdfWriter and QPainter, the way Qt programs print their pattern
// PDFs. Qt embeds DejaVu Sans as a CID-keyed TrueType subset.
//
//   corpus_draw_qt plan.json out.pdf

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/corpus/plan_text.h"

namespace {

using nlohmann::json;

// A value that isn't six characters long makes parse_colour throw std::invalid_argument; main
// catches it and exits with status 1.
QColor colour(const json& value) {
  const auto c = velmorin::corpus::parse_colour(value.get<std::string>());
  return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b));
}

// Loads the plan's font files once, under their role names, and hands out sized copies. A role
// outside these three makes font() throw through map::at.
class Fonts {
 public:
  explicit Fonts(const json& plan) {
    for (const char* role : {"sym", "body", "bold"}) {
      const QString path = QString::fromStdString(plan.at("fonts").at(role).get<std::string>());
      const int id = QFontDatabase::addApplicationFont(path);
      if (id < 0) throw std::runtime_error("cannot load font " + path.toStdString());
      // The font is asked for by family name, not by file, so a bold face sharing its family with
      // the regular one is reached only through setBold.
      QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
      if (std::string(role) == "bold") font.setBold(true);
      // Without this, Qt would fill glyphs missing from the font out of other fonts, and the PDF
      // would carry fonts the plan did not name.
      font.setStyleStrategy(QFont::NoFontMerging);
      m_fonts[role] = font;
    }
  }
  QFont font(const std::string& role, double size) const {
    QFont font = m_fonts.at(role);
    font.setPointSizeF(size);
    return font;
  }

 private:
  std::map<std::string, QFont> m_fonts;
};

// An operation is a JSON array: element 0 names the kind, and the meaning of the later positions
// depends on that kind. A short array or a wrong type throws from at() or get().
void draw_op(QPainter& painter, const Fonts& fonts, const json& op) {
  const std::string kind = op.at(0).get<std::string>();
  const auto num = [&](int i) { return op.at(i).get<double>(); };
  if (kind == "rect") {
    painter.fillRect(QRectF(num(1), num(2), num(3), num(4)), colour(op.at(5)));
  } else if (kind == "line") {
    QPen pen(colour(op.at(6)));
    pen.setWidthF(num(5));
    // A flat cap ends the line at its end points; Qt's default square cap would lengthen it by
    // half the pen width at both ends.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.drawLine(QPointF(num(1), num(2)), QPointF(num(3), num(4)));
  } else if (kind == "text") {
    const QString text = QString::fromStdString(op.at(7).get<std::string>());
    const QFont font = fonts.font(op.at(4).get<std::string>(), num(3));
    painter.setFont(font);
    // Measured for the PDF device, not the screen, so that the width matches the text as drawn.
    const double advance = QFontMetricsF(font, painter.device()).horizontalAdvance(text);
    double x = num(1);
    const std::string align = op.at(5).get<std::string>();
    // The given x is the anchor: with x 100 and an advance of 30 the text starts at 85 for "c", at
    // 70 for "r" and at 100 for other values.
    if (align == "c") x -= advance / 2;
    else if (align == "r") x -= advance;
    painter.setPen(colour(op.at(6)));
    // The y given here is the baseline, not the top of the text.
    painter.drawText(QPointF(x, num(2)), text);
  } else if (kind == "disc") {
    const std::string outline = op.at(5).get<std::string>();
    if (outline.empty()) {
      // The painter keeps the pen of the previous operation, which would otherwise stroke the
      // disc.
      painter.setPen(Qt::NoPen);
    } else {
      QPen pen(colour(op.at(5)));
      pen.setWidthF(0.4);
      painter.setPen(pen);
    }
    painter.setBrush(colour(op.at(4)));
    painter.drawEllipse(QPointF(num(1), num(2)), num(3), num(3));
    painter.setBrush(Qt::NoBrush);
  } else if (kind == "image") {
    QImage image(QString::fromStdString(op.at(5).get<std::string>()));
    if (image.isNull()) throw std::runtime_error("cannot read " + op.at(5).get<std::string>());
    painter.drawImage(QRectF(num(1), num(2), num(3), num(4)), image);
  } else {
    throw std::runtime_error("unknown plan operation " + kind);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: corpus_draw_qt plan.json out.pdf\n";
    return 2;
  }
  // No display is needed to print.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  try {
    std::ifstream in(argv[1]);
    const json plan = json::parse(in);
    const Fonts fonts(plan);
    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    // At 72 dots per inch one painter unit is one point, the unit of the page sizes, so plan
    // coordinates need no scaling.
    writer.setResolution(72);
    writer.setCreator("velmorin corpus (Qt)");
    writer.setTitle("Corpus pattern");
    QPainter painter;
    bool first = true;
    for (const json& page : plan.at("pages")) {
      const double w = page.at("w").get<double>(), h = page.at("h").get<double>();
      const bool turned = page.value("rotate", 0) == 90;
      // A page shown turned by 90 degrees is drawn on an upright sheet: the
      // /Rotate entry is set afterwards.
      const QPageSize size(QSizeF(turned ? h : w, turned ? w : h), QPageSize::Point, QString(),
                           QPageSize::ExactMatch);
      // Size and margins have to be set before begin() or newPage(), since they shape the page
      // that those calls start.
      writer.setPageSize(size);
      writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
      if (first) {
        // begin() opens the first page itself; calling newPage() for it as well would leave a
        // blank sheet in front.
        if (!painter.begin(&writer)) throw std::runtime_error("cannot open the PDF writer");
        first = false;
      } else {
        writer.newPage();
      }
      painter.save();
      painter.setRenderHint(QPainter::Antialiasing);
      if (turned) {
        // The sheet is h wide and w high, and a plan point (x, y) lands on (y, w - x). On a page
        // of 800 x 600 the plan's origin goes to (0, 800), the lower left corner of the sheet.
        painter.translate(0, w);
        painter.rotate(-90);
      }
      for (const json& op : page.at("ops")) draw_op(painter, fonts, op);
      painter.restore();
    }
    if (!first) painter.end();
  } catch (const std::exception& e) {
    std::cerr << "corpus_draw_qt: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
