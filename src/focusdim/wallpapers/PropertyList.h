#pragma once

#include <QByteArray>
#include <QVariantMap>
#include <optional>

namespace tw::PropertyList {

// Parses an XML or binary property list whose top level is a dictionary with string keys.
// Values come out as the user-defaults types: bool, qlonglong, double, QString, QByteArray,
// QDateTime, QVariantList, QVariantMap. Reals never depend on the user's locale.
std::optional<QVariantMap> parseDictionary(const QByteArray& bytes);

}  // namespace tw::PropertyList
