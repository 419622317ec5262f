#include "app/TextSet.h"

#include <algorithm>

namespace tw {

namespace {

QString nfc(const QString& s)
{
    return s.normalized(QString::NormalizationForm_C);
}

// Code-point order (QString's own operator< compares UTF-16 units).
bool codePointLess(const QString& a, const QString& b)
{
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

}  // namespace

TextSet::TextSet(std::initializer_list<QString> values)
{
    for (const auto& v : values)
        insert(v);
}

TextSet TextSet::fromList(const QStringList& values)
{
    TextSet set;
    for (const auto& v : values)
        set.insert(v);
    return set;
}

bool TextSet::contains(const QString& value) const
{
    return normalized_.contains(nfc(value));
}

bool TextSet::insert(const QString& value)
{
    const QString n = nfc(value);
    if (normalized_.contains(n))
        return false;
    values_.append(value);
    normalized_.append(n);
    return true;
}

bool TextSet::remove(const QString& value)
{
    const qsizetype i = normalized_.indexOf(nfc(value));
    if (i < 0)
        return false;
    values_.removeAt(i);
    normalized_.removeAt(i);
    return true;
}

QStringList TextSet::sorted() const
{
    QList<qsizetype> order(values_.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [this](qsizetype a, qsizetype b) { return codePointLess(normalized_[a], normalized_[b]); });
    QStringList out;
    for (qsizetype i : order)
        out.append(values_[i]);
    return out;
}

bool operator==(const TextSet& a, const TextSet& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& n : a.normalized_)
        if (!b.normalized_.contains(n))
            return false;
    return true;
}

}  // namespace tw
