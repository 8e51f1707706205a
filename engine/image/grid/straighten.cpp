/*
 * Finds the four-sided border of a chart in a picture and, when it is turned or seen at an angle,
 * warps the picture so that the border stands upright. A coarse line search on a reduced copy
 * gives four sides, each side is then refined at full resolution, and their crossings become the
 * corners, kept in the order top left, top right, bottom right, bottom left that the later steps
 * index by. The tilt of those corners decides whether to warp, and signs of perspective decide
 * whether the paper's light is evened out as well. A separate step counts the cells inside a
 * straightened border from the period of its gradient profiles. A chart that isn't found is an
 * empty value, while a passed deadline is an error.
 */
#include "engine/image/grid/straighten.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "engine/image/base/pixels.h"
#include "engine/image/base/trace.h"
#include "engine/image/grid/autocorr.h"

namespace velmorin::image {

namespace {

// The long-line search runs on the picture scaled down to this longer side.
constexpr double kSearchSide = 1200.0;
// A dark line stands out of its surroundings by at least this much grey.
constexpr double kLineContrast = 40.0;
// Sides turned further than this from level or upright are not chart rules.
constexpr double kMaxSideTurn = 10.0;
// A chart standing within this turn is read as it is.
constexpr float kLevelTilt = 0.4f;
// Cross-sections measured along each side; a quarter of them, 100, must show the line for the
// refined side to be used.
constexpr int kBorderSamples = 400;

constexpr double kPi = 3.14159265358979323846;

// Two points on a line. The crossing and evaluation helpers treat it as endless; crossed_lines
// also uses the points as the segment's real ends.
struct Line {
  cv::Point2d a;
  cv::Point2d b;
};

// Solves for the crossing with cross products; t is not limited to 0..1, so it may lie beyond
// either segment. For (0,0)-(10,0) and (4,-5)-(4,5), d = 100 and t = 0.4, giving (4,0). Parallel
// lines, or one without length, give none.
std::optional<cv::Point2d> intersect(const Line& p, const Line& q) {
  const cv::Point2d r = p.b - p.a, s = q.b - q.a;
  const double d = r.x * s.y - r.y * s.x;
  if (std::fabs(d) < 1e-9) return std::nullopt;
  const cv::Point2d w = q.a - p.a;
  const double t = (w.x * s.y - w.y * s.x) / d;
  return p.a + r * t;
}

// y of a near-level line at x, x of a near-upright line at y.
double level_at(const Line& l, double x) {
  const double dx = l.b.x - l.a.x;
  // Extends the line past its ends when x lies outside them; a line with no run in x has no slope
  // and gives its first point's y.
  return std::fabs(dx) < 1e-9 ? l.a.y : l.a.y + (l.b.y - l.a.y) * (x - l.a.x) / dx;
}
double upright_at(const Line& l, double y) {
  const double dy = l.b.y - l.a.y;
  return std::fabs(dy) < 1e-9 ? l.a.x : l.a.x + (l.b.x - l.a.x) * (y - l.a.y) / dy;
}

// Wraps the pixels without copying, so `grey` must outlive the result and keep its buffer. The
// const is cast away only to satisfy the constructor: the result must be read, not written.
cv::Mat grey_mat(const GreyImage& grey) {
  return cv::Mat(static_cast<int>(grey.height), static_cast<int>(grey.width), CV_8UC1,
                 const_cast<std::uint8_t*>(grey.pixels.data()));
}

// Black-hat is the closing minus the picture: dark detail narrower than the kernel keeps its
// contrast, wider fills vanish. With kernel 5, a 3-px line of grey 50 on paper of 200 gives 150,
// while the inside of a 20-px fill gives 0.
cv::Mat dark_line_strength(const cv::Mat& grey, int kernel) {
  cv::Mat out;
  cv::morphologyEx(grey, out, cv::MORPH_BLACKHAT, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kernel, kernel)));
  return out;
}

// The lines of one family that lines of the other family reach (cross or
// end on, within `reach` px): rules of the grid are met by the rules across
// them, a line of text above the chart or a stray stroke is not. Kept are
// those met by at least two, and those at least half as long as the longest
// line (dark fills along a rule can hide the rules that meet it).
std::vector<Line> crossed_lines(const std::vector<Line>& lines, const std::vector<Line>& across, double reach,
                                bool level) {
  std::vector<std::size_t> met(lines.size(), 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (const Line& a : across) {
      if (level) {
        // The tested line is extended to the other line's middle x as if endless, so only the
        // crossing line's extent, widened by `reach`, decides whether they meet.
        const double x = (a.a.x + a.b.x) / 2.0, y = level_at(lines[i], x);
        met[i] += y >= std::min(a.a.y, a.b.y) - reach && y <= std::max(a.a.y, a.b.y) + reach;
      } else {
        const double y = (a.a.y + a.b.y) / 2.0, x = upright_at(lines[i], y);
        met[i] += x >= std::min(a.a.x, a.b.x) - reach && x <= std::max(a.a.x, a.b.x) + reach;
      }
    }
  }
  const auto length = [](const Line& l) { return std::hypot(l.b.x - l.a.x, l.b.y - l.a.y); };
  double longest = 0;
  for (const Line& l : lines) longest = std::max(longest, length(l));
  std::vector<Line> kept;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // With a longest line of 1000 px, a line of 520 px stays even if nothing meets it; one of 400
    // px needs two meetings.
    if (met[i] >= 2 || length(lines[i]) >= 0.5 * longest) kept.push_back(lines[i]);
  }
  return kept;
}

// The outermost long dark line on each side in a scaled-down copy, as lines
// in full-picture pixels: top, bottom, left, right.
std::optional<std::array<Line, 4>> coarse_border(const cv::Mat& grey) {
  // Capped at 1, so small pictures are not enlarged; 4000x3000 gives 0.3 and a 1200x900 copy.
  const double scale = std::min(1.0, kSearchSide / std::max(grey.cols, grey.rows));
  cv::Mat small = grey;
  if (scale < 1.0) {
    cv::resize(grey, small, cv::Size(std::max(1, static_cast<int>(std::lround(grey.cols * scale))),
                                     std::max(1, static_cast<int>(std::lround(grey.rows * scale)))),
               0, 0, cv::INTER_AREA);
  }
  cv::Mat mask;
  cv::threshold(dark_line_strength(small, 5), mask, kLineContrast, 255, cv::THRESH_BINARY);
  const int shorter = std::min(small.cols, small.rows);
  std::vector<cv::Vec4i> segments;
  // The limits grow with the shorter side: at 900 px a line needs 135 votes, a length of 225 px,
  // and may have gaps of up to 27 px. The fixed minimums take over on small copies.
  cv::HoughLinesP(mask, segments, 1, kPi / 180.0, std::max(10, static_cast<int>(0.15 * shorter)),
                  std::max(10.0, 0.25 * shorter), std::max(4.0, 0.03 * shorter));
  std::vector<Line> level, upright;
  for (const cv::Vec4i& s : segments) {
    const Line l{cv::Point2d(s[0], s[1]) / scale, cv::Point2d(s[2], s[3]) / scale};
    double angle = std::atan2(l.b.y - l.a.y, l.b.x - l.a.x) * 180.0 / kPi;
    // A segment may run either way, so its angle is folded into 0..180: -3 becomes 177, which
    // still counts as level.
    if (angle < 0) angle += 180.0;
    if (angle < kMaxSideTurn || angle > 180.0 - kMaxSideTurn) level.push_back(l);
    else if (std::fabs(angle - 90.0) < kMaxSideTurn) upright.push_back(l);
  }
  // One percent of the shorter side plus 3 px, converted to full-picture pixels: 900 px at scale
  // 0.3 gives 40.
  const double reach = (0.01 * shorter + 3.0) / scale;
  // The order matters: the upright lines are checked against the level lines that survived, so a
  // dropped line of text can't vouch for an upright stroke.
  level = crossed_lines(level, upright, reach, true);
  upright = crossed_lines(upright, level, reach, false);
  if (level.size() < 2 || upright.size() < 2) return std::nullopt;
  // Sides are ranked where they pass the picture's middle, which gives tilted lines of differing
  // lengths one common place to be compared.
  const double cx = grey.cols / 2.0, cy = grey.rows / 2.0;
  const auto by_y = [&](const Line& p, const Line& q) { return level_at(p, cx) < level_at(q, cx); };
  const auto by_x = [&](const Line& p, const Line& q) { return upright_at(p, cy) < upright_at(q, cy); };
  return std::array<Line, 4>{*std::min_element(level.begin(), level.end(), by_y),
                             *std::max_element(level.begin(), level.end(), by_y),
                             *std::min_element(upright.begin(), upright.end(), by_x),
                             *std::max_element(upright.begin(), upright.end(), by_x)};
}

// The dark line near the segment from a to b, fitted to the centres of its
// cross-sections; the segment itself when too few cross-sections show it.
Line refine_side(const cv::Mat& grey, cv::Point2d a, cv::Point2d b, int radius) {
  const cv::Point2d along = b - a;
  const double length = std::hypot(along.x, along.y);
  if (length < 1.0) return {a, b};
  // The normal is the direction turned a quarter: for a side running right it points down the
  // picture, and offsets `o` count along it.
  const cv::Point2d d = along / length, normal(-d.y, d.x);
  // Odd, so that the kernel has a centre pixel: radius 12 gives 25, and from radius 15 on it stays
  // at 31.
  const int kernel = std::min(31, 2 * radius + 1);
  // Only the band around the segment is needed.
  const double pad = radius + kernel;
  // The padding covers the search radius plus the kernel, so the crop's edge doesn't disturb the
  // strengths that are sampled. Corners may lie outside the picture, hence the clamping.
  const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - pad)));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - pad)));
  const int x1 = std::min(grey.cols, static_cast<int>(std::ceil(std::max(a.x, b.x) + pad)) + 1);
  const int y1 = std::min(grey.rows, static_cast<int>(std::ceil(std::max(a.y, b.y) + pad)) + 1);
  if (x1 <= x0 || y1 <= y0) return {a, b};
  const cv::Mat strength = dark_line_strength(grey(cv::Rect(x0, y0, x1 - x0, y1 - y0)), kernel);

  std::vector<cv::Point2f> centres;
  std::vector<double> profile(static_cast<std::size_t>(2 * radius + 1));
  for (int i = 0; i < kBorderSamples; ++i) {
    // Samples run from 3% to 97% of the side, 30 to 970 px on a side of 1000, keeping off the
    // corners where the adjoining side's line would be picked up.
    const double t = length * (0.03 + 0.94 * i / (kBorderSamples - 1));
    const cv::Point2d c = a + d * t;
    std::size_t best = 0;
    for (int o = -radius; o <= radius; ++o) {
      const cv::Point2d q = c + normal * o;
      const int x = static_cast<int>(std::lround(q.x)) - x0, y = static_cast<int>(std::lround(q.y)) - y0;
      const auto k = static_cast<std::size_t>(o + radius);
      profile[k] = x >= 0 && y >= 0 && x < strength.cols && y < strength.rows ? strength.at<std::uint8_t>(y, x) : 0.0;
      if (profile[k] > profile[best]) best = k;
    }
    // Skips sections where the line is hidden or too weak; this also ensures that `sum` is above
    // zero in the division below.
    if (profile[best] < kLineContrast) continue;
    double sum = 0, weighted = 0;
    // The centre is the strength-weighted mean of up to three entries on either side of the peak.
    // Strengths of 100 at offset 2 and 50 at offset 3 give 350 / 150, about 2.33, so the side is
    // located to a fraction of a pixel.
    const std::size_t lo = best >= 3 ? best - 3 : 0, hi = std::min(profile.size(), best + 4);
    for (std::size_t k = lo; k < hi; ++k) {
      sum += profile[k];
      weighted += profile[k] * (static_cast<double>(k) - radius);
    }
    const cv::Point2d centre = c + normal * (weighted / sum);
    centres.emplace_back(static_cast<float>(centre.x), static_cast<float>(centre.y));
  }
  if (centres.size() < kBorderSamples / 4) return {a, b};
  cv::Vec4f fit;
  // The Huber distance limits the pull of centres that landed on a neighbouring stroke, where
  // plain least squares would tilt the side towards them.
  cv::fitLine(centres, fit, cv::DIST_HUBER, 0, 0.01, 0.01);
  // fitLine returns the unit direction first and a point on the line after it.
  const cv::Point2d p(fit[2], fit[3]), v(fit[0], fit[1]);
  // The 100 px are arbitrary: callers intersect this line as an endless one, and its points are
  // not the side's ends.
  return {p, p + v * 100.0};
}

double side_length(const GridPoint& p, const GridPoint& q) { return std::hypot(q.x - p.x, q.y - p.y); }

// Corners inside the picture (with a little slack), a convex quad, and sides
// long enough for a chart.
bool plausible(const ChartQuad& quad, std::uint32_t width, std::uint32_t height) {
  const double slack_x = 0.05 * width, slack_y = 0.05 * height;
  for (const GridPoint& p : quad.corners) {
    // Written as a negated "inside" test so that a NaN coordinate is refused too. A picture 1000
    // px wide accepts x from -50 to 1050.
    if (!(p.x >= -slack_x && p.x <= width + slack_x && p.y >= -slack_y && p.y <= height + slack_y)) return false;
  }
  double sign = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const GridPoint& p = quad.corners[i];
    const GridPoint& q = quad.corners[(i + 1) % 4];
    const GridPoint& r = quad.corners[(i + 2) % 4];
    const double cross = (q.x - p.x) * (r.y - q.y) - (q.y - p.y) * (r.x - q.x);
    // The turn at each corner must have the same sign for the quad to be convex; three corners in
    // a row give zero and are refused.
    if (!(std::fabs(cross) > 0) || (sign != 0 && (cross > 0) != (sign > 0))) return false;
    sign = cross;
    if (side_length(p, q) < 0.2 * std::min(width, height)) return false;
  }
  return true;
}

}  // namespace

// A merely turned rectangle keeps opposite sides parallel and equal, so a difference between them
// means perspective: sides of 1000 and 985 px differ by 1.5%, over the 1% limit. The top and left
// sides are divisors and must have a length, which `plausible` ensures for found borders.
bool seen_in_perspective(const ChartQuad& quad) {
  const auto& c = quad.corners;
  const auto angle = [](const GridPoint& p, const GridPoint& q) { return std::atan2(q.y - p.y, q.x - p.x) * 180.0 / kPi; };
  const double level = std::fabs(angle(c[0], c[1]) - angle(c[3], c[2]));
  const double upright = std::fabs(angle(c[0], c[3]) - angle(c[1], c[2]));
  const double across = std::fabs(side_length(c[0], c[1]) - side_length(c[3], c[2])) / side_length(c[0], c[1]);
  const double down = std::fabs(side_length(c[0], c[3]) - side_length(c[1], c[2])) / side_length(c[0], c[3]);
  return std::max(level, upright) > 0.3 || std::max(across, down) > 0.01;
}

ChartQuad upright_border(const ChartQuad& quad) {
  const auto& c = quad.corners;
  // Taking the longer of two opposite sides avoids shrinking the better resolved one.
  const double w = std::max(side_length(c[0], c[1]), side_length(c[3], c[2]));
  const double h = std::max(side_length(c[0], c[3]), side_length(c[1], c[2]));
  // The margin keeps surrounding paper in the warped picture, where even_out_paper takes its
  // samples. A 1000x800 border gets 88 px, so its corners run from (88,88) to (1088,888).
  const auto m = static_cast<float>(std::round(0.08 * std::max(w, h)) + 8.0);
  const auto fw = static_cast<float>(std::round(w)), fh = static_cast<float>(std::round(h));
  return ChartQuad{{GridPoint{m, m}, GridPoint{m + fw, m}, GridPoint{m + fw, m + fh}, GridPoint{m, m + fh}}};
}

namespace {

// find_chart_border on the picture's grey, made by the caller (pictures
// under 80 px a side have none).
Result<std::optional<ChartQuad>, ImageImportError> border_in_grey(const DecodedImage& image, const GreyImage& grey,
                                                                  const Deadline& deadline) {
  using Found = std::optional<ChartQuad>;
  // `mat` shares the pixels of `grey`, which must have the size of `image`; `image` itself is used
  // only for its size.
  const cv::Mat mat = grey_mat(grey);
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  const auto coarse = coarse_border(mat);
  if (!coarse) return Found{};

  // Each side refined between the coarse corners, at full resolution.
  const Line& top = (*coarse)[0];
  const Line& bottom = (*coarse)[1];
  const Line& left = (*coarse)[2];
  const Line& right = (*coarse)[3];
  const auto tl = intersect(top, left), tr = intersect(top, right);
  const auto br = intersect(bottom, right), bl = intersect(bottom, left);
  if (!tl || !tr || !br || !bl) return Found{};
  const double scale = std::min(1.0, kSearchSide / std::max(mat.cols, mat.rows));
  // Allows for an error of about 3 px in the reduced copy, converted to full size: 12 px at scale
  // 0.3, and 5 px when the picture wasn't reduced. The scale must match the one in coarse_border.
  const int radius = static_cast<int>(std::ceil(3.0 / scale)) + 2;
  std::array<Line, 4> sides;
  const std::array<std::pair<cv::Point2d, cv::Point2d>, 4> ends = {
      std::pair{*tl, *tr}, std::pair{*bl, *br}, std::pair{*tl, *bl}, std::pair{*tr, *br}};
  for (std::size_t i = 0; i < 4; ++i) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    sides[i] = refine_side(mat, ends[i].first, ends[i].second, radius);
  }
  ChartQuad quad;
  // Indices into `sides`, which are top, bottom, left, right; the pairs yield the corners
  // clockwise from the top left. A change to either order must be made in both.
  const std::array<std::pair<std::size_t, std::size_t>, 4> meets = {
      std::pair<std::size_t, std::size_t>{0, 2}, {0, 3}, {1, 3}, {1, 2}};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto p = intersect(sides[meets[i].first], sides[meets[i].second]);
    if (!p) return Found{};
    quad.corners[i] = GridPoint{static_cast<float>(p->x), static_cast<float>(p->y)};
  }
  if (!plausible(quad, image.width, image.height)) return Found{};
  return Found{quad};
}

}  // namespace

Result<std::optional<ChartQuad>, ImageImportError> find_chart_border(const DecodedImage& image,
                                                                     const Deadline& deadline) {
  using Found = std::optional<ChartQuad>;
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  // Tested before the grey conversion to save that work; straighten_chart repeats the test because
  // it calls border_in_grey directly.
  if (image.width < 80 || image.height < 80) return Found{};
  return border_in_grey(image, to_grey(image), deadline);
}

// Takes the worst side rather than a mean, so sides leaning opposite ways in perspective don't
// cancel out. A top side falling 10 px over 1000 is turned by about 0.57 degrees, above
// kLevelTilt; a fall of 5 px, about 0.29, is below it.
float quad_tilt_degrees(const ChartQuad& quad) {
  const auto& c = quad.corners;
  const auto turn = [](const GridPoint& p, const GridPoint& q, bool level) {
    const double along = level ? q.x - p.x : q.y - p.y;
    const double across = level ? q.y - p.y : q.x - p.x;
    return std::fabs(std::atan2(across, std::fabs(along))) * 180.0 / kPi;
  };
  const double tilt = std::max({turn(c[0], c[1], true), turn(c[3], c[2], true), turn(c[0], c[3], false),
                                turn(c[1], c[2], false)});
  return static_cast<float>(tilt);
}

DecodedImage warp_quad_upright(const DecodedImage& image, const ChartQuad& quad) {
  const auto& c = quad.corners;
  const auto& u = upright_border(quad).corners;
  const float m = u[0].x, fw = u[1].x - u[0].x, fh = u[3].y - u[0].y;
  const std::array<cv::Point2f, 4> from = {cv::Point2f(c[0].x, c[0].y), cv::Point2f(c[1].x, c[1].y),
                                           cv::Point2f(c[2].x, c[2].y), cv::Point2f(c[3].x, c[3].y)};
  const std::array<cv::Point2f, 4> to = {cv::Point2f(u[0].x, u[0].y), cv::Point2f(u[1].x, u[1].y),
                                         cv::Point2f(u[2].x, u[2].y), cv::Point2f(u[3].x, u[3].y)};
  // Corners are paired by position, so both arrays must keep the same corner order.
  const cv::Mat transform = cv::getPerspectiveTransform(from.data(), to.data());
  // Must stay alive until the warp is done, since `source` only points at its pixels.
  const RgbImage rgb = rgb8_view(image);
  // The warp only reads its source; cv::Mat wants a writable pointer all the same.
  const cv::Mat source(static_cast<int>(rgb.height), static_cast<int>(rgb.width), CV_8UC3,
                       const_cast<std::uint8_t*>(rgb.pixels.data()));
  DecodedImage out;
  out.width = static_cast<std::uint32_t>(fw + 2 * m);
  out.height = static_cast<std::uint32_t>(fh + 2 * m);
  out.layout = PixelLayout::Rgb8;
  out.pixels.resize(std::size_t{out.width} * out.height * 3);
  // Wraps the buffer of `out`, already resized; as size and type match, the warp writes straight
  // into it instead of allocating its own.
  cv::Mat target(static_cast<int>(out.height), static_cast<int>(out.width), CV_8UC3, out.pixels.data());
  // Target pixels that fall outside the source repeat its nearest edge pixel, so the margin
  // doesn't turn black and spoil the paper samples.
  cv::warpPerspective(source, target, transform, target.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

// Expects three bytes per pixel. `chart` must be an upright box, as only its top-left and
// bottom-right corners are read; without it the whole picture is sampled.
Result<DecodedImage, ImageImportError> even_out_paper(const DecodedImage& rgb, const std::optional<ChartQuad>& chart,
                                                      const Deadline& deadline) {
  const std::uint32_t w = rgb.width, h = rgb.height;
  const std::uint32_t block = std::max<std::uint32_t>(16, std::min(w, h) / 40);
  if (w < block || h < block) return rgb;
  // Per block, the mean colour of its brightest tenth: the paper where the
  // block shows any.
  struct Sample {
    double u, v, luma;
    std::array<double, 3> colour;
  };
  std::vector<Sample> samples;
  std::vector<std::uint32_t> lumas;
  for (std::uint32_t by = 0; by + block <= h; by += block) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    for (std::uint32_t bx = 0; bx + block <= w; bx += block) {
      // Blocks overlapping the chart are left out, so its fills and symbols don't pass for paper.
      if (chart && bx + block > chart->corners[0].x && bx < chart->corners[2].x && by + block > chart->corners[0].y &&
          by < chart->corners[2].y) {
        continue;
      }
      std::array<std::uint32_t, 256> histogram{};
      for (std::uint32_t y = by; y < by + block; ++y) {
        const std::uint8_t* p = rgb.pixels.data() + (std::size_t{y} * w + bx) * 3;
        for (std::uint32_t x = 0; x < block; ++x, p += 3) ++histogram[luma_bt709(p[0], p[1], p[2])];
      }
      const std::uint32_t wanted = block * block / 10;
      // Walks down from white until the bins hold a tenth of the block. For a 40-px block that is
      // 160 pixels: 100 at luma 240 and 90 at 239 stop at 239, and all 190 are averaged. The bin
      // that fills the quota counts whole, so `n` can't be zero.
      std::uint32_t seen = 0, floor = 255;
      while (floor > 0 && seen + histogram[floor] < wanted) seen += histogram[floor--];
      std::array<double, 3> sum{};
      double luma = 0;
      std::uint32_t n = 0;
      for (std::uint32_t y = by; y < by + block; ++y) {
        const std::uint8_t* p = rgb.pixels.data() + (std::size_t{y} * w + bx) * 3;
        for (std::uint32_t x = 0; x < block; ++x, p += 3) {
          const std::uint8_t l = luma_bt709(p[0], p[1], p[2]);
          if (l < floor) continue;
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
          luma += l;
          ++n;
        }
      }
      // Positions are stored as fractions of the picture, which keeps the six terms of the fit at
      // similar sizes.
      samples.push_back({(bx + block / 2.0) / w, (by + block / 2.0) / h, luma / n, {sum[0] / n, sum[1] / n, sum[2] / n}});
    }
  }
  // Twice the number of coefficients, so the surface can't simply pass through every sample.
  if (samples.size() < 12) return rgb;
  const auto terms = [](double u, double v) { return std::array<double, 6>{1, u, v, u * u, u * v, v * v}; };
  // Least squares of a quadratic surface through the kept samples.
  const auto fit = [&](const std::vector<bool>& keep, auto value) -> std::optional<cv::Vec<double, 6>> {
    // Builds the normal equations, a 6x6 system whatever the number of samples.
    cv::Matx<double, 6, 6> a = cv::Matx<double, 6, 6>::zeros();
    cv::Vec<double, 6> b = cv::Vec<double, 6>::all(0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (!keep[i]) continue;
      const auto t = terms(samples[i].u, samples[i].v);
      for (int r = 0; r < 6; ++r) {
        b[r] += t[r] * value(samples[i]);
        for (int c = 0; c < 6; ++c) a(r, c) += t[r] * t[c];
      }
    }
    cv::Vec<double, 6> x;
    // SVD still gives a solution when the kept blocks don't determine all six terms, for example
    // when they lie in one strip.
    if (!cv::solve(a, b, x, cv::DECOMP_SVD)) return std::nullopt;
    return x;
  };
  const auto at = [&](const cv::Vec<double, 6>& f, double u, double v) {
    const auto t = terms(u, v);
    double s = 0;
    for (int r = 0; r < 6; ++r) s += f[r] * t[r];
    return s;
  };
  // Blocks well below the surface are fills, not paper: drop them and fit
  // again.
  std::vector<bool> keep(samples.size(), true);
  for (int round = 0; round < 6; ++round) {
    const auto surface = fit(keep, [](const Sample& s) { return s.luma; });
    if (!surface) return rgb;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Every block is judged again in each round, so one dropped against an early, poor surface
      // can return. Where the surface is 200, blocks from 186 up are kept.
      keep[i] = samples[i].luma >= 0.93 * at(*surface, samples[i].u, samples[i].v);
    }
  }
  if (std::count(keep.begin(), keep.end(), true) < 12) return rgb;
  // Evenly lit paper (a scan) is left as it is.
  const auto light = fit(keep, [](const Sample& s) { return s.luma; });
  if (!light) return rgb;
  double darkest = 255, brightest = 0;
  // Measured at the block centres, dropped blocks included, so the range spans the sampled area
  // without reading the surface in corners where no block was taken.
  for (const Sample& sample : samples) {
    darkest = std::min(darkest, at(*light, sample.u, sample.v));
    brightest = std::max(brightest, at(*light, sample.u, sample.v));
  }
  trace_if(kDebugGrid, "[grid] paper light " + trace_fixed2(static_cast<float>(darkest)) + " to " +
                           trace_fixed2(static_cast<float>(brightest)));
  if (brightest - darkest < 16.0) return rgb;
  std::array<cv::Vec<double, 6>, 3> paper;
  // Each channel has its own surface, so a colour cast that varies over the paper is removed along
  // with the shading.
  for (int c = 0; c < 3; ++c) {
    const auto surface = fit(keep, [c](const Sample& s) { return s.colour[static_cast<std::size_t>(c)]; });
    if (!surface) return rgb;
    paper[static_cast<std::size_t>(c)] = *surface;
  }
  DecodedImage out = rgb;
  for (std::uint32_t y = 0; y < h; ++y) {
    if (auto late = deadline.check(); !late) return fail(std::move(late).error());
    std::uint8_t* p = out.pixels.data() + std::size_t{y} * w * 3;
    const double v = (y + 0.5) / h;
    for (std::uint32_t x = 0; x < w; ++x, p += 3) {
      const double u = (x + 0.5) / w;
      for (std::size_t c = 0; c < 3; ++c) {
        // The lower limit caps the gain at about 8 and prevents a division by zero or a negative
        // number where the quadratic dips.
        const double level = std::max(32.0, at(paper[c], u, v));
        // Paper at its local level becomes 255 and darker tones keep their ratio: 85 on paper of
        // 170 becomes 128. Anything brighter than the paper is clamped.
        p[c] = static_cast<std::uint8_t>(std::clamp(std::lround(p[c] * 255.0 / level), 0L, 255L));
      }
    }
  }
  return out;
}

namespace {

// The period of a profile: the first clear autocorrelation peak, refined
// through the peak nearest to the longest whole multiple that still fits.
std::optional<double> profile_period(std::span<const std::uint32_t> profile) {
  const auto centred = centred_profile(profile);
  if (!centred || profile.size() < 64) return std::nullopt;
  const std::size_t last = profile.size() / 2;
  std::optional<float> first;
  // The first peak is wanted, not the highest, because multiples of the period peak as well.
  // Stopping one short of `last` keeps the right-hand neighbour within half the profile.
  for (std::size_t k = 6; k + 1 <= last; ++k) {
    const float a = centred->autocorr(k);
    if (a >= 0.35f && a > centred->autocorr(k - 1) && a >= centred->autocorr(k + 1)) {
      first = refine_autocorr_peak(*centred, k);
      break;
    }
  }
  if (!first) return std::nullopt;
  const double p = *first;
  // A distant multiple divides the measuring error by t. With 1000 entries and p = 20.3, t starts
  // at 24 and lags 481 to 493 are searched; a peak at 489.6 gives 20.4. When no peak qualifies,
  // the next lower multiple is tried, and p itself stands if none does.
  for (std::size_t t = static_cast<std::size_t>((last - 1) / p); t >= 2; --t) {
    const double guess = t * p;
    const auto lo = static_cast<std::size_t>(std::max(6.0, guess - 0.3 * p));
    const auto hi = std::min(last - 1, static_cast<std::size_t>(guess + 0.3 * p));
    std::optional<std::size_t> best;
    for (std::size_t k = lo; k <= hi; ++k) {
      if (centred->autocorr(k) > centred->autocorr(k - 1) && centred->autocorr(k) >= centred->autocorr(k + 1) &&
          (!best || centred->autocorr(k) > centred->autocorr(*best))) {
        best = k;
      }
    }
    if (best && centred->autocorr(*best) >= 0.2f) {
      const double q = refine_autocorr_peak(*centred, *best) / static_cast<double>(t);
      // Guards the low multiples above all: at t = 2 a peak 0.3 p off its place would move the
      // period by 0.15 p, which is refused.
      if (std::fabs(q - p) <= 0.1 * p) return q;
    }
  }
  return p;
}

}  // namespace

// The border must already be upright, since opposite corners are taken as its box. Cells are
// expected to be nearly square: periods of 20 and 24 differ by more than 15% and give no counts.
Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>, ImageImportError> border_cell_counts(
    const DecodedImage& picture, const ChartQuad& border, const Deadline& deadline) {
  using Found = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  const auto& c = border.corners;
  // Rounded inwards so that the crop stays within the border.
  const auto x0 = static_cast<std::uint32_t>(std::max(0.0f, std::ceil(c[0].x)));
  const auto y0 = static_cast<std::uint32_t>(std::max(0.0f, std::ceil(c[0].y)));
  const auto x1 = std::min(picture.width, static_cast<std::uint32_t>(std::max(0.0f, std::floor(c[2].x))));
  const auto y1 = std::min(picture.height, static_cast<std::uint32_t>(std::max(0.0f, std::floor(c[2].y))));
  // Also keeps the unsigned subtractions for the crop from wrapping.
  if (x1 <= x0 + 64 || y1 <= y0 + 64) return Found{};
  const GreyImage grey = to_grey(crop_image(picture, x0, y0, x1 - x0, y1 - y0));
  auto profiles = gradient_profiles(grey, deadline);
  if (!profiles) return fail(std::move(profiles).error());
  const auto across = profile_period(profiles->col_grad);
  const auto down = profile_period(profiles->row_grad);
  if (!across || !down || std::max(*across, *down) > 1.15 * std::min(*across, *down)) return Found{};
  const double w = c[1].x - c[0].x, h = c[3].y - c[0].y;
  // Uses the border's unrounded width, not the crop's: 1000 px at a period of 20.4 gives 49.02, so
  // 49 columns.
  const auto cols = static_cast<std::uint32_t>(std::lround(w / *across));
  const auto rows = static_cast<std::uint32_t>(std::lround(h / *down));
  trace_if(kDebugGrid, "[grid] straightened border pitch " + trace_fixed2(static_cast<float>(*across)) + "x" +
                           trace_fixed2(static_cast<float>(*down)) + " cells " + std::to_string(cols) + "x" +
                           std::to_string(rows));
  if (cols < 4 || rows < 4) return Found{};
  return Found{std::pair{cols, rows}};
}

Result<std::optional<StraightenedChart>, ImageImportError> straighten_chart(const DecodedImage& image,
                                                                            const Deadline& deadline) {
  std::optional<GreyImage> unused;
  return straighten_chart(image, deadline, unused);
}

// `level_grey` receives the picture's grey only when no border was found or the chart stands
// level, so the caller can reuse it for the unchanged picture. It is empty after an error, for a
// picture under 80 px, and when a straightened chart is returned.
Result<std::optional<StraightenedChart>, ImageImportError> straighten_chart(const DecodedImage& image,
                                                                            const Deadline& deadline,
                                                                            std::optional<GreyImage>& level_grey) {
  using Found = std::optional<StraightenedChart>;
  level_grey.reset();
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  if (image.width < 80 || image.height < 80) return Found{};
  GreyImage grey = to_grey(image);
  auto border = border_in_grey(image, grey, deadline);
  if (!border) return fail(std::move(border).error());
  if (!*border) {
    level_grey = std::move(grey);
    return Found{};
  }
  const float tilt = quad_tilt_degrees(**border);
  const auto& c = (*border)->corners;
  trace_if(kDebugGrid, "[grid] chart border (" + trace_fixed2(c[0].x) + "," + trace_fixed2(c[0].y) + ") (" +
                           trace_fixed2(c[1].x) + "," + trace_fixed2(c[1].y) + ") (" + trace_fixed2(c[2].x) + "," +
                           trace_fixed2(c[2].y) + ") (" + trace_fixed2(c[3].x) + "," + trace_fixed2(c[3].y) +
                           ") tilt " + trace_fixed2(tilt) + " deg");
  // A tilt of exactly the limit still counts as level, which spares the picture a needless
  // resampling.
  if (!(tilt > kLevelTilt)) {
    level_grey = std::move(grey);
    return Found{};
  }
  // Freed before the warp makes a picture of its own.
  grey = GreyImage{};
  if (auto late = deadline.check(); !late) return fail(std::move(late).error());
  DecodedImage upright = warp_quad_upright(image, **border);
  // A chart seen in perspective is a photo, whose light is rarely even; a
  // turned scan keeps its colours.
  if (seen_in_perspective(**border)) {
    // upright_border gives the same result for the same quad, so this box matches the one the warp
    // placed the chart in, as does the border returned below.
    auto even = even_out_paper(upright, upright_border(**border), deadline);
    if (!even) return fail(std::move(even).error());
    upright = std::move(*even);
  }
  return Found{StraightenedChart{std::move(upright), upright_border(**border)}};
}

}  // namespace velmorin::image
