#include "app/services/image_transcode.h"

#include "app/bridge/engine_error.h"
#include "app/platform/app_folders.h"
#include "app/platform/private_folder.h"
#include "app/services/background_task.h"
#include "app/services/file_store.h"

#include <libheif/heif.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThreadPool>

#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace velmorin::app {
namespace {

// Larger files are not pictures a stitcher photographs or exports.
constexpr qint64 kMaxPictureBytes = 256LL * 1024 * 1024;
// The engine's own limit on a picture's pixels.
constexpr qint64 kMaxPixels = 72'000'000;
// Room for "-NNN.png" within a file name's 255 bytes, whatever the script.
constexpr qsizetype kMaxStemCharacters = 80;

// Conversions, removals and sweeps run one after another, so that a
// conversion asked for after the start-up sweep never loses its PNG to it.
QThreadPool& transcodeQueue() {
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pool;
}

[[noreturn]] void undecodable() { throw ImageTranscodeException(transcodeUndecodableSentence()); }

struct HeifContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};

void initHeifOnce() {
  static const bool ready = [] {
    heif_init(nullptr);
    return true;
  }();
  static_cast<void>(ready);
}

QString pictureStem(const QString& path) {
  QString stem = QFileInfo(path).completeBaseName().left(kMaxStemCharacters);
  if (stem.isEmpty() || stem.startsWith(QLatin1Char('.'))) stem.prepend(QStringLiteral("picture"));
  return stem;
}

// Writes the PNG under the first free name of the stem in the private folder.
QString writeNewPng(const QString& folder, const QString& stem, const QByteArray& png) {
  for (int n = 1;; ++n) {
    const QString name = n == 1 ? stem + QStringLiteral(".png") : stem + QStringLiteral("-%1.png").arg(n);
    const QString target = QDir(folder).filePath(name);
    if (createFileAtomically(target, png)) return target;
  }
}

}  // namespace

QString transcodeUnreadableSentence() { return QStringLiteral("The file couldn't be read from disk."); }
QString transcodeUndecodableSentence() { return QStringLiteral("This image format couldn't be decoded on this device."); }

QString transcodeDir() {
  QString base = cacheDir();
  // Without a cache folder, one of this user's own in the temporary folder.
  if (base.isEmpty()) base = QDir(QDir::tempPath()).filePath(QStringLiteral("velmorin-%1").arg(::geteuid()));
  return QDir(base).filePath(QStringLiteral("velmorin_transcode"));
}

QByteArray heifToPng(const QByteArray& bytes) {
  initHeifOnce();
  std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
  if (!context) undecodable();
  if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code !=
      heif_error_Ok) {
    undecodable();
  }
  heif_image_handle* rawHandle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok) undecodable();
  std::unique_ptr<heif_image_handle, HeifHandleFree> handle(rawHandle);
  const qint64 width = heif_image_handle_get_width(handle.get());
  const qint64 height = heif_image_handle_get_height(handle.get());
  if (width <= 0 || height <= 0 || width * height > kMaxPixels) undecodable();
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  heif_image* rawImage = nullptr;
  if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
          .code != heif_error_Ok) {
    undecodable();
  }
  std::unique_ptr<heif_image, HeifImageFree> image(rawImage);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (plane == nullptr || w <= 0 || h <= 0) undecodable();
  const QImage view(plane, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!view.save(&buffer, "PNG") || png.isEmpty()) undecodable();
  return png;
}

QFuture<QString> transcodeToPng(const QString& path) {
  return runInBackground(transcodeQueue(), [path] {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPictureBytes) {
      throw ImageTranscodeException(transcodeUnreadableSentence());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) throw ImageTranscodeException(transcodeUnreadableSentence());
    try {
      const QByteArray png = heifToPng(bytes);
      const QString folder = transcodeDir();
      const PrivateFolder checked = PrivateFolder::open(folder, QStringLiteral("the converted pictures' folder"), true);
      return writeNewPng(checked.path(), pictureStem(path), png);
    } catch (const ImageTranscodeException&) {
      throw;
    } catch (...) {
      undecodable();
    }
  });
}

QFuture<void> removeTranscoded(const QString& png) {
  return runInBackground(transcodeQueue(), [png] {
    const QFileInfo info(png);
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(transcodeDir())) return;
    try {
      const PrivateFolder folder = PrivateFolder::open(info.absolutePath(), QStringLiteral("the converted pictures' folder"));
      // Removed by its name within the checked folder; a link is removed, not followed.
      ::unlinkat(folder.fd(), QFile::encodeName(info.fileName()).constData(), 0);
    } catch (const PrivateFolderError&) {
      // Not ours to touch: left for the start-up sweep to refuse too.
    }
  });
}

QFuture<void> sweepTranscodeDir() {
  return runInBackground(transcodeQueue(), [] {
    try {
      removeFolderTree(transcodeDir());
    } catch (const KindedError&) {
      // A folder that cannot be removed stays; start-up goes on.
    }
  });
}

}  // namespace velmorin::app
