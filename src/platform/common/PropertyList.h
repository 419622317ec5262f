#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QVariantMap>
#include <optional>

// The property-list codec: dictionaries with string keys whose values are of the user-defaults
// types (bool, qlonglong, double, QString, QByteArray, QDateTime, QVariantList, QVariantMap).
// Reals and dates never depend on the user's locale.
namespace tw::PropertyList {

// How deep both readers follow nested arrays and dictionaries.
inline constexpr int maxDepth = 512;

// An XML property list of `dict`, as the user-defaults file holds it.
QByteArray toXml(const QVariantMap& dict);
// Reads an XML property list whose top level is a dictionary; absent on anything malformed.
std::optional<QVariantMap> fromXml(const QByteArray& xml);
// Reads a binary property list ("bplist00") whose top level is a dictionary; absent on anything
// malformed, cyclic or nested deeper than the XML reader reads. A null reads as an invalid QVariant.
std::optional<QVariantMap> fromBinary(const QByteArray& bytes);
// Reads an XML or a binary property list whose top level is a dictionary.
std::optional<QVariantMap> parseDictionary(const QByteArray& bytes);

// Whether toXml writes `date` in a form fromXml reads back (years of at most nine digits).
bool holdsDate(const QDateTime& date);

}  // namespace tw::PropertyList
