#pragma once
// Charts for the printable copies' tests and benchmark: a chart with a full
// stitch in every cell, a chart whose texts are full of markup, and the page
// fragments of a printable HTML document. QtCore only.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace velmorin::apptest {

// A chart with a full stitch in every cell, the colours 1 … `threads` taking
// turns along the rows. The first 62 threads store a letter or digit as their
// symbol, the rest none.
inline QByteArray denseChartText(int width, int height, int threads, const QByteArray& title = "Dense chart") {
  static constexpr char kSymbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QByteArray text =
      R"(<?xml version="1.0" encoding="UTF-8"?><chart><properties chartwidth=")" + QByteArray::number(width) +
      R"(" chartheight=")" + QByteArray::number(height) + R"(" charttitle=")" + title +
      R"(" author="A. Designer" copyright="2024"/><palette><palette_item index="0" number="cloth" name="Cloth" color="FFFFFF"/>)";
  for (int i = 1; i <= threads; ++i) {
    text += "<palette_item index=\"" + QByteArray::number(i) + "\" number=\"DMC " + QByteArray::number(100 + i) +
            "\" name=\"Thread " + QByteArray::number(i) + "\" color=\"" +
            QString::asprintf("%02X%02X%02X", (i * 37) % 256, (i * 91) % 256, (i * 53) % 256).toLatin1() + "\"";
    if (i <= 62) text += QByteArray(" symbol=\"") + kSymbols[i - 1] + "\"";
    text += "/>";
  }
  text += "</palette><fullstitches>";
  text.reserve(text.size() + static_cast<qsizetype>(width) * height * 40 + 64);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      text += "<stitch x=\"" + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) + "\" palindex=\"" +
              QByteArray::number(1 + (x + y) % threads) + "\"/>";
    }
  }
  text += "</fullstitches></chart>";
  return text;
}

// The title every hostile chart carries: markup that would close the SVG and
// run a script if it were written as it stands.
inline constexpr char kHostileTitle[] = R"(</svg><script>document.body.innerHTML="INJECTED"</script> & 'it')";

// A chart whose title, author, copyright, thread name, symbol and copy label
// hold markup, quotes and control characters.
inline QByteArray hostileChartText(int width, int height) {
  // Plain literals: Qt's moc reads "#" inside a raw string as a directive.
  return "<chart><properties chartwidth=\"" + QByteArray::number(width) + "\" chartheight=\"" +
         QByteArray::number(height) +
         "\" charttitle=\"&lt;/svg&gt;&lt;script&gt;document.body.innerHTML=&quot;INJECTED&quot;&lt;/script&gt; &amp; "
         "'it'&#1;\" author=\"&lt;i&gt;Ann&lt;/i&gt;\" copyright=\"&#169; &quot;2024&quot;&#9;\"/>"
         "<palette><palette_item index=\"0\" color=\"FFFFFF\"/><palette_item index=\"1\" number=\"&lt;b&gt;\" "
         "name=\"&quot;Red&quot; &amp; &lt;/text&gt;&lt;script&gt;x&lt;/script&gt;&#10;\" color=\"E31D42\" "
         "symbol=\"&lt;&amp;&gt;\"/></palette><fullstitches><stitch x=\"0\" y=\"0\" palindex=\"1\"/></fullstitches>"
         "<ornaments_inc_knots_and_beads><object objecttype=\"copylabel\" x1=\"1\" y1=\"1\" "
         "words=\"&lt;/text&gt;&lt;script&gt;x&lt;/script&gt;\"/></ornaments_inc_knots_and_beads></chart>";
}

// The inline SVG of every page of a printable HTML document, in order.
inline QStringList chartPageFragments(const QString& html) {
  QStringList fragments;
  const QString open = QStringLiteral("<svg class=\"chart\"");
  const QString close = QStringLiteral("</svg>");
  for (qsizetype at = html.indexOf(open); at >= 0; at = html.indexOf(open, at)) {
    const qsizetype end = html.indexOf(close, at);
    if (end < 0) break;
    fragments.push_back(html.mid(at, end + close.size() - at));
    at = end;
  }
  return fragments;
}

}  // namespace velmorin::apptest
