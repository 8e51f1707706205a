#pragma once
// One page of an opened PDF as what it draws: its content fetched and
// decoded under the byte budgets, its operations counted against the
// budgets, its resources and fonts found, its rotation turned into page
// space, and the content interpreted with forms and images. Counting and
// interpreting share one reading of the content; the outcome is always the
// one of counting the whole content first.

#include <cstdint>
#include <optional>
#include <utility>

#include "engine/core/result.h"
#include "engine/import/pdf_importer.h"
#include "engine/pdf/content/content_records.h"
#include "engine/pdf/interpreter/interpreter.h"
#include "engine/pdf/objects/pdf_objects.h"

namespace velmorin::pdf {

// Page-tree dictionaries examined at most for an inherited entry: the page
// and fifteen ancestors.
inline constexpr int kPageTreeWalkLimit = 16;

// The page's rotation: 0, 90, 180 or 270 (clockwise as displayed).
std::uint32_t page_rotation(const PdfDocument& document, PdfObjectId page);

// The media box's width and height, when the page or an ancestor has a
// usable one.
std::optional<std::pair<float, float>> page_media_box(const PdfDocument& document, PdfObjectId page);

// The matrix from user space to page space for a rotation and media box
// size (612 by 792 when there is none).
Matrix initial_page_matrix(std::uint32_t rotation, std::optional<std::pair<float, float>> media_box);

// What the page draws, or nothing when its content is unfit to be
// interpreted; fails with TooComplex (stream_bytes, page_content_bytes,
// page_font_entries, page_operations, page_glyphs, page_forms and the
// pre-count's limits) or Timeout. A malformed page never fails: what cannot
// be read is left out. `image_colours` decodes small images (none: they
// give no rectangle).
Result<std::optional<PageContent>, PdfImportError> read_page_content(const PdfDocument& document, PdfObjectId page,
                                                                     const PdfBudgets& budgets,
                                                                     ImageColourSource* image_colours = nullptr);
// The same, decoding the content into `buffer` (page after page, one buffer
// grows once instead of a new one growing for each page).
Result<std::optional<PageContent>, PdfImportError> read_page_content(const PdfDocument& document, PdfObjectId page,
                                                                     const PdfBudgets& budgets,
                                                                     ImageColourSource* image_colours,
                                                                     PdfBytes& buffer);
// The same, recording into `records` (emptied first; page after page, its
// lists keep the room they grew to) and handing back copies at their length,
// and taking the fonts that earlier pages of the document decoded from
// `fonts` (adding the page's own), when given.
Result<std::optional<PageContent>, PdfImportError> read_page_content(const PdfDocument& document, PdfObjectId page,
                                                                     const PdfBudgets& budgets,
                                                                     ImageColourSource* image_colours,
                                                                     PdfBytes& buffer, PageContent* records,
                                                                     DocumentFonts* fonts = nullptr);

}  // namespace velmorin::pdf
