// The application's copies of project photos in the photos folder: where a
// copy goes, which photos are the application's own to delete, and how the
// dates of photos are written and shown.
#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace velmorin::app {

// The copy of a picked photo: <photos folder>/<microseconds><extension>, the
// extension as the picked file has it ("" when it has none).
QString projectPhotoDest(const QString& base, const QString& pickedPath, qint64 microseconds);

// Whether `photoPath` lies inside the photos folder of `base` (at any depth,
// never the folder itself) once "." and ".." and every link on the way are
// resolved: a link inside the folder that leads out of it is not the
// application's, nor is a path that climbs out with "..".
bool isAppOwnedPhoto(const QString& base, const QString& photoPath);

// The largest photo copied into the photos folder, in bytes (50 MiB).
inline constexpr qint64 kMaxProjectPhotoBytes = qint64(50) << 20;

// Whether the first bytes of a file are those of a picture: PNG, JPEG, GIF,
// BMP, TIFF, WebP, or HEIC, HEIF and AVIF.
bool isPictureHeader(QByteArrayView head);

// The taken-at text of a photo added at `utcMicroseconds` since 1970:
// "YYYY-MM-DDTHH:MM:SS.mmm", three more digits when the microseconds are not
// zero, then "Z".
QString photoTakenAtText(qint64 utcMicroseconds);

// The date shown for a taken-at text: its local date as "YYYY-MM-DD" when it
// is an ISO-8601 date or date-time (without a zone: local time) or "@" and
// Unix seconds; any other text unchanged.
QString formatPhotoDate(const QString& takenAt);

}  // namespace velmorin::app
