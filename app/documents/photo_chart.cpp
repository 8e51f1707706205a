#include "app/documents/photo_chart.h"

#include "app/portable/xml_document.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velmorin::app {
namespace {

const char* const kSetup = "Photo setup needs 1–300 columns, 2–64 colors and a thread catalog.";
const char* const kUnsupported = "Use a supported photo up to 40 megapixels.";
const char* const kUnreadable = "This image could not be read.";
const char* const kTooManyRows =
    "This aspect ratio produces more than 300 rows. Choose fewer columns or crop the photo first.";
const char* const kTransparent = "This image is fully transparent.";

constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789@#";
static_assert(sizeof kSymbols - 1 == kPhotoChartMaxColors);

[[noreturn]] void refusePhoto(const char* message) { throw PortableChartError(message); }

struct Colour {
  double r = 0, g = 0, b = 0;
};

// The weighted squared distance of two colours (no square root taken).
double distance(const Colour& a, const Colour& b) {
  const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 0.30 * dr * dr + 0.59 * dg * dg + 0.11 * db * db;
}

// The position of the colour nearest to `colour`; the earlier one on a tie.
std::size_t nearest(const Colour& colour, const std::vector<Colour>& among) {
  std::size_t best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < among.size(); ++i) {
    const double d = distance(colour, among[i]);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return best;
}

// The pixels of one 12-bit colour bin.
struct Bin {
  qint64 count = 0;
  qint64 red = 0, green = 0, blue = 0;
  Colour colour() const {
    const double n = double(count);
    return {double(red) / n, double(green) / n, double(blue) / n};
  }
};

std::optional<Colour> hexColour(const QString& hex) {
  if (hex.size() != 6) return std::nullopt;
  bool ok = false;
  const uint value = hex.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  return Colour{double((value >> 16) & 0xFF), double((value >> 8) & 0xFF), double(value & 0xFF)};
}

// The decoded photo, refused as the options and its header say.
QImage decodedPhoto(const QByteArray& bytes) {
  // The pixel cap bounds what a decode may allocate, above Qt's default.
  static const bool limitRaised = [] {
    if (QImageReader::allocationLimit() != 0 && QImageReader::allocationLimit() < 512) {
      QImageReader::setAllocationLimit(512);
    }
    return true;
  }();
  (void)limitRaised;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  if (reader.format().isEmpty() || !size.isValid() || size.isEmpty() ||
      qint64(size.width()) * size.height() > kPhotoChartMaxPixels) {
    refusePhoto(kUnsupported);
  }
  // Photos are charted as they are shown: turned by their orientation tag.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) refusePhoto(kUnreadable);
  return image;
}

std::string decimal(qint64 value) { return std::to_string(value); }

// The OXS text of the chart: properties, the cloth and the threads used, one
// full stitch per counted pixel in row-major order.
QByteArray chartText(const PhotoChartRequest& request, int rows, const std::vector<const BrandCodeInfo*>& threads,
                     const std::vector<int>& pixelPalette) {
  XmlDocument doc;
  doc.appendChild(doc.documentNode(),
                  doc.createContent(XmlNodeKind::declaration, R"(<?xml version="1.0" encoding="UTF-8"?>)"));
  const auto element = [&doc](XmlNode parent, const char* name) {
    const XmlNode node = doc.createElement(doc.intern(name));
    doc.appendChild(parent, node);
    return node;
  };
  const auto set = [&doc](XmlNode node, const char* name, std::string_view value) {
    doc.setAttribute(node, doc.intern(name), value);
  };
  const auto setText = [&set](XmlNode node, const char* name, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    set(node, name, std::string_view(utf8.constData(), std::size_t(utf8.size())));
  };
  const XmlNode chart = element(doc.documentNode(), "chart");
  element(chart, "format");
  const XmlNode properties = element(chart, "properties");
  set(properties, "oxs_version", "1.0");
  set(properties, "software", "Velmorin");
  set(properties, "chartwidth", decimal(request.columns));
  set(properties, "chartheight", decimal(rows));
  setText(properties, "charttitle", request.title);
  set(properties, "author", "");
  set(properties, "copyright", "");
  set(properties, "palettecount", decimal(qint64(threads.size())));
  set(properties, "stitchesperinch", "14");

  const XmlNode palette = element(chart, "palette");
  const XmlNode cloth = element(palette, "palette_item");
  set(cloth, "index", "0");
  set(cloth, "number", "cloth");
  set(cloth, "name", "Cloth");
  set(cloth, "color", "FFFFFF");
  for (std::size_t i = 0; i < threads.size(); ++i) {
    const XmlNode item = element(palette, "palette_item");
    set(item, "index", decimal(qint64(i) + 1));
    setText(item, "number", request.brand + QLatin1Char(' ') + threads[i]->code());
    setText(item, "name", threads[i]->name());
    setText(item, "color", threads[i]->hex());
    set(item, "symbol", std::string_view(&kSymbols[i], 1));
    set(item, "strands", "2");
  }

  const XmlNode stitches = element(chart, "fullstitches");
  const XmlName stitch = doc.intern("stitch");
  const XmlName x = doc.intern("x"), y = doc.intern("y"), palindex = doc.intern("palindex");
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < request.columns; ++column) {
      const int index = pixelPalette[std::size_t(row) * std::size_t(request.columns) + std::size_t(column)];
      if (index <= 0) continue;
      const XmlNode node = doc.createElement(stitch);
      doc.appendChild(stitches, node);
      doc.setAttribute(node, x, decimal(column));
      doc.setAttribute(node, y, decimal(row));
      doc.setAttribute(node, palindex, decimal(index));
    }
  }
  element(chart, "backstitches");
  return doc.write();
}

}  // namespace

PortableChart photoToChart(const PhotoChartRequest& request) {
  if (request.columns < 1 || request.columns > kPhotoChartMaxSide || request.colors < 2 ||
      request.colors > kPhotoChartMaxColors || request.catalogue.isEmpty()) {
    refusePhoto(kSetup);
  }
  // Threads whose colour does not read cannot be matched.
  std::vector<const BrandCodeInfo*> catalogue;
  std::vector<Colour> catalogueColours;
  for (const BrandCodeInfo& thread : request.catalogue) {
    if (const std::optional<Colour> colour = hexColour(thread.hex())) {
      catalogue.push_back(&thread);
      catalogueColours.push_back(*colour);
    }
  }
  if (catalogue.empty()) refusePhoto(kSetup);

  const QImage photo = decodedPhoto(request.photo);
  const qint64 width = photo.width(), height = photo.height();
  // Rounded to the nearest whole number, halves away from zero.
  const qint64 rows = std::max<qint64>(1, (2 * height * request.columns + width) / (2 * width));
  if (rows > kPhotoChartMaxSide) refusePhoto(kTooManyRows);
  // Smooth scaling averages the source pixels each target pixel covers;
  // premultiplied, so that transparent pixels lend no colour.
  const QImage small = photo.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           .scaled(request.columns, int(rows), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32);

  // Bins in the order first met, and the bin of every counted pixel.
  std::vector<Bin> bins;
  std::array<int, 4096> binOf;
  binOf.fill(-1);
  std::vector<int> pixelBin(std::size_t(rows) * std::size_t(request.columns), -1);
  for (int row = 0; row < rows; ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(row));
    for (int column = 0; column < request.columns; ++column) {
      const QRgb pixel = line[column];
      if (qAlpha(pixel) < 128) continue;
      const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
      const int key = (r / 16) * 256 + (g / 16) * 16 + (b / 16);
      if (binOf[std::size_t(key)] < 0) {
        binOf[std::size_t(key)] = int(bins.size());
        bins.emplace_back();
      }
      const int index = binOf[std::size_t(key)];
      Bin& bin = bins[std::size_t(index)];
      ++bin.count;
      bin.red += r, bin.green += g, bin.blue += b;
      pixelBin[std::size_t(row) * std::size_t(request.columns) + std::size_t(column)] = index;
    }
  }
  if (bins.empty()) refusePhoto(kTransparent);
  std::vector<Colour> binColours;
  binColours.reserve(bins.size());
  for (const Bin& bin : bins) binColours.push_back(bin.colour());

  // Most frequent first; bins of equal count keep the order they were met in.
  std::vector<std::size_t> byCount(bins.size());
  for (std::size_t i = 0; i < byCount.size(); ++i) byCount[i] = i;
  std::stable_sort(byCount.begin(), byCount.end(),
                   [&bins](std::size_t a, std::size_t b) { return bins[a].count > bins[b].count; });

  // Seeds, weighted farthest-point: each next centre is the bin farthest
  // from the centres so far, its distance weighted by the root of its count.
  const std::size_t wanted = std::min<std::size_t>(std::size_t(request.colors), bins.size());
  std::vector<Colour> centres{binColours[byCount[0]]};
  std::vector<double> toNearestCentre(bins.size());
  for (std::size_t i = 0; i < bins.size(); ++i) toNearestCentre[i] = distance(binColours[i], centres[0]);
  while (centres.size() < wanted) {
    double best = -1;
    std::size_t candidate = byCount[0];
    for (const std::size_t i : byCount) {
      const double product = toNearestCentre[i] * std::sqrt(double(bins[i].count));
      if (product > best) best = product, candidate = i;
    }
    centres.push_back(binColours[candidate]);
    for (std::size_t i = 0; i < bins.size(); ++i) {
      toNearestCentre[i] = std::min(toNearestCentre[i], distance(binColours[i], centres.back()));
    }
  }

  // Six passes of weighted k-means over the bins in the order they were met.
  for (int pass = 0; pass < 6; ++pass) {
    std::vector<Colour> sums(centres.size());
    std::vector<double> weights(centres.size(), 0.0);
    for (std::size_t i = 0; i < bins.size(); ++i) {
      const std::size_t c = nearest(binColours[i], centres);
      const double n = double(bins[i].count);
      sums[c].r += binColours[i].r * n, sums[c].g += binColours[i].g * n, sums[c].b += binColours[i].b * n;
      weights[c] += n;
    }
    for (std::size_t c = 0; c < centres.size(); ++c) {
      if (weights[c] > 0) centres[c] = {sums[c].r / weights[c], sums[c].g / weights[c], sums[c].b / weights[c]};
    }
  }

  // The threads nearest the centres, each once, in order of first use.
  std::vector<const BrandCodeInfo*> used;
  std::vector<Colour> usedColours;
  for (const Colour& centre : centres) {
    const std::size_t thread = nearest(centre, catalogueColours);
    if (std::find(used.begin(), used.end(), catalogue[thread]) == used.end()) {
      used.push_back(catalogue[thread]);
      usedColours.push_back(catalogueColours[thread]);
    }
  }
  // Every bin takes the thread used that is nearest its own colour.
  std::vector<int> binPalette(bins.size());
  for (std::size_t i = 0; i < bins.size(); ++i) binPalette[i] = int(nearest(binColours[i], usedColours)) + 1;
  std::vector<int> pixelPalette(pixelBin.size(), 0);
  for (std::size_t p = 0; p < pixelBin.size(); ++p) {
    if (pixelBin[p] >= 0) pixelPalette[p] = binPalette[std::size_t(pixelBin[p])];
  }
  return PortableChart::fromOxsUtf8(chartText(request, int(rows), used, pixelPalette));
}

}  // namespace velmorin::app
