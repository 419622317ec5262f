#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <thread>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <atomic>
#include <clocale>
#include <cmath>
#include <functional>
#include <random>

#include "TestDispatch.h"
#include "platform/common/Logging.h"
#include "platform/common/UserDefaults.h"

using namespace tw;

namespace {

struct DefaultsTest : ::testing::Test {
    QTemporaryDir dir;
    test::TestDispatch dispatch;
    QString path() const { return dir.filePath(QStringLiteral("cfg/org.tidewicket.Tidewicket.plist")); }
    QByteArray fileBytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

const QDateTime kDate(QDate(2026, 2, 3), QTime(4, 5, 6), QTimeZone::utc());

QVariantMap everyType()
{
    return {
        {QStringLiteral("bool"), true},
        {QStringLiteral("int"), qlonglong(-9007199254740993LL)},
        {QStringLiteral("realWhole"), 3.0},
        {QStringLiteral("real"), 0.15000000000000002},
        {QStringLiteral("string"), QStringLiteral("a & b <c> \"q\" \r\n\t é 😀")},
        {QStringLiteral("numberString"), QStringLiteral("12")},
        {QStringLiteral("data"), QByteArray("\x00\xff{\"json\":1}", 12)},
        {QStringLiteral("textData"), QByteArray("abc")},
        {QStringLiteral("date"), kDate},
        {QStringLiteral("emptyArray"), QVariantList{}},
        {QStringLiteral("emptyDict"), QVariantMap{}},
        {QStringLiteral("nested"),
         QVariantMap{{QStringLiteral("list"), QVariantList{qlonglong(1), QStringLiteral("two"), QByteArray("3"),
                                                           QVariantMap{{QStringLiteral("deep"), false}}}},
                     {QStringLiteral("k e y&"), 1.5}}},
    };
}

}  // namespace

TEST_F(DefaultsTest, EveryTypeRoundTripsThroughTheFileWithItsKind)
{
    {
        UserDefaults d(path(), dispatch);
        const QVariantMap all = everyType();
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            ASSERT_TRUE(d.set(it.key(), it.value())) << qPrintable(it.key());
        dispatch.runPending();
    }
    UserDefaults again(path(), dispatch);
    const QVariantMap read = again.dictionaryRepresentation();
    EXPECT_EQ(read, everyType());
    EXPECT_EQ(read.value("realWhole").typeId(), QMetaType::Double);
    EXPECT_EQ(read.value("int").typeId(), QMetaType::LongLong);
    EXPECT_EQ(read.value("textData").typeId(), QMetaType::QByteArray);
    EXPECT_EQ(read.value("numberString").typeId(), QMetaType::QString);

    // Typed reads keep the kinds apart.
    EXPECT_EQ(again.integerValue("int"), qlonglong(-9007199254740993LL));
    EXPECT_FALSE(again.integerValue("realWhole"));
    EXPECT_FALSE(again.integerValue("numberString"));
    EXPECT_EQ(again.realValue("int"), double(-9007199254740993LL));
    EXPECT_FALSE(again.stringValue("textData"));
    EXPECT_FALSE(again.dataValue("string"));
    EXPECT_EQ(again.dataValue("textData"), QByteArray("abc"));
    EXPECT_FALSE(again.boolValue("int"));
}

TEST_F(DefaultsTest, RealsAndDatesIgnoreTheUserLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        UserDefaults d(path(), dispatch);
        d.set("a", 0.4);
        d.set("b", 0.15000000000000002);
        d.set("c", 1e-7);
        d.set("d", kDate);
        d.set("e", -1234567.25);
        dispatch.runPending();
    }
    const QByteArray xml = fileBytes();
    EXPECT_TRUE(xml.contains("<real>0.4</real>")) << xml.constData();
    EXPECT_TRUE(xml.contains("<date>2026-02-03T04:05:06Z</date>")) << xml.constData();
    UserDefaults again(path(), dispatch);
    EXPECT_EQ(again.realValue("a"), 0.4);
    EXPECT_EQ(again.realValue("b"), 0.15000000000000002);
    EXPECT_EQ(again.realValue("c"), 1e-7);
    EXPECT_EQ(again.realValue("e"), -1234567.25);
    EXPECT_EQ(again.object("d"), QVariant(kDate));
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(DefaultsTest, UnreadableFileIsKeptAsideBeforeTheFirstWrite)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    const QByteArray garbage("<?xml version=\"1.0\"?><plist><dict><key>x</key><integer>1</dict>");
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    UserDefaults d(path(), dispatch);
    EXPECT_TRUE(d.dictionaryRepresentation().isEmpty());
    EXPECT_EQ(fileBytes(), garbage);  // reading alone changes nothing
    EXPECT_FALSE(QFile::exists(path() + ".corrupt"));

    d.set("k", QStringLiteral("v"));
    dispatch.runPending();
    QFile aside(path() + ".corrupt");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), garbage);
    EXPECT_EQ(Plist::fromXml(fileBytes()), (QVariantMap{{"k", QStringLiteral("v")}}));

    // Only the first write sets the file aside.
    d.set("k2", true);
    dispatch.runPending();
    aside.close();
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), garbage);
}

TEST_F(DefaultsTest, OneNotificationPerChangeAndOneWritePerTurn)
{
    UserDefaults d(path(), dispatch);
    QSignalSpy spy(&d, &UserDefaults::changed);
    QStringList seen;
    // An observer that writes while handling notifications: its changes join the same write.
    QObject::connect(&d, &UserDefaults::changed, [&](const QString& key) {
        seen.append(key);
        if (key == "a" || key == "c")
            d.set("fromObserver", qlonglong(seen.size()));
    });

    d.set("a", qlonglong(1));
    d.set("b", qlonglong(2));
    d.remove("a");
    d.set("c", QStringLiteral("x"));
    EXPECT_FALSE(d.object("a"));  // the domain changes at once
    EXPECT_EQ(d.object("b"), QVariant(qlonglong(2)));
    EXPECT_EQ(spy.count(), 0);  // notifications come on the main queue
    EXPECT_FALSE(QFile::exists(path()));

    dispatch.runPending();
    EXPECT_EQ(seen, (QStringList{"a", "b", "a", "c", "fromObserver", "fromObserver", "fromObserver"}));
    EXPECT_EQ(d.writeCount(), 1);
    EXPECT_EQ(Plist::fromXml(fileBytes()),
              (QVariantMap{{"b", qlonglong(2)}, {"c", QStringLiteral("x")}, {"fromObserver", qlonglong(4)}}));

    dispatch.runPending();  // a turn without changes writes nothing
    EXPECT_EQ(d.writeCount(), 1);

    // Changes from other threads are seen at once and written by the next turn.
    QThread* t = QThread::create([&d] {
        for (int i = 0; i < 100; ++i)
            d.set(QStringLiteral("t%1").arg(i), qlonglong(i));
    });
    t->start();
    t->wait();
    delete t;
    EXPECT_EQ(d.integerValue("t99"), 99);
    dispatch.runPending();
    EXPECT_EQ(d.writeCount(), 2);
    EXPECT_EQ(seen.size(), 107);
    EXPECT_EQ(Plist::fromXml(fileBytes())->value("t99"), QVariant(qlonglong(99)));

    // flush() writes what is pending now; the scheduled write then finds nothing to do.
    d.set("late", false);
    EXPECT_TRUE(d.flush());
    EXPECT_EQ(d.writeCount(), 3);
    dispatch.runPending();
    EXPECT_EQ(d.writeCount(), 3);
    EXPECT_EQ(Plist::fromXml(fileBytes())->value("late"), QVariant(false));
}

TEST_F(DefaultsTest, PythonPlistlibReadsTheFile)
{
    {
        UserDefaults d(path(), dispatch);
        const QVariantMap all = everyType();
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            d.set(it.key(), it.value());
        d.set("nan", std::numeric_limits<double>::quiet_NaN());
        d.set("control", QString::fromUtf8("bell\x07"));
        dispatch.runPending();
    }
    const char* script =
        "import plistlib,sys\n"
        "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "n = d.pop('nan')\n"
        "print(n != n)\n"
        "for k in sorted(d): print(k, type(d[k]).__name__, repr(d[k]))\n";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path()});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    const QString out = QString::fromUtf8(py.readAllStandardOutput());
    const QStringList expected{
        "True",
        "bool bool True",
        "control str 'bell\ufffd'",
        "data bytes b'\\x00\\xff{\"json\":1}'",
        "date datetime datetime.datetime(2026, 2, 3, 4, 5, 6)",
        "emptyArray list []",
        "emptyDict dict {}",
        "int int -9007199254740993",
        "nested dict {'k e y&': 1.5, 'list': [1, 'two', b'3', {'deep': False}]}",
        "numberString str '12'",
        "real float 0.15000000000000002",
        "realWhole float 3.0",
        "string str 'a & b <c> \"q\" \\r\\n\\t é 😀'",
        "textData bytes b'abc'",
    };
    EXPECT_EQ(out.trimmed().split('\n'), expected) << qPrintable(out);
}

TEST_F(DefaultsTest, RefusedTypesLenientReadsAndAtomicInsert)
{
    UserDefaults d(path(), dispatch);
    EXPECT_FALSE(d.set("url", QUrl("https://example.org")));
    EXPECT_FALSE(d.set("null", QVariant()));
    EXPECT_FALSE(d.set("nestedBad", QVariantList{1, QUrl("x")}));
    EXPECT_FALSE(d.object("nestedBad"));
    EXPECT_TRUE(d.set("int32", 7));  // narrower integers are stored as 64-bit integers
    EXPECT_EQ(d.object("int32")->typeId(), QMetaType::LongLong);

    struct Case {
        QVariant stored;
        bool asBool;
        qlonglong asInteger;
    };
    const Case cases[] = {
        {true, true, 1},
        {qlonglong(0), false, 0},
        {qlonglong(-3), true, -3},
        {2.9, true, 2},
        {-2.9, true, -2},
        {0.0, false, 0},
        {1e300, true, 0},
        {QStringLiteral("YES"), true, 0},
        {QStringLiteral("true"), true, 0},
        {QStringLiteral("1"), true, 1},
        {QStringLiteral(" 42 "), true, 42},
        {QStringLiteral("3.7"), true, 3},
        {QStringLiteral("12abc"), true, 12},
        {QStringLiteral("-1"), true, -1},
        {QStringLiteral("0.5"), false, 0},
        {QStringLiteral("no"), false, 0},
        {QByteArray("1"), false, 0},
    };
    for (const Case& c : cases) {
        d.set("k", c.stored);
        EXPECT_EQ(d.lenientBool("k"), c.asBool) << qPrintable(c.stored.toString());
        EXPECT_EQ(d.lenientInteger("k"), c.asInteger) << qPrintable(c.stored.toString());
    }
    EXPECT_FALSE(d.lenientBool("missing"));
    EXPECT_EQ(d.lenientInteger("missing"), 0);

    // Racing first reads of an install ID all get the one value stored.
    std::atomic<int> made{0};
    std::vector<QVariant> results(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            results[size_t(i)] = d.valueOrInsert("installID", [&] {
                ++made;
                return QVariant(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            });
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(made.load(), 1);
    for (const QVariant& r : results)
        EXPECT_EQ(r, d.object("installID"));
}

TEST(Plist, MalformedDocumentsAreRefused)
{
    const char* bad[] = {
        "",
        "not xml",
        "<plist><array/></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><key>a</key><integer>x</integer></dict></plist>",
        "<plist><dict><key>a</key><real>0,4</real></dict></plist>",
        "<plist><dict><key>a</key><data>!!</data></dict></plist>",
        "<plist><dict><key>a</key><date>yesterday</date></dict></plist>",
        "<plist><dict><key>a</key><color>red</color></dict></plist>",
        "<plist><dict><string>a</string><true/></dict></plist>",
        "<plist><dict/></plist><extra/>",
        "<plist><dict><key>a</key><string>x<b/></string></dict></plist>",
    };
    for (const char* doc : bad)
        EXPECT_FALSE(Plist::fromXml(doc)) << doc;
    EXPECT_EQ(Plist::fromXml("<dict><key>a</key><data>\n\tAAE=\n</data></dict>"),
              (QVariantMap{{"a", QByteArray("\x00\x01", 2)}}));
    EXPECT_EQ(Plist::fromXml("<plist version=\"1.0\"><dict/></plist>"), QVariantMap{});
}

namespace {

QVariant readBack(const QVariant& v)
{
    const auto dict = Plist::fromXml(Plist::toXml({{"v", v}}));
    return dict ? dict->value("v") : QVariant();
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

}  // namespace

TEST(Plist, DatesAndRealsTheReaderAcceptsWriteBackEqual)
{
    const struct {
        const char* text;
        QDateTime expected;
    } dates[] = {
        {"2026-02-03T04:05:06Z", utc(2026, 2, 3, 4, 5, 6)},
        {"2020-01-01T00:00:00.123Z", utc(2020, 1, 1, 0, 0, 0, 123)},
        {"2020-01-01T00:00:00.1Z", utc(2020, 1, 1, 0, 0, 0, 100)},
        {"2020-01-01T00:00:00.98765Z", utc(2020, 1, 1, 0, 0, 0, 987)},
        {"2020-01-01T03:04:05.06Z", utc(2020, 1, 1, 3, 4, 5, 60)},
        {"9999-12-31T23:59:59-14:00", utc(10000, 1, 1, 13, 59, 59)},
        {"0001-01-01T00:00:00+01:00", utc(-1, 12, 31, 23, 0, 0)},
        {"2020-06-01T12:00:00+0530", utc(2020, 6, 1, 6, 30, 0)},
        {"12345-06-07T08:09:10Z", utc(12345, 6, 7, 8, 9, 10)},
        {"-0044-03-15T12:00:00Z", utc(-45, 3, 15, 12, 0, 0)},
    };
    for (const auto& row : dates) {
        const QByteArray doc = QByteArray("<plist><dict><key>d</key><date>") + row.text + "</date></dict></plist>";
        const auto read = Plist::fromXml(doc);
        ASSERT_TRUE(read) << row.text;
        const QDateTime d = read->value("d").toDateTime();
        EXPECT_EQ(d, row.expected) << row.text << " read as " << qPrintable(d.toString(Qt::ISODateWithMs));
        EXPECT_EQ(readBack(d), QVariant(d)) << row.text << " wrote " << Plist::toXml({{"d", d}}).constData();
    }
    // Hours and minutes with a fraction are not a time of day we write or can place.
    EXPECT_FALSE(Plist::fromXml("<dict><key>d</key><date>2020-01-01T04:05.06Z</date></dict>"));

    const double reals[] = {0.1,
                            -0.0,
                            1e308,
                            4.9e-324,
                            2.2250738585072014e-308,
                            123456789012345678.0,
                            0.15000000000000002,
                            std::numeric_limits<double>::infinity(),
                            -1.5e-7};
    for (double r : reals) {
        const QVariant back = readBack(r);
        EXPECT_EQ(back.typeId(), QMetaType::Double);
        EXPECT_EQ(back.toDouble(), r);
        EXPECT_EQ(std::signbit(back.toDouble()), std::signbit(r)) << r;
    }
    EXPECT_TRUE(std::isnan(readBack(std::numeric_limits<double>::quiet_NaN()).toDouble()));
}

// Random documents from the reader's grammar: whatever is read writes back and reads equal.
TEST(Plist, WhatIsReadWritesBackAndReadsEqual)
{
    std::mt19937 rng(20261219);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto digits = [&](int n) {
        QByteArray s;
        for (int i = 0; i < n; ++i)
            s += char('0' + pick(10));
        return s;
    };
    auto two = [&](int max) { return QByteArray::number(pick(max + 1)).rightJustified(2, '0'); };
    std::function<QByteArray(int)> value = [&](int depth) -> QByteArray {
        switch (pick(depth > 3 ? 7 : 9)) {
            case 0:
                return pick(2) ? "<true/>" : "<false/>";
            case 1:
                return "<integer>" + QByteArray(pick(2) ? "-" : "") + digits(1 + pick(20)) + "</integer>";
            case 2: {
                const char* forms[] = {"1e", "0.", "-", ".5e-", "12345.678e", "inf", "nan", "-infinity"};
                QByteArray r = forms[pick(8)];
                if (r.endsWith('e') || r.endsWith('-') || r.endsWith('.'))
                    r += digits(1 + pick(3));
                return "<real>" + r + "</real>";
            }
            case 3: {
                QByteArray year = pick(4) ? digits(4) : (pick(2) ? "-" : "") + digits(4 + pick(4));
                QByteArray d = year + "-" + two(12) + "-" + two(31);
                if (pick(4)) {
                    d += "T" + two(23) + ":" + two(59) + ":" + two(59);
                    if (pick(2))
                        d += "." + digits(1 + pick(6));
                    const char* zones[] = {"Z", "+14:00", "-14:00", "+0530", "-03", ""};
                    d += zones[pick(6)];
                }
                return "<date>" + d + "</date>";
            }
            case 4: {
                QByteArray bytes;
                for (int i = pick(8); i > 0; --i)
                    bytes += char(rng());
                return "<data>" + bytes.toBase64() + "</data>";
            }
            case 5:
            case 6: {
                const char* pieces[] = {"a", "&amp;", "&lt;", "&#13;", " ", "\n", "\t", "é", "😀", "&#x1F600;", "]]>"};
                QByteArray s;
                for (int i = pick(6); i > 0; --i)
                    s += pieces[pick(11)];
                return "<string>" + s + "</string>";
            }
            case 7: {
                QByteArray a = "<array>";
                for (int i = pick(4); i > 0; --i)
                    a += value(depth + 1);
                return a + "</array>";
            }
            default: {
                QByteArray d = "<dict>";
                for (int i = pick(4); i > 0; --i)
                    d += "<key>k" + digits(2) + "</key>" + value(depth + 1);
                return d + "</dict>";
            }
        }
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray doc = "<plist><dict>";
        for (int i = 1 + pick(4); i > 0; --i)
            doc += "<key>k" + digits(2) + "</key>" + value(0);
        doc += "</dict></plist>";
        const auto read = Plist::fromXml(doc);
        if (!read)
            continue;
        ++accepted;
        const QByteArray written = Plist::toXml(*read);
        const auto again = Plist::fromXml(written);
        ASSERT_TRUE(again) << doc.constData() << "\nwrote\n" << written.constData();
        // Byte equality of the second writing also covers NaN, which never compares equal.
        ASSERT_EQ(Plist::toXml(*again), written) << doc.constData();
        if (!written.contains("nan")) {
            ASSERT_EQ(*again, *read) << doc.constData();
        }
    }
    EXPECT_GT(accepted, 1000);
}

// A file that is there but cannot be read may still hold every setting: the domain keeps changes in
// memory and never writes over it, and says so once.
TEST_F(DefaultsTest, FileThatCannotBeReadIsNeverWrittenOver)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    const struct {
        const char* name;
        std::function<bool(const QString&)> make;
    } cases[] = {
        {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
        {"folder", [](const QString& p) { return QDir().mkpath(p); }},
        {"over 16 MB",
         [](const QString& p) {
             QFile f(p);
             return f.open(QIODevice::WriteOnly) && f.write("<plist><dict/></plist>") > 0 &&
                    f.resize(16 * 1024 * 1024 + 1);
         }},
    };
    for (const auto& c : cases) {
        QFile::remove(path());
        QDir(path()).removeRecursively();
        ASSERT_TRUE(c.make(path())) << c.name;
        const QFileInfo before(path());
        LogCapture log;
        {
            UserDefaults d(path(), dispatch);  // a FIFO must not block here
            EXPECT_TRUE(d.set("k", true));
            EXPECT_EQ(d.boolValue("k"), true);  // kept for this run
            dispatch.runPending();
            EXPECT_FALSE(d.flush()) << c.name;
            EXPECT_EQ(d.writeCount(), 0) << c.name;
        }
        const QFileInfo after(path());
        EXPECT_EQ(after.isFile(), before.isFile()) << c.name;
        EXPECT_EQ(after.size(), before.size()) << c.name;
        EXPECT_FALSE(QFile::exists(path() + ".corrupt")) << c.name;
        const QStringList errors = log.messages("defaults");
        ASSERT_EQ(errors.size(), 1) << c.name << ": " << qPrintable(errors.join('\n'));
        EXPECT_TRUE(errors[0].startsWith("cannot read the defaults file")) << qPrintable(errors[0]);
    }
}

TEST_F(DefaultsTest, RemovingAnAbsentKeyWritesNothing)
{
    {
        UserDefaults d(path(), dispatch);
        d.set("kept", qlonglong(1));
        dispatch.runPending();
    }
    UserDefaults d(path(), dispatch);
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.remove("absent");
    dispatch.runPending();
    EXPECT_TRUE(d.flush());
    EXPECT_EQ(d.writeCount(), 0);
    EXPECT_EQ(spy.count(), 0);
    d.remove("kept");
    dispatch.runPending();
    EXPECT_EQ(d.writeCount(), 1);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(Plist::fromXml(fileBytes()), QVariantMap{});
}

// Every unreadable file is kept: a second corruption never replaces the first copy.
TEST_F(DefaultsTest, EachCorruptCopyIsKept)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    QStringList garbage{"first <", "second <", "third <"};
    for (const QString& g : garbage) {
        {
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(g.toUtf8());
        }
        LogCapture log;
        UserDefaults d(path(), dispatch);
        d.set("k", g);
        dispatch.runPending();
        EXPECT_EQ(d.writeCount(), 1);
        EXPECT_TRUE(log.contains("the unreadable defaults file was kept as " + path() + ".corrupt"))
            << qPrintable(log.lines().join('\n'));
    }
    const QStringList asides{".corrupt", ".corrupt-2", ".corrupt-3"};
    for (int i = 0; i < 3; ++i) {
        QFile f(path() + asides[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(asides[i]);
        EXPECT_EQ(f.readAll(), garbage[i].toUtf8());
    }
}

TEST_F(DefaultsTest, FailuresAreReportedWithTheirCause)
{
    // The settings folder's place is taken by a file: the real cause, and no claim of a copy.
    const QString blocked = dir.filePath("blocked");
    {
        QFile f(blocked);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    LogCapture log;
    UserDefaults d(blocked + "/sub/defaults.plist", dispatch);
    d.set("k", true);
    dispatch.runPending();
    EXPECT_EQ(d.writeCount(), 0);
    const QStringList lines = log.messages("defaults");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith("cannot create the folder " + blocked + "/sub: ")) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[0].contains("Not a directory") || lines[0].contains("File exists")) << qPrintable(lines[0]);
}
