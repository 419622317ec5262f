#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

// A set of texts whose members compare under canonical equivalence (NFC). Members keep the form
// they were first inserted in.
class TextSet {
public:
    TextSet() = default;
    TextSet(std::initializer_list<QString> values);
    static TextSet fromList(const QStringList& values);

    bool contains(const QString& value) const;
    // Returns whether the set changed.
    bool insert(const QString& value);
    bool remove(const QString& value);
    int size() const { return int(values_.size()); }
    bool isEmpty() const { return values_.isEmpty(); }
    // The members in ascending code-point order (of their NFC forms).
    QStringList sorted() const;
    const QStringList& values() const { return values_; }

    friend bool operator==(const TextSet& a, const TextSet& b);

private:
    QStringList values_;
    QStringList normalized_;  // NFC form of each value, same index
};

}  // namespace tw
