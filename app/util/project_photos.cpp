/*
 * Names the copies of picked photos, tells which paths lie in the photos folder, recognises
 * pictures by their first bytes, and writes and reads the text of the time a photo was taken.
 * Times are written in UTC from a count of microseconds and shown as a local date. Text that
 * cannot be read as a time is handed back as it came, so showing a date never fails.
 */
#include "app/util/project_photos.h"

#include "app/util/platform_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <limits>

namespace velmorin::app {
namespace {

// The path with "." and ".." resolved and, as far as it exists, its links.
QString resolved(const QString& path) {
  const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  // Qt answers an empty path for a file that does not exist, hence the second attempt through its
  // folder.
  const QString real = QFileInfo(clean).canonicalFilePath();
  if (!real.isEmpty()) return real;
  // A missing file: its folder resolved, its name as given.
  const QFileInfo info(clean);
  const QString folder = QFileInfo(info.path()).canonicalFilePath();
  return folder.isEmpty() ? clean : joinPath(folder, info.fileName());
}

// Instants further than this from 1970 are not shown as dates.
constexpr qint64 kMaxDateDays = 100'000'000;

QString two(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// Year (at least four digits), month and day joined by "-".
QString ymd(const QDate& date) {
  const int year = date.year();
  // The digits are padded without the sign, which goes in front afterwards: year -5 gives "-0005".
  const QString digits = QStringLiteral("%1").arg(std::abs(year), 4, 10, QLatin1Char('0'));
  return (year < 0 ? QStringLiteral("-") : QString()) + digits + QLatin1Char('-') + two(date.month()) +
         QLatin1Char('-') + two(date.day());
}

// An ISO-8601 date or date-time; fractions of a second beyond milliseconds
// are dropped, as Qt reads three digits at most.
QDateTime isoInstant(const QString& text) {
  static const QRegularExpression dateOnly(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
  if (dateOnly.match(text).hasMatch()) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // The day starts in local time, so the later change to local time gives back the same date.
    return date.isValid() ? date.startOfDay() : QDateTime();
  }
  static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
  QString trimmedFraction = text;
  // For example ".123456Z" becomes ".123Z", keeping the zone behind the fraction.
  trimmedFraction.replace(longFraction, QStringLiteral("\\1"));
  if (!trimmedFraction.contains(QLatin1Char('T')) && !trimmedFraction.contains(QLatin1Char(' '))) return {};
  return QDateTime::fromString(trimmedFraction, Qt::ISODateWithMs);
}

}  // namespace

bool isPictureHeader(QByteArrayView head) {
  const auto startsWith = [&](std::initializer_list<unsigned char> bytes, qsizetype at = 0) {
    // The length is checked before a byte is read, so a short or empty head simply fails to match.
    if (head.size() < at + qsizetype(bytes.size())) return false;
    qsizetype i = at;
    for (unsigned char b : bytes) {
      if (static_cast<unsigned char>(head[i++]) != b) return false;
    }
    return true;
  };
  if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return true;
  if (startsWith({0xFF, 0xD8, 0xFF})) return true;
  if (startsWith({'G', 'I', 'F', '8', '7', 'a'}) || startsWith({'G', 'I', 'F', '8', '9', 'a'})) return true;
  // Two letters alone prove little, so the 14 bytes of a bitmap's file header must be present too.
  if (startsWith({'B', 'M'}) && head.size() >= 14) return true;
  if (startsWith({'I', 'I', 0x2A, 0x00}) || startsWith({'M', 'M', 0x00, 0x2A})) return true;
  // The four bytes between the two marks hold a size and are not compared.
  if (startsWith({'R', 'I', 'F', 'F'}) && startsWith({'W', 'E', 'B', 'P'}, 8)) return true;
  // ISO media files: a "ftyp" box whose major brand is a still-picture one.
  if (startsWith({'f', 't', 'y', 'p'}, 4) && head.size() >= 12) {
    static const QList<QByteArray> brands = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                             "mif1", "msf1", "avif", "avis"};
    // The brand fills bytes 8 to 11, which the length test above has made sure of.
    return brands.contains(QByteArray(head.data() + 8, 4));
  }
  return false;
}

QString photoTakenAtText(qint64 utcMicroseconds) {
  // Rounds down for times before 1970 too, so the remainder stays within 0 to 999: -1 microsecond
  // gives -1 millisecond and 999 microseconds.
  const qint64 millis = utcMicroseconds >= 0 ? utcMicroseconds / 1000 : -((-utcMicroseconds + 999) / 1000);
  const int micros = int(utcMicroseconds - millis * 1000);
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
  QString text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  return text + QLatin1Char('Z');
}

QString formatPhotoDate(const QString& takenAt) {
  const QString trimmed = takenAt.trimmed();
  // This and the other early ways out return the text as given, not the trimmed one.
  if (trimmed.isEmpty()) return takenAt;
  QDateTime instant = isoInstant(trimmed);
  if (!instant.isValid() && trimmed.startsWith(QLatin1Char('@'))) {
    bool integer = false;
    const qint64 seconds = trimmed.mid(1).toLongLong(&integer);
    // The bound is 100,000,000 days of 86,400 seconds, and such a count still fits in 64 bits once
    // turned into milliseconds.
    if (!integer || seconds > kMaxDateDays * 86400 || seconds < -kMaxDateDays * 86400) return takenAt;
    instant = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
  }
  if (!instant.isValid()) return takenAt;
  return ymd(instant.toLocalTime().date());
}

QString projectPhotoDest(const QString& base, const QString& pickedPath, qint64 microseconds) {
  const QString name = pathFileName(pickedPath);
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A name such as ".jpg", whose only dot leads it, gives a copy without an extension.
  const QString extension = dot > 0 ? name.mid(dot) : QString();
  return joinPath(projectPhotosDir(base), QString::number(microseconds) + extension);
}

bool isAppOwnedPhoto(const QString& base, const QString& photoPath) {
  if (photoPath.trimmed().isEmpty()) return false;
  const QString folder = resolved(projectPhotosDir(base));
  const QString photo = resolved(photoPath);
  if (photo == folder) return false;
  // The separator belongs to the test: without it a neighbour such as "photos2/a.jpg" would count
  // as inside "photos".
  return photo.startsWith(folder + QLatin1Char('/'));
}

}  // namespace velmorin::app
