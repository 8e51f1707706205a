/*
 * Turns a chart into an RGB raster, or into an error that carries a machine token and a readable
 * text. The canvas size is worked out and checked first, so an oversized chart is refused before
 * its pixels are allocated. Then the raster is allocated and drawn through a non-owning view, with
 * the statistics filled on the way.
 */
#include "engine/render/render.h"

#include <algorithm>
#include <limits>
#include <new>

#include "engine/render/draw.h"

namespace velmorin {

std::string_view RenderError::kind_token() const {
  switch (m_kind) {
    case Kind::Image: return "encode_failed";
    case Kind::Io: return "io_error";
    case Kind::TooLarge: return "too_large";
  }
  return "too_large";
}

std::string RenderError::message() const {
  switch (m_kind) {
    case Kind::Image: return "image encode error: " + m_detail;
    case Kind::Io: return "I/O error: " + m_detail;
    case Kind::TooLarge: return "render too large: " + std::to_string(m_pixels) + " px exceeds budget";
  }
  return {};
}

namespace detail {

Result<CanvasSize, RenderError> canvas_size(const Chart& chart, const RenderOptions& options) {
  const std::uint64_t cols = std::max<std::uint32_t>(chart.properties.chartwidth, 1);
  const std::uint64_t rows = std::max<std::uint32_t>(chart.properties.chartheight, 1);
  const std::uint64_t cell = std::clamp<std::uint32_t>(options.cell_px, 1, 200);
  constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t width = cols * cell + 1;
  const std::uint64_t height = rows * cell + 1;
  // Must precede the multiplication below: each side fits 64 bits, but the product of two such
  // sides might not. The error then carries the largest 64-bit value instead of a real count.
  if (width > kU32Max || height > kU32Max) {
    return fail(RenderError::too_large(std::numeric_limits<std::uint64_t>::max()));
  }
  // With 20-pixel cells, 999 columns give 19981 pixels and pass, while 1000 give 20001 and fail.
  if (width > kMaxRenderSide || height > kMaxRenderSide || width * height >= kRenderPixelBudget) {
    return fail(RenderError::too_large(width * height));
  }
  return CanvasSize{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

}  // namespace detail

Result<RenderedChart, RenderError> render_chart(const Chart& chart, const RenderOptions& options) {
  auto size = detail::canvas_size(chart, options);
  if (!size) return fail(std::move(size).error());
  RenderedChart out;
  out.image.width = size->width;
  out.image.height = size->height;
  // A canvas within the budget can still be more than the machine can give
  // (the budget allows 1.2 GB); that is the same answer as over the budget,
  // not a crash of the call.
  try {
    out.image.pixels.resize(std::size_t{size->width} * size->height * 3);
    // The view borrows the vector's storage, so the pixels must not be resized while it is in use.
    // Sides are at most 20000 here, so the signed casts keep their value.
    detail::Canvas canvas{out.image.pixels.data(), static_cast<std::int32_t>(size->width),
                          static_cast<std::int32_t>(size->height)};
    // Inside the try block so that running out of memory while drawing is also reported as
    // too_large.
    detail::draw_chart(chart, options, canvas, out.stats);
  } catch (const std::bad_alloc&) {
    return fail(RenderError::too_large(std::uint64_t{size->width} * size->height));
  }
  return out;
}

Result<RgbImage, RenderError> render_chart_to_buffer(const Chart& chart, const RenderOptions& options) {
  auto rendered = render_chart(chart, options);
  if (!rendered) return fail(std::move(rendered).error());
  return std::move(rendered->image);
}

}  // namespace velmorin
