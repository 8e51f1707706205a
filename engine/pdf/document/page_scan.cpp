/*
 * Writes a declared size as text, columns first, then rows.
 */
#include "engine/pdf/document/page_scan.h"

namespace velmorin {

std::string to_string(const DeclaredSize& size) {
  return "DeclaredSize { cols: " + std::to_string(size.cols) + ", rows: " + std::to_string(size.rows) + " }";
}

}  // namespace velmorin
