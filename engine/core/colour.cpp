#include "engine/core/colour.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <new>

#include "engine/core/text.h"

namespace velmorin {
namespace {

float linearise(std::uint8_t value) {
  const float c = static_cast<float>(value) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float lab_f(float t) {
  return t > 0.008856453f ? std::cbrt(t) : t / 0.12841856f + 0.13793103f;
}

float lab_f_inverse(float t) {
  return t > 0.20689656f ? t * t * t : (t - 0.13793103f) * 0.12841856f;
}

std::uint8_t compand(float v) {
  float c = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
  if (!(c > 0.0f)) c = 0.0f;  // also maps NaN to 0
  if (c > 1.0f) c = 1.0f;
  return static_cast<std::uint8_t>(std::round(c * 255.0f));
}

// The process-wide cache of Lab lists, keyed by a palette's entry list. Lists
// are published once through atomic pointers and never removed or replaced, so
// a lookup of a list that exists reads it without a lock; only building a list
// takes the mutex, which makes each list be built once.
struct LabCacheNode {
  const void* entries;  // the list's identity
  std::size_t size;
  std::shared_ptr<const LabList> list;
  const LabCacheNode* next;
};

struct LabCache {
  std::mutex build_mutex;
  // Every list, newest first.
  std::atomic<const LabCacheNode*> head{nullptr};
  // Direct slots for the built-in palettes, by table position.
  std::atomic<const LabCacheNode*> builtin[kThreadPaletteCount] = {};
  std::atomic<bool> fail_next_build{false};
  std::atomic<std::size_t> size{0};
};

// Constant-initialised, so it exists before any call and needs no start-up
// work; the nodes it points to live until the process ends.
constinit LabCache LAB_CACHE;

const LabCacheNode* find_node(const void* entries, std::size_t size) {
  for (const LabCacheNode* node = LAB_CACHE.head.load(std::memory_order_acquire); node != nullptr;
       node = node->next) {
    if (node->entries == entries && node->size == size) return node;
  }
  return nullptr;
}

std::shared_ptr<const LabList> build_lab_list(const ThreadPalette& palette) {
  if (LAB_CACHE.fail_next_build.exchange(false)) throw std::bad_alloc();
  auto list = std::make_shared<LabList>();
  list->reserve(palette.entries.size());
  for (const ThreadEntry& entry : palette.entries) list->push_back(srgb_to_lab(parse_hex_rgb(entry)));
  return list;
}

// The cache node of `palette`, built on first use. Throws when the build fails;
// the cache is then unchanged and a later call builds again.
const LabCacheNode& lab_cache_node(const ThreadPalette& palette) {
  std::atomic<const LabCacheNode*>* slot = nullptr;
  const ThreadPalette* table = detail::kThreadPaletteTable;
  // std::less gives a total order over all pointers, also unrelated ones.
  const std::less<const ThreadPalette*> before;
  if (!before(&palette, table) && before(&palette, table + kThreadPaletteCount)) {
    slot = &LAB_CACHE.builtin[&palette - table];
    if (const LabCacheNode* node = slot->load(std::memory_order_acquire)) return *node;
  }
  const void* entries = palette.entries.identity();
  const std::size_t size = palette.entries.size();
  const LabCacheNode* node = find_node(entries, size);
  if (node == nullptr) {
    const std::lock_guard<std::mutex> lock(LAB_CACHE.build_mutex);
    node = find_node(entries, size);
    if (node == nullptr) {
      auto list = build_lab_list(palette);
      node = new LabCacheNode{entries, size, std::move(list),
                              LAB_CACHE.head.load(std::memory_order_relaxed)};
      LAB_CACHE.head.store(node, std::memory_order_release);
      LAB_CACHE.size.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (slot != nullptr) slot->store(node, std::memory_order_release);
  return *node;
}

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kPow25To7 = 6103515625.0;

double hue_degrees(double a_prime, double b) {
  if (a_prime * a_prime + b * b == 0.0) return 0.0;
  double h = std::atan2(b, a_prime) / kRadiansPerDegree;
  if (h < 0.0) h += 360.0;
  return h;
}

}  // namespace

Rgb parse_hex_rgb(const ThreadEntry& entry) {
  const std::string_view hex = entry.hex;
  if (hex.size() != 6) return Rgb{};
  std::uint8_t channels[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(hex[2 * i]);
    const int low = hex_digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return Rgb{};
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

Lab srgb_to_lab(Rgb colour) {
  const float r = linearise(colour.r);
  const float g = linearise(colour.g);
  const float b = linearise(colour.b);
  const float x = 0.412456f * r + 0.357576f * g + 0.180437f * b;
  const float y = 0.212673f * r + 0.715152f * g + 0.072175f * b;
  const float z = 0.019334f * r + 0.119192f * g + 0.950304f * b;
  const float fx = lab_f(x / 0.95047f);
  const float fy = lab_f(y);
  const float fz = lab_f(z / 1.08883f);
  return Lab{116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz)};
}

Rgb lab_to_srgb(Lab colour) {
  const float fy = (colour.l + 16.0f) / 116.0f;
  const float fx = fy + colour.a / 500.0f;
  const float fz = fy - colour.b / 200.0f;
  const float x = 0.95047f * lab_f_inverse(fx);
  const float y = lab_f_inverse(fy);
  const float z = 1.08883f * lab_f_inverse(fz);
  const float r = 3.240454f * x - 1.537139f * y - 0.498531f * z;
  const float g = -0.969266f * x + 1.876011f * y + 0.041556f * z;
  const float b = 0.055643f * x - 0.204026f * y + 1.057226f * z;
  return Rgb{compand(r), compand(g), compand(b)};
}

std::shared_ptr<const LabList> palette_lab_list(const ThreadPalette& palette) {
  return lab_cache_node(palette).list;
}

std::optional<ThreadEntry> nearest_palette_entry(const ThreadPalette& palette, Rgb colour) {
  const Lab lab = srgb_to_lab(colour);
  // The cache never drops a list, so the node's list can be read without
  // taking a reference of our own.
  const LabList& list = *lab_cache_node(palette).list;
  const std::size_t n = std::min(list.size(), palette.entries.size());
  if (n == 0) return std::nullopt;
  std::size_t best = 0;
  float best_squared = INFINITY;
  float best_distance = INFINITY;
  for (std::size_t i = 0; i < n; ++i) {
    const float dl = list[i].l - lab.l;
    const float da = list[i].a - lab.a;
    const float db = list[i].b - lab.b;
    const float squared = dl * dl + da * da + db * db;
    // The square root is monotonic, so only a smaller square can give a
    // smaller distance; taking the root then keeps ties exactly as a plain
    // comparison of distances would (first entry wins).
    if (squared < best_squared) {
      const float distance = std::sqrt(squared);
      if (distance < best_distance) {
        best = i;
        best_squared = squared;
        best_distance = distance;
      }
    }
  }
  return palette.entries[best];
}

float delta_e_2000(Lab first, Lab second) {
  const double l1 = first.l, a1 = first.a, b1 = first.b;
  const double l2 = second.l, a2 = second.a, b2 = second.b;

  const double c1 = std::sqrt(a1 * a1 + b1 * b1);
  const double c2 = std::sqrt(a2 * a2 + b2 * b2);
  const double c_mean = (c1 + c2) / 2.0;
  const double c_mean7 = std::pow(c_mean, 7.0);
  const double g = 0.5 * (1.0 - std::sqrt(c_mean7 / (c_mean7 + kPow25To7)));
  const double a1p = (1.0 + g) * a1;
  const double a2p = (1.0 + g) * a2;
  const double c1p = std::sqrt(a1p * a1p + b1 * b1);
  const double c2p = std::sqrt(a2p * a2p + b2 * b2);
  const double h1p = hue_degrees(a1p, b1);
  const double h2p = hue_degrees(a2p, b2);

  const double delta_lp = l2 - l1;
  const double delta_cp = c2p - c1p;
  double delta_hp_big = 0.0;
  double h_mean = 0.0;
  if (c1p * c2p == 0.0) {
    // With a zero chroma the hue is undefined; the standard takes the sum.
    h_mean = h1p + h2p;
  } else {
    double delta_h = h2p - h1p;
    if (delta_h > 180.0) {
      delta_h -= 360.0;
    } else if (delta_h < -180.0) {
      delta_h += 360.0;
    }
    delta_hp_big = 2.0 * std::sqrt(c1p * c2p) * std::sin(delta_h / 2.0 * kRadiansPerDegree);
    if (std::fabs(h1p - h2p) <= 180.0) {
      h_mean = (h1p + h2p) / 2.0;
    } else if (h1p + h2p < 360.0) {
      h_mean = (h1p + h2p + 360.0) / 2.0;
    } else {
      h_mean = (h1p + h2p - 360.0) / 2.0;
    }
  }

  const double l_mean = (l1 + l2) / 2.0;
  const double cp_mean = (c1p + c2p) / 2.0;
  const double t = 1.0 - 0.17 * std::cos((h_mean - 30.0) * kRadiansPerDegree) +
                   0.24 * std::cos(2.0 * h_mean * kRadiansPerDegree) +
                   0.32 * std::cos((3.0 * h_mean + 6.0) * kRadiansPerDegree) -
                   0.20 * std::cos((4.0 * h_mean - 63.0) * kRadiansPerDegree);
  const double h_offset = (h_mean - 275.0) / 25.0;
  const double delta_theta = 30.0 * std::exp(-(h_offset * h_offset));
  const double cp_mean7 = std::pow(cp_mean, 7.0);
  const double r_t = -2.0 * std::sqrt(cp_mean7 / (cp_mean7 + kPow25To7)) *
                     std::sin(2.0 * delta_theta * kRadiansPerDegree);
  const double l_offset = (l_mean - 50.0) * (l_mean - 50.0);
  const double s_l = 1.0 + 0.015 * l_offset / std::sqrt(20.0 + l_offset);
  const double s_c = 1.0 + 0.045 * cp_mean;
  const double s_h = 1.0 + 0.015 * cp_mean * t;

  const double dl = delta_lp / s_l;
  const double dc = delta_cp / s_c;
  const double dh = delta_hp_big / s_h;
  return static_cast<float>(std::sqrt(dl * dl + dc * dc + dh * dh + r_t * dc * dh));
}

namespace detail {

void fail_next_lab_list_build() { LAB_CACHE.fail_next_build.store(true); }

std::size_t lab_cache_size() { return LAB_CACHE.size.load(); }

}  // namespace detail
float delta_e_76(const Lab& first, const Lab& second) {
  const float dl = first.l - second.l;
  const float da = first.a - second.a;
  const float db = first.b - second.b;
  return std::sqrt(dl * dl + da * da + db * db);
}

float delta_e_76(Rgb first, Rgb second) { return delta_e_76(srgb_to_lab(first), srgb_to_lab(second)); }

std::string rgb_hex_text(Rgb colour) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", colour.r, colour.g, colour.b);
  return text;
}

}  // namespace velmorin
