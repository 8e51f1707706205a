/*
 * Replaces the text of one element in a chart's XML, two levels below the root, and writes the
 * whole document back. The work runs as one job of the file store, on copies of both strings.
 */
#include "app/documents/chart_source.h"

#include "app/bridge/engine_error.h"
#include "app/portable/xml_document.h"
#include "app/services/file_store.h"

#include <QFile>

#include <string>

namespace velmorin::app {

QFuture<void> recordChartSource(const QString& oxsPath, const QString& source) {
  return FileStore::instance().run([oxsPath, source] {
    QFile file(oxsPath);
    if (!file.open(QIODevice::ReadOnly)) {
      throw KindedError(ErrorKind::ioError, QStringLiteral("cannot read %1: %2").arg(oxsPath, file.errorString()));
    }
    XmlDocument document = XmlDocument::parse(file.readAll());
    // The bytes are already in memory, and the same path is written further down.
    file.close();
    const auto project = document.findName("velmorin_project");
    const auto recorded = document.findName("velmorin_source_path");
    // A chart without these names is left as it is: no write and no error, as with the two
    // missing-element returns below.
    if (!project || !recorded) return;
    const XmlNode projectNode = document.firstChildElement(document.rootElement(), *project);
    if (projectNode == kNoXmlNode) return;
    const XmlNode sourceNode = document.firstChildElement(projectNode, *recorded);
    if (sourceNode == kNoXmlNode) return;
    while (document.firstChild(sourceNode) != kNoXmlNode) document.remove(document.firstChild(sourceNode));
    // Texts are held unescaped; the writer escapes them.
    const std::string text = source.toStdString();
    document.appendChild(sourceNode, document.createContent(XmlNodeKind::text, text));
    writeFileAtomically(oxsPath, document.write());
  });
}

}  // namespace velmorin::app
