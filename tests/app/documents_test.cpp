// The state objects behind the screens, without a window and without the
// engine (its services are doubles): the task chains they wait with, and a
// chart document's opening, stale answers and edits.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPromise>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

#include "app/documents/chart_document.h"
#include "app/documents/preview_halves.h"
#include "app/documents/preview_png.h"
#include "app/services/file_store.h"
#include "app/util/task.h"
#include "app_test_support.h"
#include "support/engine_doubles.h"
#include "support/shell_test_support.h"
#include "support/app_suites.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Runs task chains, chart documents and the preview picture helpers on replies that the test
// controls. An Answer hands out an unfinished future, and give or fail settles it at a chosen
// moment, so the order of replies is part of a case. Many document tests call answerEveryOpen,
// replace the reply of interest, open a chart and wait for busy() to clear before reading the
// state. Follow-up steps run from the event loop: waitUntil turns it until something has happened,
// and spin turns it five times, since one step may queue another, to show that nothing more does.
void spin() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The number after the size is width times height: 10 by 8 gives 80, which agrees with the count
// of the single thread in answerEveryOpen.
ChartSummary summaryOf(const QString& title, qint64 width, qint64 height) {
  return ChartSummary(title, QString(), QString(), width, height, width * height, 1, QStringLiteral("oxs"));
}

// How a test PNG of 8-bit RGB rows is laid out.
struct StoredPngLayout {
  // 65535 is also the ceiling, as a stored block keeps its length in 16 bits.
  int blockBytes = 65535;  // the most data bytes a stored block holds
  int chunkBytes = 8192;   // the most bytes an IDAT chunk holds
  // The byte is written as given but the row data is never filtered to match, so with a value
  // other than 0 a reader undoes a step that was not done and gets other colours.
  quint8 filter = 0;       // every row's filter byte
  int extraRows = 0;       // rows of data after the picture's own
  int missingBytes = 0;    // data bytes left out at the end
};

// A PNG of `image`'s pixels as 8-bit RGB, stored in deflate blocks without
// compression, split into blocks and chunks as `layout` says, with correct
// checksums, so that Qt's reader takes it too.
QByteArray storedPng(const QImage& image, const StoredPngLayout& layout) {
  // The CRC-32 that PNG asks for, bit by bit: start from all ones, shift right with the reflected
  // polynomial and invert at the end.
  const auto crc = [](const QByteArray& bytes) {
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes) {
      // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed, which
      // would upset the upper 24 bits.
      c ^= quint8(byte);
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  // PNG numbers have the most significant byte first: 37 becomes 00 00 00 25.
  const auto be32 = [](quint32 v) {
    QByteArray out(4, 0);
    for (int i = 0; i < 4; ++i) out[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return out;
  };
  const auto chunk = [&](const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type) + data;
    // The length counts the data alone, while the checksum covers the type and the data.
    return be32(quint32(data.size())) + body + be32(crc(body));
  };
  QByteArray raw;
  for (int y = 0; y < image.height() + layout.extraRows; ++y) {
    raw.append(char(layout.filter));
    for (int x = 0; x < image.width(); ++x) {
      // Rows past the picture repeat its last row, which keeps y inside the image.
      const QRgb p = image.pixel(x, std::min(y, image.height() - 1));
      raw.append(char(qRed(p))).append(char(qGreen(p))).append(char(qBlue(p)));
    }
  }
  // The Adler-32 that ends a zlib stream: a is 1 plus the sum of the bytes, b the sum of the
  // values a takes, both modulo 65521.
  quint32 a = 1, b = 0;
  for (const char byte : raw) {
    a = (a + quint8(byte)) % 65521;
    b = (b + a) % 65521;
  }
  // Cut after the checksum and before the blocks are made. The block lengths fit the shortened
  // data, but the checksum still speaks for the whole.
  raw.chop(layout.missingBytes);
  QByteArray zlib("\x78\x01", 2);
  // The second condition lets empty data through once, so that the stream still gets a final
  // block.
  for (qsizetype at = 0; at < raw.size() || at == 0; at += layout.blockBytes) {
    const qsizetype n = std::min<qsizetype>(layout.blockBytes, raw.size() - at);
    const bool last = at + n >= raw.size();
    // The first byte marks the last block, then comes the length, low byte first, and below it the
    // same length inverted. 100 bytes give 64 00 and 9B FF.
    zlib.append(char(last ? 1 : 0)).append(char(n & 0xFF)).append(char(n >> 8));
    zlib.append(char(~n & 0xFF)).append(char((~n >> 8) & 0xFF));
    zlib.append(raw.mid(at, n));
    if (last) break;
  }
  // High byte first, unlike the block lengths above.
  zlib.append(be32((b << 16) | a));
  QByteArray header = be32(quint32(image.width())) + be32(quint32(image.height()));
  // The length is passed because the literal contains zero bytes, at which a QByteArray made from
  // a plain string would end.
  header.append(QByteArray("\x08\x02\x00\x00\x00", 5));
  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  png += chunk("IHDR", header);
  // A reader joins the IDAT chunks before inflating, so a cut may fall anywhere, even inside a
  // block's header.
  for (qsizetype at = 0; at < zlib.size(); at += layout.chunkBytes) png += chunk("IDAT", zlib.mid(at, layout.chunkBytes));
  png += chunk("IEND", {});
  return png;
}

// The pixels are not filled in, so tests compare the size of these pictures and not their content.
QByteArray pngOf(int width, int height) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImage(width, height, QImage::Format_RGB32).save(&buffer, "PNG");
  return bytes;
}

// A chart that opens at once: its summary, a preview and a palette of one thread.
void answerEveryOpen(ScriptedCharts& charts) {
  // The title comes from the file name, "rose" for /charts/rose.oxs. A test that passes its own
  // summary says "Rose", which tells the two sources apart. Tests replace single handlers after
  // this call, since calling it later would overwrite theirs.
  charts.onSummary = [](const ChartRef& chart) {
    return QtFuture::makeReadyFuture(summaryOf(QFileInfo(chart.path).baseName(), 10, 8));
  };
  charts.onPreview = [](const PreviewRequest&) { return QtFuture::makeReadyFuture(pngOf(201, 161)); };
  charts.onPalette = [](const ChartRef&) {
    return QtFuture::makeReadyFuture(QList<PaletteEntry>{PaletteEntry(1, "DMC 310", "Black", "000000", "X", 80, 0)});
  };
}

}  // namespace

// A stash whose palette matches are answered by the test; counts the questions.
class DocumentsHeldStash final : public StashService {
 public:
  int asked = 0;
  // One answer serves all questions, so `asked` is what shows a repeated one.
  Answer<QList<PaletteInventoryStatus>> matched;
  QFuture<QList<InventoryItem>> threads() override { return QtFuture::makeReadyFuture(QList<InventoryItem>()); }
  QFuture<QList<InventoryItem>> add(const InventoryItem&) override { return threads(); }
  QFuture<QList<InventoryItem>> upsert(const InventoryItem&) override { return threads(); }
  QFuture<QList<InventoryItem>> remove(const QString&, const QString&) override { return threads(); }
  QFuture<QList<PaletteInventoryStatus>> matchPalette(const ChartRef&) override {
    ++asked;
    return matched.future();
  }
};

// Each test makes its own doubles and documents. The FileStore instance and the environment are
// shared by the whole process.
class DocumentsTest : public QObject {
  Q_OBJECT

 private slots:
  void taskStepsRunInOrderHoldingTheBusyFlag() {
    QObject receiver;
    BusyFlag busy;
    Answer<int> first;
    Answer<QString> second;
    QStringList seen;
    int failures = 0;
    Task(&receiver, first.future())
        .holding(busy)
        .then([&](int n) {
          seen << QString::number(n);
          // A step that returns a future makes the chain wait for it, and the next step receives
          // the value inside.
          return second.future();
        })
        .then([&](const QString& text) {
          seen << text;
          // A plain value goes straight on to the next step; here it is 5, the length of "seven".
          return text.size();
        })
        .then([&](qsizetype size) { seen << QString::number(size); })
        .onFailed([&](std::exception_ptr) { ++failures; });
    // The flag is set as soon as the chain is built, before any answer.
    QVERIFY(busy.isSet());
    first.give(7);
    spin();
    QCOMPARE(seen, QStringList{"7"});
    QVERIFY(busy.isSet());  // still waiting for the second answer
    second.give(QStringLiteral("seven"));
    QVERIFY(waitUntil([&] { return seen.size() == 3; }));
    QCOMPARE(seen, (QStringList{"7", "seven", "5"}));
    // Cleared when the chain has ended, not between its steps.
    QVERIFY(!busy.isSet());
    QCOMPARE(failures, 0);
  }

  void aFailedStepReachesTheHandlerOnceAndEndsTheChain() {
    QObject receiver;
    BusyFlag busy;
    Answer<int> first;
    bool laterStepRan = false;
    QStringList failures;
    Task(&receiver, first.future())
        .holding(busy)
        .then([](int) -> int { throw std::runtime_error("step broke"); })
        .then([&](int) { laterStepRan = true; })
        .onFailed([&](std::exception_ptr error) { failures << EngineError::of(error).text; });
    first.give(1);
    QVERIFY(waitUntil([&] { return !failures.isEmpty(); }));
    // Further turns of the loop give a second call of the handler, or the skipped step, the chance
    // to show up before the checks.
    spin();
    QCOMPARE(failures, QStringList{"step broke"});
    QVERIFY(!laterStepRan);
    QVERIFY(!busy.isSet());

    // A failed future, the same.
    Answer<int> failing;
    Task(&receiver, failing.future())
        .holding(busy)
        .then([&](int) { laterStepRan = true; })
        .onFailed([&](std::exception_ptr error) { failures << EngineError::of(error).text; });
    failing.fail("engine said no");
    // The handler appends to the same list, so two entries mean one call for each of the two
    // chains.
    QVERIFY(waitUntil([&] { return failures.size() == 2; }));
    QCOMPARE(failures.last(), QStringLiteral("engine said no"));
    QVERIFY(!laterStepRan && !busy.isSet());
  }

  void staleAnswersAndAGoneReceiverStopTheChainQuietly() {
    BusyFlag busy;
    int generation = 1;
    Answer<int> answer;
    bool ran = false;
    bool failed = false;
    QObject receiver;
    // The guard holds this number by value and `generation` by reference, so it compares the
    // moment of asking with the present.
    const int asked = generation;
    Task(&receiver, answer.future())
        .guardedBy([&, asked] { return asked == generation; })
        .holding(busy)
        .then([&](int) { ran = true; })
        .onFailed([&](std::exception_ptr) { failed = true; });
    ++generation;  // another chart was opened meanwhile
    answer.give(3);
    // A stale answer runs no step and no failure handler but must still release the flag, or the
    // screen would stay busy for good.
    QVERIFY(waitUntil([&] { return !busy.isSet(); }));
    QVERIFY(!ran && !failed);

    // Stale failures are dropped too.
    Answer<int> late;
    // This chain has no steps, and its guard never passes, so the failure handler is the one thing
    // that could run.
    Task(&receiver, late.future()).guardedBy([] { return false; }).holding(busy).onFailed([&](std::exception_ptr) {
      failed = true;
    });
    late.fail("too late");
    QVERIFY(waitUntil([&] { return !busy.isSet(); }));
    QVERIFY(!failed);

    auto gone = std::make_unique<QObject>();
    Answer<int> orphan;
    Task(gone.get(), orphan.future()).holding(busy).then([&](int) { ran = true; });
    QVERIFY(busy.isSet());
    gone.reset();
    // Checked without turning the event loop: destroying the receiver releases the flag there and
    // then.
    QVERIFY(!busy.isSet());
    orphan.give(4);
    spin();
    QVERIFY(!ran);
  }

  void anOpeningFailureShowsTheSentenceOfItsKind() {
    EngineDoubles engine;
    engine.charts.onSummary = [](const ChartRef&) {
      return engineFailure<ChartSummary>(
          QStringLiteral("[io_error] cannot access /x/gone.oxs: No such file or directory"));
    };
    ChartDocument document(QStringLiteral("DMC"), engine.services());
    document.open(QStringLiteral("/x/gone.oxs"));
    // Busy from the call itself, although the double's reply is already a finished future.
    QVERIFY(document.busy());
    QVERIFY(waitUntil([&] { return !document.busy(); }));
    // The engine's own text stays in the debug console.
    QCOMPARE(document.errorText(),
             std::optional<QString>(QStringLiteral("Could not open the file. Check that it is still available.")));
    QVERIFY(!document.summary());
    // A chart that could not be opened must not enter the library's list.
    QVERIFY(engine.library.pushed.isEmpty());
  }

  void aChartOpenedWithItsSummaryAsksForThePreviewFirstAndLosesNothing() {
    EngineDoubles engine;
    answerEveryOpen(engine.charts);
    Answer<QByteArray> preview;
    // Replaces the immediate preview set by answerEveryOpen, so the state can be looked at while
    // the engine is still drawing.
    engine.charts.onPreview = [&](const PreviewRequest&) { return preview.future(); };
    engine.charts.onSourcePath = [](const QString&) {
      return QtFuture::makeReadyFuture(std::optional<QString>(QStringLiteral("/patterns/rose.pdf")));
    };
    ChartDocument document(QStringLiteral("DMC"), engine.services());
    document.open(QStringLiteral("/charts/rose.oxs"), summaryOf(QStringLiteral("Rose"), 10, 8));
    spin();
    // The engine reads the chart once, for the preview; nothing else is asked meanwhile.
    QCOMPARE(engine.charts.calls, QStringList{QStringLiteral("preview /charts/rose.oxs")});
    QVERIFY(document.busy());
    // The summary was handed over with open(), yet it is not shown until the preview has arrived.
    QVERIFY(!document.summary());
    preview.give(pngOf(201, 161));
    QVERIFY(waitUntil([&] { return !document.busy(); }));
    // No summary call appears, as the one passed in is used. The source path and the palette are
    // asked for after the preview, in this order.
    QCOMPARE(engine.charts.calls, (QStringList{QStringLiteral("preview /charts/rose.oxs"),
                                              QStringLiteral("sourcePath /charts/rose.oxs"),
                                              QStringLiteral("palette /charts/rose.oxs")}));
    QCOMPARE(document.summary()->title(), QStringLiteral("Rose"));
    QCOMPARE(document.previewSize(), std::optional<QSize>(QSize(201, 161)));
    QCOMPARE(document.palette().size(), 1);
    QCOMPARE(document.sourcePath(), std::optional<QString>(QStringLiteral("/patterns/rose.pdf")));
    QCOMPARE(engine.library.pushed, QStringList{QStringLiteral("/charts/rose.oxs")});
  }

  void theStashIsAskedBesideThePaletteWhoseThreadsItsAnswerMarks() {
    const struct {
      const char* name;
      bool threads;
      bool stashFails;
      // The number of statuses the document should end up with, not the number the stash sends.
      int statuses;
    } cases[] = {
        {"matched", true, false, 1},
        {"stash unreadable", true, true, 0},
        {"no threads", false, false, 0},
    };
    for (const auto& c : cases) {
      EngineDoubles engine;
      answerEveryOpen(engine.charts);
      Answer<QList<PaletteEntry>> palette;
      engine.charts.onPalette = [&](const ChartRef&) { return palette.future(); };
      // Declared before the document, which reaches it through a pointer in `services`, so it is
      // destroyed after it.
      DocumentsHeldStash stash;
      EngineServices services = engine.services();
      services.stash = &stash;
      ChartDocument document(QStringLiteral("DMC"), services);
      document.open(QStringLiteral("/charts/rose.oxs"));
      // Asked before the palette has answered.
      QVERIFY2(waitUntil([&] { return stash.asked == 1; }), c.name);
      QVERIFY2(document.busy(), c.name);
      palette.give(c.threads ? QList<PaletteEntry>{PaletteEntry(1, "DMC 310", "Black", "000000", "X", 80, 0)}
                             : QList<PaletteEntry>());
      if (c.stashFails) {
        stash.matched.fail(QStringLiteral("[io_error] unreadable"));
      } else {
        // The status carries the number 1, like the single palette entry. In the case without
        // threads it has no entry to mark and is dropped.
        stash.matched.give({PaletteInventoryStatus(1, true, false, false, 2)});
      }
      QVERIFY2(waitUntil([&] { return !document.busy(); }), c.name);
      // An unreadable stash costs the marks and nothing else: the chart opens with its palette and
      // no error.
      QVERIFY2(!document.errorText(), c.name);
      QCOMPARE(document.palette().size(), c.threads ? 1 : 0);
      QCOMPARE(document.paletteStatus().size(), c.statuses);
      QCOMPARE(stash.asked, 1);
    }
  }

  void readsAStoredPreviewAsQtsReaderDoes() {
    // A picture with a different colour in every pixel of its first rows.
    QImage picture(37, 23, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
      // The first two channels stay within a byte, at most 36 × 7 = 252 and 22 × 11 = 242. The
      // product reaches 792 and needs the mask.
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) & 0xFF));
    }
    QByteArray deflated;
    {
      QBuffer buffer(&deflated);
      buffer.open(QIODevice::WriteOnly);
      QVERIFY(picture.save(&buffer, "PNG"));
    }
    // The raw data is 23 rows of 1 + 3 × 37 bytes, 2576 in all. The first case puts them in one
    // block; the second makes 26 blocks, a stream of 2712 bytes cut into 388 chunks.
    const struct {
      const char* name;
      QByteArray png;
      bool showsThePicture;  // else whatever Qt's reader makes of it
    } cases[] = {
        {"one block, one chunk", storedPng(picture, {65535, 1 << 20}), true},
        // Pixels and rows split between blocks, and blocks between chunks.
        {"split everywhere", storedPng(picture, {100, 7}), true},
        {"rows marked filtered", storedPng(picture, {65535, 8192, 1}), false},
        {"rows past the picture", storedPng(picture, {65535, 8192, 0, 2}), true},
        {"data cut short", storedPng(picture, {65535, 8192, 0, 0, 40}), false},
        {"compressed", deflated, true},
        {"no PNG", QByteArray("not a picture"), false},
        {"cut in the header", storedPng(picture, {}).left(30), false},
    };
    for (const auto& c : cases) {
      const QImage read = readPreviewPng(c.png);
      // Qt's reader sets the standard, also for damaged input: where it gives no image, neither
      // may the reader under test.
      const QImage qts = QImage::fromData(c.png, "PNG");
      QVERIFY2(read.isNull() == qts.isNull(), c.name);
      if (qts.isNull()) continue;
      QCOMPARE(read.format(), QImage::Format_ARGB32_Premultiplied);
      QVERIFY2(read == qts.convertToFormat(QImage::Format_ARGB32_Premultiplied), c.name);
      // Compared with the source as well, so that two readers making the same mistake would not
      // pass.
      if (c.showsThePicture) QVERIFY2(read == picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), c.name);
    }
  }

  void storesEveryPreviewInThePaintersFormatWithItsPixels() {
    // An opaque preview (as the engine draws them) and one with see-through pixels.
    const struct {
      const char* name;
      QImage::Format format;
      QColor color;
    } cases[] = {
        {"opaque", QImage::Format_RGB32, QColor(200, 30, 60)},
        {"see-through", QImage::Format_ARGB32, QColor(200, 30, 60, 128)},
    };
    for (const auto& c : cases) {
      QImage drawn(7, 5, c.format);
      drawn.fill(c.color);
      // One pixel that differs, and is opaque in both cases, so that an image filled with a single
      // colour would not pass.
      drawn.setPixelColor(3, 2, QColor(10, 250, 90));
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      QVERIFY(drawn.save(&buffer, "PNG"));
      EngineDoubles engine;
      answerEveryOpen(engine.charts);
      engine.charts.onPreview = [png](const PreviewRequest&) { return QtFuture::makeReadyFuture(png); };
      ChartDocument document(QStringLiteral("DMC"), engine.services());
      document.open(QStringLiteral("/charts/rose.oxs"), summaryOf(QStringLiteral("Rose"), 7, 5));
      QVERIFY2(waitUntil([&] { return document.summary().has_value() && !document.busy(); }), c.name);
      const QImage& shown = document.previewImage();
      QCOMPARE(shown.format(), QImage::Format_ARGB32_Premultiplied);
      QCOMPARE(shown.size(), QSize(7, 5));
      // Alpha takes part in the comparison, so the half-transparent case would notice a picture
      // flattened on the way.
      QCOMPARE(shown, drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
  }

  void aFirstPreviewAskedAheadIsShownWhenItIsTheOneTheDocumentWouldAskFor() {
    // A chart large enough to show first smaller than at its cell size.
    const ChartSummary summary = summaryOf(QStringLiteral("Rose"), 200, 250);
    const QString path = QStringLiteral("/charts/rose.oxs");
    const QSize view(1168, 752);
    const struct {
      const char* name;
      QString brand;      // the brand the preview was asked ahead in
      bool laterCell;     // asked ahead at another cell size
      bool used;
    } cases[] = {
        {"the same request", QStringLiteral("DMC"), false, true},
        {"another brand", QStringLiteral("Anchor"), false, false},
        {"another cell size", QStringLiteral("DMC"), true, false},
    };
    for (const auto& c : cases) {
      EngineDoubles engine;
      answerEveryOpen(engine.charts);
      ChartDocument laidOut(QStringLiteral("DMC"), engine.services());
      // askFirstPreviewAhead is static and takes no view size, so a document is given the one used
      // below before the call.
      laidOut.setViewPixels(view);
      std::optional<PendingPreview> ahead = ChartDocument::askFirstPreviewAhead(path, c.brand, summary, engine.services());
      QVERIFY2(ahead.has_value(), c.name);
      // One pixel more a cell is enough to make the request differ from the one the document would
      // send.
      if (c.laterCell) ahead->request.cellPx += 1;
      // A size of its own, 7 × 5 against 201 × 161, shows at the end which of the two previews was
      // taken.
      ahead->png = QtFuture::makeReadyFuture(pngOf(7, 5));
      // The document's own first preview comes at once; the one at the cell size that follows is held.
      Answer<QByteArray> sharper;
      QList<int> asked;
      engine.charts.onPreview = [&](const PreviewRequest& request) {
        asked << request.cellPx;
        // Taking the added pixel off again gives the cell size of the document's own first
        // request. That request is answered at once and the sharper one never, which shows that
        // busy() does not wait for it.
        return asked.size() == 1 && request.cellPx == ahead->request.cellPx - (c.laterCell ? 1 : 0)
                   ? QtFuture::makeReadyFuture(pngOf(201, 161))
                   : sharper.future();
      };
      ChartDocument document(QStringLiteral("DMC"), engine.services());
      document.setViewPixels(view);
      document.open(path, summary, ahead);
      QVERIFY2(waitUntil([&] { return document.summary().has_value() && !document.busy(); }), c.name);
      // Then only the preview at the chart's cell size is asked for.
      QCOMPARE(asked.size(), c.used ? 1 : 2);
      QCOMPARE(asked.back(), document.cellSize());
      QCOMPARE(document.previewImage().size(), c.used ? QSize(7, 5) : QSize(201, 161));
    }
  }

  void aFailedPreviewOfAChartOpenedWithItsSummaryEndsTheOpening() {
    EngineDoubles engine;
    answerEveryOpen(engine.charts);
    engine.charts.onPreview = [](const PreviewRequest&) {
      return engineFailure<QByteArray>(QStringLiteral("[io_error] cannot access /x/gone.oxs: No such file or directory"));
    };
    ChartDocument document(QStringLiteral("DMC"), engine.services());
    document.open(QStringLiteral("/x/gone.oxs"), summaryOf(QStringLiteral("Gone"), 10, 8));
    QVERIFY(waitUntil([&] { return !document.busy(); }));
    QVERIFY(document.errorText().has_value());
    // The caller's summary is not kept when the preview fails, so the document does not look open.
    QVERIFY(!document.summary());
    QVERIFY(engine.library.pushed.isEmpty());
  }

  void aPreviewAnsweredAfterItsDocumentIsGoneIsDropped() {
    EngineDoubles engine;
    answerEveryOpen(engine.charts);
    Answer<QByteArray> preview;
    engine.charts.onPreview = [&](const PreviewRequest&) { return preview.future(); };
    {
      ChartDocument document(QStringLiteral("DMC"), engine.services());
      document.open(QStringLiteral("/charts/rose.oxs"), summaryOf(QStringLiteral("Rose"), 10, 8));
      // Lets the request go out before the document is destroyed at the end of the block.
      spin();
    }
    // The viewer was closed while the engine drew: its answer reaches nothing.
    preview.give(pngOf(201, 161));
    spin();
    // An answer that still reached the document would have led to the source path and palette
    // calls.
    QCOMPARE(engine.charts.calls, QStringList{QStringLiteral("preview /charts/rose.oxs")});
  }

  void answersForAChartNoLongerShownAreDropped() {
    EngineDoubles engine;
    answerEveryOpen(engine.charts);
    Answer<ChartSummary> late;
    engine.charts.onSummary = [&](const ChartRef& chart) {
      if (chart.path.endsWith(QLatin1String("a.oxs"))) return late.future();
      return QtFuture::makeReadyFuture(summaryOf(QStringLiteral("B"), 12, 9));
    };
    ChartDocument document(QStringLiteral("DMC"), engine.services());
    document.open(QStringLiteral("/charts/a.oxs"));
    // Opened without turning the event loop in between, while the first chart's summary is
    // outstanding.
    document.open(QStringLiteral("/charts/b.oxs"));
    QVERIFY(waitUntil([&] { return !document.busy() && document.summary().has_value(); }));
    late.give(summaryOf(QStringLiteral("A"), 3, 3));
    spin();
    QCOMPARE(document.summary()->title(), QStringLiteral("B"));
    QCOMPARE(*document.path(), QStringLiteral("/charts/b.oxs"));
    QVERIFY(!document.busy());
    QCOMPARE(engine.library.pushed, QStringList{QStringLiteral("/charts/b.oxs")});
    // A dropped summary must not set off the steps that follow it either.
    QVERIFY(!engine.charts.calls.contains(QStringLiteral("preview /charts/a.oxs")));
  }

  void anEditOfAChartNoLongerShownIsNotPushedOnTheNewOnesHistory() {
    QTemporaryDir dir;
    // QDir::tempPath() reads this variable on Unix, so the undo copies land where the test can
    // list them.
    qputenv("TMPDIR", dir.path().toUtf8());
    const QString first = dir.filePath(QStringLiteral("first.oxs"));
    QFile file(first);
    // A real file, because an edit begins by copying the chart on disk; the engine doubles never
    // read it.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("<chart/>") > 0);
    // Closing writes out the buffered bytes, so the copy is made from the complete file.
    file.close();
    EngineDoubles engine;
    answerEveryOpen(engine.charts);
    Answer<qint64> rect;
    engine.charts.onMarkRect = [&](const RectMark&) { return rect.future(); };
    ChartDocument document(QStringLiteral("DMC"), engine.services());
    document.open(first);
    QVERIFY(waitUntil([&] { return !document.busy() && document.summary().has_value(); }));
    document.markRect(Cell{0, 0}, Cell{2, 2}, false);
    // The copy is taken, then the engine is asked; meanwhile another chart opens.
    QVERIFY(waitUntil([&] { return engine.charts.calls.contains(QStringLiteral("markRect ") + first); }));
    document.open(dir.filePath(QStringLiteral("second.oxs")));
    // The edit succeeds, but for a chart that is no longer shown.
    rect.give(9);
    // An edit of the earlier chart is counted until it is answered, so zero means that its late
    // reply has been dealt with.
    QVERIFY(waitUntil([&] { return document.pendingEdits() == 0 && !document.busy(); }));
    // Undoing it would have written the first chart's copy over the second.
    QVERIFY(document.undoHistory().isEmpty());
    // File work goes through the FileStore, so the folder is examined after its queue has drained.
    // Then neither a copy nor a snapshot folder may remain.
    FileStore::instance().waitForIdle();
    QVERIFY(waitUntil([&] {
      return QDir(dir.path()).entryList({QStringLiteral("undo_*.oxs")}, QDir::Files, QDir::NoSort).isEmpty() &&
             !document.snapshotDir();
    }));
  }

  void recoveredFuturesAnswerTheirFallback() {
    Answer<int> failing;
    QFuture<int> safe = recovered(failing.future(), -1);
    failing.fail("nope");
    QVERIFY(waitFor(safe));
    // result() would throw for a failed future; here the failure has been replaced by the
    // fallback.
    QCOMPARE(safe.result(), -1);
  }

  void aPreviewHalvesToTheAverageOfEachTwoByTwoPixels() {
    // A 3 x 3 picture: the odd last column and row average with themselves.
    QImage image(3, 3, QImage::Format_ARGB32_Premultiplied);
    const QRgb pixels[3][3] = {{qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(10, 20, 30)},
                               {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(30, 40, 50)},
                               {qRgb(1, 2, 3), qRgb(3, 2, 1), qRgb(200, 100, 0)}};
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) image.setPixel(x, y, pixels[y][x]);
    }
    const QImage half = halvedImage(image);
    // Odd sizes round up: (3 + 1) / 2 = 2 each way.
    QCOMPARE(half.size(), QSize(2, 2));
    QCOMPARE(half.format(), QImage::Format_ARGB32_Premultiplied);
    const struct {
      QPoint at;
      QRgb expected;
    } cases[] = {
        {{0, 0}, qRgb(128, 128, 128)},  // (0 + 255 + 255 + 0 + 2) / 4, rounded
        {{1, 0}, qRgb(20, 30, 40)},
        {{0, 1}, qRgb(2, 2, 2)},
        {{1, 1}, qRgb(200, 100, 0)},
    };
    // For the pixel at (1, 0) the last column counts twice: red is (10 + 10 + 30 + 30 + 2) / 4 =
    // 20 in whole numbers. For (0, 1) the last row does: (1 + 3 + 1 + 3 + 2) / 4 = 2.
    for (const auto& c : cases) QCOMPARE(half.pixel(c.at), c.expected);
    // Half-transparent pixels average as premultiplied colours.
    QImage faint(2, 1, QImage::Format_ARGB32_Premultiplied);
    // setPixel and pixel use the stored values of this format as they are, so the colours given
    // are already multiplied and may not exceed the alpha of 100. The single row counts twice: red
    // is (100 + 0 + 100 + 0 + 2) / 4 = 50.
    faint.setPixel(0, 0, qRgba(100, 50, 0, 100));
    faint.setPixel(1, 0, qRgba(0, 0, 0, 0));
    QCOMPARE(halvedImage(faint).pixel(0, 0), qRgba(50, 25, 0, 50));

    // Halving goes on while the image to halve is 32 pixels or more each way.
    const QList<QImage> halves = successiveHalves(QImage(801, 1001, QImage::Format_ARGB32_Premultiplied));
    QList<QSize> sizes;
    for (const QImage& h : halves) sizes << h.size();
    // The source itself is not in the list. 51 × 63 is still halved, to 26 × 32, and there the
    // width is below 32 and the series ends.
    QCOMPARE(sizes, (QList<QSize>{{401, 501}, {201, 251}, {101, 126}, {51, 63}, {26, 32}}));
  }
};

VELMORIN_APP_SUITE_GUILESS_MAIN("documents", DocumentsTest)
#include "documents_test.moc"
