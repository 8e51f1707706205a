// Photos made into portable charts: pictures of known colour blocks give
// those threads, the same photo gives the same chart, and the refusals.

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "app/documents/photo_chart.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Turns pictures built in memory into photo file bytes and checks the charts that photoToChart
// makes from them. request() joins the encoded picture, a catalogue and the two counts; numbersOf
// and attributeOf then read threads and XML attributes back from the chart. Thread numbers follow
// the position in the catalogue, so a number such as "DMC 103" tells which colour was picked. PNG
// is the default format because it is lossless and a block's colour arrives exactly; JPEG is asked
// for by name.
QByteArray encoded(const QImage& image, const char* format = "PNG") {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// The CRC of a PNG chunk (type and data).
quint32 crc32(const QByteArray& bytes) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise widen with its
    // upper 24 bits set and spoil the sum.
    crc ^= quint8(c);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in just for set bits, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The mask drops the alpha byte that qRgb sets to FF, and the padding keeps six digits: black
// gives "000000", not "0".
QString hexOf(QRgb rgb) { return QStringLiteral("%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper(); }

// Vertical blocks of equal width, one per colour.
QImage blocks(const QList<QRgb>& colours, int blockWidth, int height) {
  // ARGB32 keeps the alpha of each colour, which the transparency test needs.
  QImage image(int(colours.size()) * blockWidth, height, QImage::Format_ARGB32);
  for (int i = 0; i < colours.size(); ++i) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < blockWidth; ++x) image.setPixel(i * blockWidth + x, y, colours[i]);
    }
  }
  return image;
}

// A photo-like picture: gradients with noise from a fixed seed.
QImage noisyPhoto(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  quint32 state = 12345;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps modulo 2^32, so the sequence, and with it the picture, is the
      // same on every run.
      state = state * 1664525u + 1013904223u;
      // The top five bits give 0 to 31, so the noise runs from -16 to 15.
      const int noise = int(state >> 27) - 16;
      // At width 640, x = 320 gives red 127 before noise. Near the edges the noise can leave 0 to
      // 255, hence the clamp.
      line[x] = qRgb(std::clamp(x * 255 / width + noise, 0, 255), std::clamp(y * 255 / height - noise, 0, 255),
                     std::clamp((x + y) * 127 / (width + height) + 64 + noise, 0, 255));
    }
  }
  return image;
}

// Numbers start at 100 and names at 0: the third colour becomes number "102" with the name "Thread
// 2".
QList<BrandCodeInfo> catalogueOf(const QList<QRgb>& colours) {
  QList<BrandCodeInfo> catalogue;
  for (int i = 0; i < colours.size(); ++i) {
    catalogue << BrandCodeInfo(QString::number(100 + i), QStringLiteral("Thread %1").arg(i), hexOf(colours[i]));
  }
  return catalogue;
}

// The name must occur somewhere in the chart's document, since the result of findName is
// dereferenced. A name that this element lacks gives an empty string, so a missing attribute and
// an empty one look the same to the caller.
QString attributeOf(const PortableChart& chart, XmlNode element, const char* name) {
  const auto value = chart.document().attribute(element, *chart.document().findName(name));
  return value ? QString::fromUtf8(value->data(), qsizetype(value->size())) : QString();
}

// The palette numbers of a chart but the cloth, in palette order.
QStringList numbersOf(const PortableChart& chart) {
  QStringList numbers;
  for (const PaletteEntry& entry : chart.paletteEntries()) numbers << entry.number();
  return numbers;
}

PhotoChartRequest request(const QImage& image, const QList<BrandCodeInfo>& catalogue, int colors, int columns) {
  PhotoChartRequest r;
  r.photo = encoded(image);
  r.catalogue = catalogue;
  r.colors = colors;
  r.columns = columns;
  return r;
}

// The order matters: block i of a picture made from this list has colour i, and red, being first,
// is the colour met first.
const QList<QRgb> kBlocks{qRgb(0xE3, 0x1D, 0x42), qRgb(0x00, 0x00, 0x00), qRgb(0x2E, 0x7D, 0x32), qRgb(0xF2, 0xE0, 0x60)};

}  // namespace

// The tests share nothing but the constant kBlocks; each one builds its own picture and request.
// Accepted requests are judged by the chart returned, refused ones by the exact message.
class PhotoChartTest : public QObject {
  Q_OBJECT

 private slots:
  void colourBlocksGiveTheirThreads() {
    // The catalogue has each block's colour and others near them.
    QList<QRgb> threads{qRgb(0xE0, 0x20, 0x40), qRgb(0x10, 0x10, 0x10)};
    // The exact block colours land at positions 2 to 5, numbers 102 to 105. The near misses at
    // 100, 101 and 106 would show up if matching were loose.
    threads << kBlocks << qRgb(0x30, 0x80, 0x30) << qRgb(0xFF, 0xFF, 0xFF);
    // The picture is 160 x 60 pixels, so 40 columns make cells of 4 pixels and 60 * 40 / 160 = 15
    // rows.
    PhotoChartRequest r = request(blocks(kBlocks, 40, 60), catalogueOf(threads), 8, 40);
    // The ampersand must be escaped in the chart's XML and still read back as a plain "&".
    r.title = QStringLiteral("Blocks & stripes");
    const PortableChart chart = photoToChart(r);
    QCOMPARE(chart.width(), 40);
    QCOMPARE(chart.height(), 15);
    QCOMPARE(chart.title(), QStringLiteral("Blocks & stripes"));
    // The blocks are equally frequent: red, met first, seeds first; then the
    // farthest from the centres so far (yellow, black, green).
    QCOMPARE(numbersOf(chart), (QStringList{"DMC 102", "DMC 105", "DMC 103", "DMC 104"}));
    QCOMPARE(int(chart.marks().size()), 40 * 15);
    for (const PortableMark& mark : chart.marks()) {
      // Each block of 40 pixels covers 10 columns: x = 17 falls in block 1, black.
      const int block = int(mark.x()) / 10;
      QCOMPARE(attributeOf(chart, chart.paletteItem(mark.indices().front()), "color"), hexOf(kBlocks[block]));
      QVERIFY(!mark.marked());
    }
    // Item 1 is the first thread, red, at catalogue position 2; hence the name "Thread 2".
    const XmlNode item = chart.paletteItem(1);
    QCOMPARE(attributeOf(chart, item, "symbol"), QStringLiteral("A"));
    QCOMPARE(attributeOf(chart, item, "strands"), QStringLiteral("2"));
    QCOMPARE(attributeOf(chart, item, "name"), QStringLiteral("Thread 2"));
    // Eight colours were allowed, but the picture holds four, and the count leaves out the cloth.
    QCOMPARE(attributeOf(chart, chart.properties(), "palettecount"), QStringLiteral("4"));
    QCOMPARE(attributeOf(chart, chart.properties(), "software"), QStringLiteral("Velmorin"));
    QVERIFY(chart.oxs().startsWith(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?><chart><format/>)")));
  }

  void theSamePhotoGivesTheSameChart() {
    PhotoChartRequest r = request(noisyPhoto(640, 480), catalogueOf(kBlocks + QList<QRgb>{qRgb(128, 128, 128),
                                                                                           qRgb(60, 120, 200)}),
                                  16, 120);
    // Replaces the PNG that request() encoded, so that the lossy decoder is part of what must
    // repeat exactly.
    r.photo = encoded(noisyPhoto(640, 480), "JPEG");
    const QByteArray first = photoToChart(r).oxsUtf8();
    for (int run = 0; run < 3; ++run) QCOMPARE(photoToChart(r).oxsUtf8(), first);
    // The bytes must also load as a chart again; 480 * 120 / 640 = 90 rows.
    QCOMPARE(PortableChart::fromOxsUtf8(first).height(), 90);
  }

  void sixtyFourThreadsTakeTheLastSymbols() {
    QList<QRgb> colours;
    // Four levels in each of three channels make 64 colours, the most a request may ask for, with
    // steps of 0x50 that keep them well apart.
    for (int r : {0x08, 0x58, 0xA8, 0xF8}) {
      for (int g : {0x08, 0x58, 0xA8, 0xF8}) {
        for (int b : {0x08, 0x58, 0xA8, 0xF8}) colours << qRgb(r, g, b);
      }
    }
    // Blocks 2 pixels wide give 128 pixels for 128 columns, so one cell is one pixel and no
    // colours mix.
    const PortableChart chart = photoToChart(request(blocks(colours, 2, 8), catalogueOf(colours), 64, 128));
    QCOMPARE(chart.paletteEntries().size(), 64);
    // Item 1 has "A", so the 26 capitals put "a" at item 27, and 26 small letters put "0" at item
    // 53.
    QCOMPARE(attributeOf(chart, chart.paletteItem(27), "symbol"), QStringLiteral("a"));
    QCOMPARE(attributeOf(chart, chart.paletteItem(53), "symbol"), QStringLiteral("0"));
    QCOMPARE(attributeOf(chart, chart.paletteItem(64), "symbol"), QStringLiteral("#"));
  }

  void centresSharingAThreadGiveOneThread() {
    // Two bins, both nearest the same thread; of two equal threads the first.
    const QList<QRgb> two{qRgb(0x10, 0x10, 0x10), qRgb(0x30, 0x30, 0x30)};
    // 0x20 lies 0x10 away from both greys, so both centres pick it, and white is far from either.
    // Threads "1" and "2" have the same colour, so the choice between them rests on catalogue
    // order.
    const QList<BrandCodeInfo> catalogue{BrandCodeInfo("1", "Dark", "202020"), BrandCodeInfo("2", "Dark too", "202020"),
                                         BrandCodeInfo("3", "White", "FFFFFF")};
    const PortableChart chart = photoToChart(request(blocks(two, 4, 4), catalogue, 24, 8));
    QCOMPARE(numbersOf(chart), QStringList{"DMC 1"});
    // Both blocks keep their stitches: 8 x 4 cells, all using the one thread.
    QCOMPARE(int(chart.marks().size()), 8 * 4);
  }

  void transparentPixelsStayEmpty() {
    // One pixel is one cell here: columns 0 to 9 are fully transparent and 10 to 19 are red.
    QImage image = blocks({qRgba(0, 0, 0, 0), qRgb(0xE3, 0x1D, 0x42)}, 10, 10);
    const PortableChart chart = photoToChart(request(image, catalogueOf(kBlocks), 4, 20));
    QCOMPARE(int(chart.marks().size()), 10 * 10);
    for (const PortableMark& mark : chart.marks()) QVERIFY(mark.x() >= 10);
    QCOMPARE(refusal([&] {
               // An alpha of 100 out of 255 already counts as transparent, so a picture made of
               // such pixels alone has nothing to stitch.
               photoToChart(request(blocks({qRgba(255, 0, 0, 100)}, 5, 5), catalogueOf(kBlocks), 4, 5));
             }),
             QStringLiteral("This image is fully transparent."));
  }

  void rowsFollowTheAspectRatio_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");  // 0: refused
    // Rows are columns * height / width, rounded: 80 * 300 / 400 = 60.
    QTest::newRow("4:3 at 80") << 400 << 300 << 80 << 60;
    QTest::newRow("strip at 300") << 1000 << 10 << 300 << 3;
    // 1 * 2 / 3 is about 0.67 and rounds up to one row.
    QTest::newRow("3x2 at 1") << 3 << 2 << 1 << 1;
    QTest::newRow("3x2 at 3") << 3 << 2 << 3 << 2;
    // 3 * 2 / 4 = 1.5, which gives 2.
    QTest::newRow("half rounds up") << 4 << 2 << 3 << 2;
    // 80 * 1000 / 10 = 8000 rows, far above the limit of 300; the next row sits exactly on the
    // limit and passes.
    QTest::newRow("tall strip at 80") << 10 << 1000 << 80 << 0;
    QTest::newRow("300 rows exactly") << 100 << 300 << 100 << 300;
  }
  void rowsFollowTheAspectRatio() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, columns);
    QFETCH(int, rows);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(0xE3, 0x1D, 0x42));
    const PhotoChartRequest r = request(image, catalogueOf(kBlocks), 4, columns);
    if (rows == 0) {
      QCOMPARE(refusal([&] { photoToChart(r); }),
               QStringLiteral("This aspect ratio produces more than 300 rows. Choose fewer columns or crop the photo "
                              "first."));
    } else {
      const PortableChart chart = photoToChart(r);
      QCOMPARE(chart.width(), columns);
      QCOMPARE(chart.height(), rows);
    }
  }

  void refusals_data() {
    QTest::addColumn<int>("colors");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("emptyCatalogue");
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<QString>("message");
    const QString setup = QStringLiteral("Photo setup needs 1\u2013300 columns, 2\u201364 colors and a thread catalog.");
    const QByteArray png = encoded(blocks(kBlocks, 2, 2));
    // This row and the next three step just outside the allowed ranges, 64 to 65 and 2 to 1
    // colours, 1 to 0 and 300 to 301 columns. They share one message with the missing catalogue.
    QTest::newRow("65 colours") << 65 << 10 << false << png << setup;
    QTest::newRow("1 colour") << 1 << 10 << false << png << setup;
    QTest::newRow("0 columns") << 4 << 0 << false << png << setup;
    QTest::newRow("301 columns") << 4 << 301 << false << png << setup;
    QTest::newRow("no catalogue") << 4 << 10 << true << png << setup;
    QTest::newRow("not a picture") << 4 << 10 << false << QByteArray("just some text") << "Use a supported photo up to 40 megapixels.";
    const QByteArray photo = encoded(noisyPhoto(64, 64));
    // The first half still starts with a valid header, so the photo passes as a supported format
    // and fails while its pixels are decoded, which has a message of its own.
    QTest::newRow("cut short") << 4 << 10 << false << photo.left(photo.size() / 2) << "This image could not be read.";
    // A PNG header claiming 8000 x 5001 pixels is refused before decoding.
    QByteArray huge = png;
    // Width and height are big-endian: 0x1F40 = 8000 and 0x1389 = 5001, together 40,008,000
    // pixels, just over the limit. The cast is needed because 0x89 does not fit a signed char in a
    // braced list.
    const char size[] = {0, 0, 0x1F, 0x40, 0, 0, 0x13, char(0x89)};
    // Offset 16 follows the 8-byte signature, the 4-byte chunk length and the 4-byte chunk type.
    huge.replace(16, 8, QByteArray(size, 8));
    // The checksum covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is
    // stored at offset 29, high byte first. With the old checksum the header would count as
    // damaged, and the size would not be what is tested.
    const quint32 crc = crc32(huge.mid(12, 17));
    for (int i = 0; i < 4; ++i) huge[29 + i] = char(crc >> (24 - 8 * i));
    QTest::newRow("above 40 megapixels") << 4 << 10 << false << huge << "Use a supported photo up to 40 megapixels.";
  }
  void refusals() {
    QFETCH(int, colors);
    QFETCH(int, columns);
    QFETCH(bool, emptyCatalogue);
    QFETCH(QByteArray, photo);
    QFETCH(QString, message);
    PhotoChartRequest r;
    r.photo = photo;
    r.colors = colors;
    r.columns = columns;
    if (!emptyCatalogue) r.catalogue = catalogueOf(kBlocks);
    QCOMPARE(refusal([&] { photoToChart(r); }), message);
  }
};

VELMORIN_PORTABLE_SUITE(PhotoChartTest)
#include "photo_chart_test.moc"
