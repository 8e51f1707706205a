// The large portable charts and the library of 20 of them that the
// portable benchmarks share.
#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/portable/portable_chart.h"
#include "app/portable/portable_project_store.h"
#include "engine/core/oxs.h"

namespace velmorin::bench {

using app::PortableChart;
using app::PortableProject;
using app::PortableProjectStore;
using app::ProjectTime;

constexpr std::uint32_t kSide = 500;
constexpr int kProjects = 20;

// A 500 × 500 chart of 40 colours, a third of its stitches marked; the
// variant shifts its colours, the title is the chart's.
inline velmorin::Chart gardenChart(int variant, const std::string& title) {
  using namespace velmorin;
  Chart chart;
  chart.properties.software = "velmorin-core";
  chart.properties.chartwidth = kSide;
  chart.properties.chartheight = kSide;
  chart.properties.charttitle = title;
  chart.properties.stitchesperinch = 14;
  chart.properties.palettecount = 40;
  chart.palette.palette_item.push_back({0, "cloth", "White", "FFFFFF", std::nullopt, "", std::nullopt, std::nullopt});
  for (std::uint32_t i = 1; i <= 40; ++i) {
    char color[8];
    std::snprintf(color, sizeof color, "%06X", (i * 0x3F1D27u) & 0xFFFFFFu);
    chart.palette.palette_item.push_back({i, "DMC " + std::to_string(300 + i), "Thread " + std::to_string(i), color,
                                          2u, std::string(1, char('A' + i % 26)), std::nullopt, std::nullopt});
  }
  chart.fullstitches.stitch.reserve(kSide * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    for (std::uint32_t x = 0; x < kSide; ++x) {
      chart.fullstitches.stitch.push_back({x, y, 1 + (x * 7 + y * 13 + std::uint32_t(variant)) % 40, (x + y) % 3 == 0});
    }
  }
  return chart;
}

// The garden chart of the variant as the portable model writes it.
inline QByteArray chartText(int variant) {
  using namespace velmorin;
  const Chart chart = gardenChart(variant, "Garden " + std::to_string(variant));
  auto written = write_oxs_string(chart);
  if (!written) std::abort();
  return PortableChart::fromOxsUtf8(QByteArray::fromStdString(*written)).oxsUtf8();
}

// A scratch library of 20 projects, written and read once; its folder goes
// when the program ends.
struct Library {
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("portable/library.json"));
  PortableProjectStore store{path};
  QList<PortableProject> projects;

  Library() {
    for (int i = 0; i < kProjects; ++i) {
      projects << PortableProject{QStringLiteral("1700000000000000-%1").arg(i), chartText(i), 1, ProjectTime::now(), {}};
    }
    store.restore(projects).waitForFinished();
    store.load().waitForFinished();
  }
  qint64 fileBytes() const { return QFileInfo(path).size(); }
};

inline Library& library() {
  static Library shared;
  return shared;
}

}  // namespace velmorin::bench
