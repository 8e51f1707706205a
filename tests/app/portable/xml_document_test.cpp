// The XML document model: byte-for-byte round trips, the escaping rules of
// the writer, refusals of text that is not well-formed, and the limits.

#include <QDir>
#include <QtTest>

#include <string>

#include "app/portable/xml_document.h"
#include "engine/core/oxs.h"
#include "portable_test_support.h"

using namespace velmorin::app;
using namespace velmorin::apptest;

namespace {

// Gives the message of the XmlParseError, or an empty string when the text parses, so a test that
// expects a refusal fails on an accepted text. Other exception types pass through.
QString parseFailure(const QByteArray& text, const XmlLimits& limits = {}) {
  try {
    XmlDocument::parse(text, limits);
  } catch (const XmlParseError& error) {
    return QString::fromUtf8(error.what());
  }
  return QString();
}

// The text the engine's own OXS writer gives for `text`.
QByteArray engineWritten(const QByteArray& text) {
  // A text the engine cannot parse or write gives an empty array, which the caller takes as a sign
  // to make no row for it.
  auto chart = velmorin::parse_oxs(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  if (!chart) return QByteArray();
  auto written = velmorin::write_oxs_string(*chart);
  if (!written) return QByteArray();
  return QByteArray::fromStdString(*written);
}

}  // namespace

// Most tests compare both write() and writeRewritten() with the same expected bytes, so that the
// path that copies unchanged source text and the path that writes from the model cannot drift
// apart.
class XmlDocumentTest : public QObject {
  Q_OBJECT

 private slots:
  void roundTripIsByteForByte_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("every node kind, CRLF and indentation") << fixture("portable/every_node_kind.oxs");
    QTest::newRow("byte order mark and prefixed root") << fixture("portable/byte_order_mark.oxs");
    // If the sample cannot be opened the row holds an empty array, and the test's check for empty
    // text then reports it instead of passing on nothing.
    QTest::newRow("sample chart") << [] {
      QFile file(QStringLiteral(VELMORIN_APP_ASSETS "/sample.oxs"));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Each value keeps the kind of quote it was read with, so the other kind can stand inside it
    // unescaped.
    QTest::newRow("both quotes") << QByteArray(R"(<a x='1' y="2" z='"' w="'"/>)");
    QTest::newRow("self-closing and empty") << QByteArray("<a><b/><c></c><d>\n</d><e x=\"\"/></a>");
    // Nodes before and after the root are part of the document too, as are the spacing inside a
    // processing instruction and the blank lines at the end.
    QTest::newRow("comments and processing instructions everywhere")
        << QByteArray("<?pi first?><!--a--><r><!-- b --><?pi  data ?></r><!--c-->\n\n");
    QTest::newRow("CDATA with markup") << QByteArray("<r><![CDATA[<not-a-tag> & ]]><![CDATA[]]></r>");
    QTest::newRow("declared entities are kept, unexpanded")
        << QByteArray("<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><r>x</r>");
    // Carriage returns in text are kept as read, without the usual XML folding of line ends into a
    // line feed; otherwise files with CRLF would not come back byte for byte.
    QTest::newRow("unicode and carriage returns") << QByteArray("<r t=\"♥ Ü\">\r\nline\r</r>");
    // The engine writes its fixed form: the declaration, a line feed and the
    // root. Its writer escapes ">" and leaves tabs in values as they are,
    // where this one writes ">" and "&#x9;": texts holding either read back
    // to the same document but not to the same bytes (see the next case).
    const QDir seeds(QStringLiteral(VELMORIN_FIXTURES "/fuzz/fuzz_oxs"));
    // The rows depend on the files in the folder: a new seed that the engine can read becomes a
    // case by itself.
    for (const QString& name : seeds.entryList(QDir::Files, QDir::Name)) {
      const QByteArray written = engineWritten(fixture(QStringLiteral("fuzz/fuzz_oxs/") + name));
      // Any tab leaves the seed out, even one in text that would round trip, since this check does
      // not look at where the tab stands.
      if (!written.isEmpty() && !written.contains("&gt;") && !written.contains('\t')) {
        QTest::newRow(qPrintable(QStringLiteral("engine wrote ") + name)) << written;
      }
    }
  }
  void roundTripIsByteForByte() {
    QFETCH(QByteArray, text);
    QVERIFY(!text.isEmpty());
    const XmlDocument doc = XmlDocument::parse(text);
    QCOMPARE(doc.write(), text);
    QCOMPARE(doc.writeRewritten(), text);
  }

  // Reading keeps the tab in the value as a tab, and writing turns it into a reference, because an
  // XML reader that normalises values would make a bare tab a space. The output is then stable:
  // reading and writing it once more changes nothing.
  void engineEscapesReadBackToTheSameDocument() {
    const QByteArray engine = "<r a=\"x\ty\">1 &gt; 0</r>";
    const QByteArray ours = XmlDocument::parse(engine).write();
    QCOMPARE(ours, QByteArray("<r a=\"x&#x9;y\">1 > 0</r>"));
    QCOMPARE(XmlDocument::parse(ours).attributeValue(XmlDocument::parse(ours).rootElement(), 0), std::string_view("x\ty"));
    QCOMPARE(XmlDocument::parse(ours).write(), ours);
  }

  void decodesReferencesAndEscapesAgain_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("written");
    // Decimal 65 is A and hexadecimal 42 is B. Once decoded, a character no longer remembers how
    // it was spelled, so only what must be escaped comes back escaped: "<" and the surrounding
    // quote, but not ">".
    QTest::newRow("predefined and character references") << QByteArray("<r a=\"&lt;&#65;&#x42;&gt;&quot;\"/>")
                                                          << QByteArray("<AB>\"") << QByteArray(R"(<r a="&lt;AB>&quot;"/>)");
    // Here the value is in single quotes, so the apostrophe is the one to escape and the double
    // quotes stay bare.
    QTest::newRow("apostrophe in single quotes")
        << QByteArray("<r a='it&apos;s \"so\"'/>") << QByteArray("it's \"so\"") << QByteArray("<r a='it&apos;s \"so\"'/>");
    // References are always written in upper-case hexadecimal, so the decimal 13 comes back as xD.
    // The bare line feed also becomes a reference.
    QTest::newRow("line feed, carriage return and tab in a value")
        << QByteArray("<r a=\"1\n2&#13;3&#9;\"/>") << QByteArray("1\n2\r3\t") << QByteArray("<r a=\"1&#xA;2&#xD;3&#x9;\"/>");
    // Control characters are written as references, with U+0085 as the exception: it comes out as
    // its UTF-8 bytes, and so does U+00A0, which is past the control range.
    QTest::newRow("control characters in a value")
        << QByteArray("<r a=\"&#1;&#x7F;&#x84;&#x85;&#x86;&#x9F;&#xA0;\"/>")
        << QByteArray("\x01\x7F\xC2\x84\xC2\x85\xC2\x86\xC2\x9F\xC2\xA0")
        << QByteArray("<r a=\"&#x1;&#x7F;&#x84;\xC2\x85&#x86;&#x9F;\xC2\xA0\"/>");
  }
  void decodesReferencesAndEscapesAgain() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, written);
    XmlDocument doc = XmlDocument::parse(text);
    const XmlNode root = doc.rootElement();
    QCOMPARE(QByteArray::fromStdString(std::string(doc.attributeValue(root, 0))), value);
    QCOMPARE(doc.write(), written);
    QCOMPARE(doc.writeRewritten(), written);
    // The written form must be a fixed point: parsing it and writing again gives the same bytes.
    QCOMPARE(XmlDocument::parse(written).write(), written);
  }

  // Text has looser rules than values: tab, line feed and carriage return are written bare, quotes
  // play no part, and ">" is escaped only after "]]", where it would otherwise spell the end of a
  // CDATA section. The other control characters still become references.
  void escapesText() {
    XmlDocument doc = XmlDocument::parse("<r>a &amp; &lt;b&gt; ]]&gt; &#1;&#x9;\n\r&#x86;</r>");
    QCOMPARE(doc.write(), QByteArray("<r>a &amp; &lt;b> ]]&gt; &#x1;\t\n\r&#x86;</r>"));
  }

  // The writer copies what was read in its own form and unchanged; the rest
  // it writes from the model. Both must give the same text.
  void copyingGivesTheWrittenForm_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("written");
    // White space inside tags is not part of the model, so it shrinks to the one form the writer
    // uses, while the single quotes around 2 stay. Such an element cannot be copied from the
    // source as it stands.
    QTest::newRow("white space in tags") << QByteArray("<r  a=\"1\"><b x = '2' /><c\n/></r >")
                                         << QByteArray("<r a=\"1\"><b x='2'/><c/></r>");
    // Only the first element differs from the written form; its unchanged neighbour must come out
    // the same whether it is copied or written anew.
    QTest::newRow("tab in a value") << QByteArray("<r><a v=\"x\ty\"/><b/></r>") << QByteArray("<r><a v=\"x&#x9;y\"/><b/></r>");
    QTest::newRow("]]> in text") << QByteArray("<r><a>]]></a><b/></r>") << QByteArray("<r><a>]]&gt;</a><b/></r>");
    QTest::newRow("C1 control in text") << QByteArray("<r><a>\xC2\x80\xC2\x85\xC2\xA9</a></r>")
                                        << QByteArray("<r><a>&#x80;\xC2\x85\xC2\xA9</a></r>");
    QTest::newRow("references") << QByteArray("<r><a v=\"&#x41;\">&gt;</a><b v='&amp;'/></r>")
                                << QByteArray("<r><a v=\"A\">></a><b v='&amp;'/></r>");
    QTest::newRow("all in the written form") << QByteArray("<r><a v=\"1\"/><b>\n t \n</b><c></c></r>")
                                             << QByteArray("<r><a v=\"1\"/><b>\n t \n</b><c></c></r>");
  }
  void copyingGivesTheWrittenForm() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);
    const XmlDocument doc = XmlDocument::parse(text);
    QCOMPARE(doc.write(), written);
    QCOMPARE(doc.writeRewritten(), written);
  }

  // Covers three kinds of change: a child added, a child removed and an attribute set. Each must
  // show in the output although the ancestors and neighbours were read in copyable form. The node
  // handles are taken before the edits and must stay usable after them.
  void editsEndTheCopying() {
    XmlDocument doc = XmlDocument::parse("<r><a x=\"1\"/><b><c/><d/></b><e></e></r>");
    const XmlNode root = doc.rootElement();
    const XmlNode a = doc.firstChildElement(root);
    const XmlNode b = doc.nextSiblingElement(a);
    const XmlNode e = doc.nextSiblingElement(b);
    doc.appendChild(a, doc.createElement(doc.intern("m")));
    doc.remove(doc.firstChildElement(b));
    doc.setAttribute(e, doc.intern("y"), "2");
    // The first element was self-closing and has to open up for its new child; the last keeps its
    // separate end tag because it was read with one.
    const QByteArray expected = "<r><a x=\"1\"><m/></a><b><d/></b><e y=\"2\"></e></r>";
    QCOMPARE(doc.write(), expected);
    QCOMPARE(doc.writeRewritten(), expected);
    // A detached subtree is unchanged and copies as before when put back.
    const XmlNode d = doc.firstChildElement(b);
    doc.remove(d);
    doc.appendChild(root, d);
    // An element emptied by removal goes back to the form it was read in, so this one is written
    // with an end tag and not as self-closing.
    QCOMPARE(doc.write(), QByteArray("<r><a x=\"1\"><m/></a><b></b><e y=\"2\"></e><d/></r>"));
  }

  // Unchanged siblings that lay side by side in the text read are copied
  // together: one removed, moved or changed between them ends the run.
  void copiesRunsOfUnchangedSiblings() {
    // The space between <d/> and <e/> is a text node and so a sibling of its own, which later
    // stays in place when the elements around it move.
    XmlDocument doc = XmlDocument::parse("<r><a/><b/><c/><d/> <e/><f/></r>");
    const XmlNode root = doc.rootElement();
    const XmlNode a = doc.firstChildElement(root);
    const XmlNode b = doc.nextSiblingElement(a);
    const XmlNode c = doc.nextSiblingElement(b);
    const XmlNode d = doc.nextSiblingElement(c);
    const XmlNode f = doc.lastChild(root);
    // QCOMPARE returns from the function it stands in, here the lambda, so after a failed step the
    // later steps still run.
    const auto writes = [&doc](const QByteArray& expected) {
      QCOMPARE(doc.write(), expected);
      QCOMPARE(doc.writeRewritten(), expected);
    };
    doc.remove(c);
    writes("<r><a/><b/><d/> <e/><f/></r>");
    // Appending a node that is still attached moves it: it disappears from the front and stands
    // last.
    doc.appendChild(root, a);
    writes("<r><b/><d/> <e/><f/><a/></r>");
    doc.setAttribute(f, doc.intern("x"), "1");
    writes("<r><b/><d/> <e/><f x=\"1\"/><a/></r>");
    doc.remove(d);
    // The two nodes were detached at different times and are put back in their source order. They
    // are neighbours again, but now after <a/>, so what is copied has to follow the tree and not
    // the old position in the text.
    doc.appendChild(root, c);
    doc.appendChild(root, d);
    writes("<r><b/> <e/><f x=\"1\"/><a/><c/><d/></r>");
  }

  // Most messages are fragments to be found in the failure; the first row spells out a whole
  // message with its position. There the wrong end tag starts right after the six characters of
  // <a><b>, at column 7.
  void refusesWhatIsNotWellFormed_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("mismatched end tag") << QByteArray("<a><b></a>")
                                        << "The text is not well-formed XML: the end tag </a> does not match <b> (line 1, column 7).";
    QTest::newRow("unclosed element") << QByteArray("<a>\n<b/>") << "the element <a> is not closed";
    QTest::newRow("repeated attribute") << QByteArray(R"(<a x="1" x="2"/>)") << "the attribute \"x\" is repeated";
    QTest::newRow("unknown entity") << QByteArray("<a>&nbsp;</a>") << "\"&nbsp;\" is not one of the predefined entities";
    // Declaring an entity does not make it usable: a reference to it is refused just like an
    // unknown one.
    QTest::newRow("entity of the document type")
        << QByteArray("<!DOCTYPE a [<!ENTITY e \"v\">]><a>&e;</a>") << "\"&e;\" is not one of the predefined entities";
    QTest::newRow("bare ampersand") << QByteArray("<a>fish & chips</a>") << "does not begin a reference";
    QTest::newRow("unquoted value") << QByteArray("<a x=1/>") << "must be quoted";
    QTest::newRow("< in a value") << QByteArray(R"(<a x="<"/>)") << "holds \"<\"";
    QTest::newRow("no space between attributes") << QByteArray(R"(<a x="1"y="2"/>)") << "separated by white space";
    QTest::newRow("text after the root") << QByteArray("<a/>junk") << "text lies outside the root element";
    QTest::newRow("second root") << QByteArray("<a/><b/>") << "a second root element";
    QTest::newRow("no root") << QByteArray("<!-- nothing -->") << "no root element";
    QTest::newRow("empty") << QByteArray() << "no root element";
    // The explicit length of 10 is needed, because a QByteArray made from the bare literal would
    // stop at the NUL. The NUL is the fifth character, hence column 5.
    QTest::newRow("NUL character") << QByteArray("<a>x\0y</a>", 10) << "NUL character (line 1, column 5)";
    // C3 starts a two-byte sequence, but 28 is an ordinary "(" and not a continuation byte.
    QTest::newRow("invalid UTF-8") << QByteArray("<a>\xC3\x28</a>") << "not valid UTF-8";
    // These three bytes would encode U+D800, a surrogate, which UTF-8 does not allow.
    QTest::newRow("surrogate in UTF-8") << QByteArray("<a>\xED\xA0\x80</a>") << "not valid UTF-8";
    QTest::newRow("reference to NUL") << QByteArray("<a>&#0;</a>") << "character reference is not valid";
    QTest::newRow("reference to a surrogate") << QByteArray("<a>&#xD800;</a>") << "character reference is not valid";
    // Hexadecimal 110000 is one past the last code point, U+10FFFF.
    QTest::newRow("reference past Unicode") << QByteArray("<a>&#x110000;</a>") << "character reference is not valid";
    // One space before the declaration is enough to refuse it.
    QTest::newRow("declaration not first") << QByteArray(" <?xml version=\"1.0\"?><a/>") << "XML declaration may only";
    QTest::newRow("CDATA outside the root") << QByteArray("<![CDATA[x]]><a/>") << "outside the root element";
    QTest::newRow("unclosed comment") << QByteArray("<a><!-- x</a>") << "comment is not closed";
    QTest::newRow("document type after the root") << QByteArray("<a/><!DOCTYPE a>") << "out of place";
    QTest::newRow("end tag without start") << QByteArray("</a>") << "has no start tag";
  }
  void refusesWhatIsNotWellFormed() {
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    const QString failure = parseFailure(text);
    // An accepted text gives an empty failure, which contains none of the fragments, so the row
    // fails as it should.
    QVERIFY2(failure.contains(message), qPrintable(failure));
    QVERIFY(failure.endsWith(QLatin1Char('.')));
  }

  // A document type's entities are never expanded, so the classic entity
  // bomb is refused at its first reference without growing.
  void entityBombIsRefusedAtOnce() {
    QByteArray bomb = "<!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Every level refers ten times to the one below, and the first level to plain lol. Expanded,
    // lol9 would be 10^9 copies of three letters, about 3 GB, from a text of well under a
    // kilobyte.
    for (int i = 1; i <= 9; ++i) {
      bomb += "<!ENTITY lol" + QByteArray::number(i) + " \"";
      for (int k = 0; k < 10; ++k) bomb += "&lol" + (i == 1 ? QByteArray() : QByteArray::number(i - 1)) + ";";
      bomb += "\">";
    }
    bomb += "]><lolz>&lol9;</lolz>";
    QVERIFY(parseFailure(bomb).contains("\"&lol9;\" is not one of the predefined entities"));
    // Without a reference the declarations are kept as they are.
    const QByteArray quiet = QByteArray(bomb).replace("&lol9;", "quiet");
    QCOMPARE(XmlDocument::parse(quiet).write(), quiet);
  }

  void capsNestingAndSize() {
    const auto nested = [](int depth) { return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth); };
    // The limit is inclusive: 256 levels pass and 257 are refused.
    QCOMPARE(XmlDocument::parse(nested(256)).write(), nested(256));
    QVERIFY(parseFailure(nested(257)).contains("elements nest deeper than 256 levels"));
    // The text is 3 + 4 + 4 = 11 bytes, one more than the limit of 10 set here.
    QVERIFY(parseFailure("<a>" + QByteArray("<b/>").repeated(1) + "</a>", XmlLimits{10, 256}).contains("larger than the 10 bytes"));
    // Deep nesting is read and written without recursion.
    const XmlLimits deep{1u << 24, 100000};
    // At 7 bytes a level the text is 700,000 bytes, far below the raised size limit of 2^24, so
    // only the depth is put to the test.
    QCOMPARE(XmlDocument::parse(nested(100000), deep).write(), nested(100000));
  }

  // A changed value keeps the attribute's place and its single quotes, so the apostrophe is
  // escaped. A new attribute goes after the existing ones in double quotes, so there the double
  // quotes are escaped.
  void editsKeepQuotesAndForms() {
    XmlDocument doc = XmlDocument::parse("<r><p a='1' b=\"2\"></p><q/></r>");
    const XmlNode root = doc.rootElement();
    const XmlNode p = doc.firstChildElement(root);
    const XmlNode q = doc.nextSiblingElement(p);
    doc.setAttribute(p, doc.intern("a"), "it's");
    doc.setAttribute(p, doc.intern("c"), "new \"one\"");
    doc.removeAttribute(p, doc.intern("b"));
    const XmlNode made = doc.createElement(doc.intern("m"));
    doc.appendChild(q, made);
    QCOMPARE(doc.write(), QByteArray("<r><p a='it&apos;s' c=\"new &quot;one&quot;\"></p><q><m/></q></r>"));
    doc.remove(made);
    // The element was read as self-closing, so it returns to that form once its only child is
    // gone.
    QCOMPARE(doc.write(), QByteArray("<r><p a='it&apos;s' c=\"new &quot;one&quot;\"></p><q/></r>"));
    // Shorter and longer values of one attribute, again and again.
    const XmlName flag = doc.intern("flag");
    for (const char* value : {"1", "0", "true", "1", "false"}) doc.setAttribute(q, flag, value);
    QCOMPARE(doc.write(), QByteArray("<r><p a='it&apos;s' c=\"new &quot;one&quot;\"></p><q flag=\"false\"/></r>"));
  }

  void keepsItsOwnCopyOfBorrowedBytes() {
    std::string text = "<r a=\"1\"/>";
    const XmlDocument doc = XmlDocument::parse(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    // fromRawData does not copy, so the parsed array shares the string's memory. Assigning the
    // same number of characters overwrites that memory in place; a document that still pointed
    // there would write only x.
    text.assign(text.size(), 'x');
    QCOMPARE(doc.write(), QByteArray("<r a=\"1\"/>"));
  }

  void writesWithoutOneAttribute() {
    XmlDocument doc = XmlDocument::parse(R"(<r marked="1"><s x="1" marked='0' y="2"/></r>)");
    // Both occurrences go, whatever their quotes or position, and each takes its leading space
    // with it, so the attributes left stay one space apart. The name can be looked up because the
    // parsed text uses it.
    QCOMPARE(doc.writeWithout(*doc.findName("marked")), QByteArray(R"(<r><s x="1" y="2"/></r>)"));
  }
};

// The runner finds a test named on the command line only among the slots this class declares
// itself, so a test inherited from a base class would not be selected by name.
VELMORIN_PORTABLE_SUITE(XmlDocumentTest)

#include "xml_document_test.moc"
