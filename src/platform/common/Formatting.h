#pragma once

#include <QDateTime>
#include <QString>

#include "platform/Geometry.h"

namespace tw::Format {

// "2 hours ago", "in 3 minutes", with full unit names.
QString relativeDate(const QDateTime& date, const QDateTime& reference);
// File-style byte counts in decimal units ("1.2 MB").
QString byteCount(qint64 bytes);
// A date by pattern in the POSIX locale, in the given time zone.
QString datePattern(const QDateTime& date, const QString& pattern);
QString boolean(bool value);   // "true" / "false"
QString rect(const Rect& r);   // "(x, y, w, h)"
QString number(double value);  // shortest round-trip text in the C locale

}  // namespace tw::Format
