#include "platform/common/Formatting.h"

#include <QLocale>

#include <cmath>

namespace tw::Format {

namespace {

QString unitText(qint64 count, const char* unit)
{
    return QString::number(count) + u' ' + QLatin1String(unit) + (count == 1 ? QString() : QStringLiteral("s"));
}

// Whole calendar months from `from` to `to` (from <= to), as a calendar counts them.
qint64 wholeMonths(const QDateTime& from, const QDateTime& to)
{
    const QDate a = from.date(), b = to.date();
    qint64 months = qint64(b.year() - a.year()) * 12 + (b.month() - a.month());
    while (months > 0 && from.addMonths(int(months)) > to)
        --months;
    return months;
}

}  // namespace

QString relativeDate(const QDateTime& date, const QDateTime& reference)
{
    const qint64 delta = reference.secsTo(date);
    const bool future = delta >= 0;
    const qint64 a = future ? delta : -delta;
    const QDateTime& earlier = future ? reference : date;
    const QDateTime& later = future ? date : reference;
    const qint64 months = wholeMonths(earlier, later);

    QString amount;
    if (months >= 12)
        amount = unitText(months / 12, "year");
    else if (months >= 1)
        amount = unitText(months, "month");
    else if (a >= 7 * 86400)
        amount = unitText(a / (7 * 86400), "week");
    else if (a >= 86400)
        amount = unitText(a / 86400, "day");
    else if (a >= 3600)
        amount = unitText(a / 3600, "hour");
    else if (a >= 60)
        amount = unitText(a / 60, "minute");
    else
        amount = unitText(a, "second");
    return future ? QStringLiteral("in ") + amount : amount + QStringLiteral(" ago");
}

// File style: decimal units; kilobytes without decimals, megabytes with one, larger with two,
// trailing zeros dropped.
QString byteCount(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    const bool negative = bytes < 0;
    const double value = std::fabs(double(bytes));
    QString text;
    if (value < 1000) {
        const qint64 n = negative ? -bytes : bytes;
        text = QString::number(n) + (n == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    } else {
        static const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
        int unit = 0;
        double scaled = value / 1000;
        while (unit < 5 && std::round(scaled * 100) / 100 >= 1000) {
            scaled /= 1000;
            ++unit;
        }
        const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
        QString digits = QString::number(scaled, 'f', decimals);
        if (digits.contains(u'.')) {
            while (digits.endsWith(u'0'))
                digits.chop(1);
            if (digits.endsWith(u'.'))
                digits.chop(1);
        }
        // Rounding may reach the next unit's threshold (999.96 MB shows as "1000 MB" otherwise).
        if (digits == u"1000" && unit < 5) {
            digits = QStringLiteral("1");
            ++unit;
        }
        text = digits + u' ' + QLatin1String(units[unit]);
    }
    return negative ? u'-' + text : text;
}

QString datePattern(const QDateTime& date, const QString& pattern)
{
    // Unicode date-pattern letters, translated to Qt's where they differ.
    QString qt;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            const qsizetype end = pattern.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? pattern.size() : end + 1;
            qt += pattern.mid(i, stop - i);
            i = stop;
            continue;
        }
        qsizetype n = 1;
        while (i + n < pattern.size() && pattern[i + n] == c)
            ++n;
        const QString run = pattern.mid(i, n);
        switch (c.unicode()) {
            case 'E':
                qt += n >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
                break;
            case 'a':
                qt += QStringLiteral("AP");
                break;
            case 'S':
                qt += QStringLiteral("zzz");
                break;
            case 'y':
            case 'M':
            case 'd':
            case 'H':
            case 'h':
            case 'm':
            case 's':
                qt += run;
                break;
            default:
                if (c.isLetter())
                    qt += u'\'' + run + u'\'';
                else
                    qt += run;
                break;
        }
        i += n;
    }
    return QLocale::c().toString(date, qt);
}

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString rect(const Rect& r)
{
    return u'(' + number(r.x) + QStringLiteral(", ") + number(r.y) + QStringLiteral(", ") + number(r.width) +
           QStringLiteral(", ") + number(r.height) + u')';
}

// The shortest text that reads back as the same double, written as the original platform's
// number descriptions are: "1.0", "0.25", "1e-05", "1e+16".
QString number(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest digits and decimal exponent from the exponential form "d.ddde±XX".
    const QString e = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype ePos = e.indexOf(u'e');
    QString mantissa = e.left(ePos);
    const int exponent = e.mid(ePos + 1).toInt();
    const bool negative = mantissa.startsWith(u'-');
    if (negative)
        mantissa.remove(0, 1);
    QString digits = mantissa;
    digits.remove(u'.');

    QString out;
    if (exponent < -4 || exponent >= 16) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += u'.' + digits.mid(1);
        out += u'e' + QString(exponent < 0 ? u'-' : u'+') +
               QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (exponent < 0) {
        out = QStringLiteral("0.") + QString(-exponent - 1, u'0') + digits;
    } else if (digits.size() > exponent + 1) {
        out = digits.left(exponent + 1) + u'.' + digits.mid(exponent + 1);
    } else {
        out = digits + QString(exponent + 1 - digits.size(), u'0') + QStringLiteral(".0");
    }
    return negative ? u'-' + out : out;
}

}  // namespace tw::Format
