#include "focusdim/wallpapers/PropertyList.h"

#include <QDateTime>
#include <QTimeZone>

#include <locale.h>
#include <plist/plist.h>
#include <clocale>
#include <cstdlib>
#include <limits>

#include "platform/common/UserDefaults.h"

namespace tw::PropertyList {

namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01 UTC).
constexpr qint64 kPlistEpoch = 978307200;

std::optional<QVariant> convert(plist_t node, int depth)
{
    if (!node || depth > 512)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return QVariant(b != 0);
        }
        case PLIST_UINT: {
            // libplist 2.2 hands every integer out as unsigned; the file holds signed values.
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            return QVariant(qlonglong(static_cast<int64_t>(u)));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return QVariant(d);
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            QString text = QString::fromUtf8(s ? s : "");
            free(s);
            return QVariant(text);
        }
        case PLIST_DATA: {
            char* data = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &data, &length);
            QByteArray bytes(data ? data : "", qsizetype(length));
            free(data);
            return QVariant(bytes);
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            return QVariant(QDateTime::fromMSecsSinceEpoch((kPlistEpoch + sec) * 1000 + usec / 1000, QTimeZone::utc()));
        }
        case PLIST_ARRAY: {
            QVariantList list;
            const uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) {
                auto v = convert(plist_array_get_item(node, i), depth + 1);
                if (!v)
                    return std::nullopt;
                list.append(*v);
            }
            return QVariant(list);
        }
        case PLIST_DICT: {
            QVariantMap dict;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                if (!key)
                    break;
                const QString k = QString::fromUtf8(key);
                free(key);
                auto v = convert(value, depth + 1);
                if (!v) {
                    free(it);
                    return std::nullopt;
                }
                dict.insert(k, *v);
            }
            free(it);
            return QVariant(dict);
        }
        default:
            return std::nullopt;
    }
}

// libplist formats and parses reals with the process's locale; pin the C locale for the call.
class CLocaleScope {
public:
    CLocaleScope() : c_(newlocale(LC_ALL_MASK, "C", nullptr)), old_(c_ ? uselocale(c_) : nullptr) {}
    ~CLocaleScope()
    {
        if (c_) {
            uselocale(old_);
            freelocale(c_);
        }
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t c_;
    locale_t old_;
};

}  // namespace

std::optional<QVariantMap> parseDictionary(const QByteArray& bytes)
{
    if (!bytes.startsWith("bplist"))
        return Plist::fromXml(bytes);
    if (bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    CLocaleScope locale;
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root)
        return std::nullopt;
    std::optional<QVariantMap> result;
    if (plist_get_node_type(root) == PLIST_DICT)
        if (auto v = convert(root, 0))
            result = v->toMap();
    plist_free(root);
    return result;
}

}  // namespace tw::PropertyList
