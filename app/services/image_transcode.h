// Pictures the engine cannot read (HEIC, HEIF, AVIF) converted to PNG before
// an import. The PNGs live in a folder of this user's that no one else can
// open (in the per-user cache, mode 0700, checked and never followed through
// a link), each under a name of its own; an import removes its PNG when it
// is done with it, and the folder is emptied at every start.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <stdexcept>
#include <utility>

namespace velmorin::app {

// A picture that could not be converted; message() is worded for the user.
class ImageTranscodeException : public std::runtime_error {
 public:
  explicit ImageTranscodeException(const QString& message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString& message() const { return m_message; }

 private:
  QString m_message;
};

// "The file couldn't be read from disk."
QString transcodeUnreadableSentence();
// "This image format couldn't be decoded on this device."
QString transcodeUndecodableSentence();

// The folder of the converted pictures: "velmorin_transcode" in the per-user
// cache folder.
QString transcodeDir();

// The first picture of HEIC, HEIF or AVIF bytes encoded as PNG; throws
// ImageTranscodeException (undecodable) when no picture can be had.
QByteArray heifToPng(const QByteArray& bytes);

// Converts the picture at `path` to a new PNG in the transcode folder, named
// after the picture ("photo.heic" gives "photo.png", or "photo-2.png" when
// that is taken), flushed to disk; answers its path, or fails with
// ImageTranscodeException. Runs off the UI thread, after any sweep asked
// for before it.
QFuture<QString> transcodeToPng(const QString& path);

// Removes a converted PNG; paths outside the transcode folder are left alone.
QFuture<void> removeTranscoded(const QString& png);

// A converted PNG that is removed when the object goes, unless it is kept
// (handed to a screen that goes on with it; the start-up sweep removes it).
// Share it to keep the PNG for as long as any holder needs it.
class TranscodedPng {
 public:
  explicit TranscodedPng(QString path) : m_path(std::move(path)) {}
  ~TranscodedPng() {
    if (!m_kept) removeTranscoded(m_path);
  }
  TranscodedPng(const TranscodedPng&) = delete;
  TranscodedPng& operator=(const TranscodedPng&) = delete;
  const QString& path() const { return m_path; }
  void keep() { m_kept = true; }

 private:
  QString m_path;
  bool m_kept = false;
};

// Deletes the transcode folder with everything in it (at start-up; not
// waited for). Failures are ignored.
QFuture<void> sweepTranscodeDir();

}  // namespace velmorin::app
