#include "app/util/text_units.h"

#include <QTextBoundaryFinder>

namespace velmorin::app {

QString firstGrapheme(const QString& text) {
  if (text.isEmpty()) return {};
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = graphemes.toNextBoundary();
  return text.left(end > 0 ? end : 1);
}

}  // namespace velmorin::app
