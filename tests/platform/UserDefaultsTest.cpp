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

#include "TestDispatch.h"
#include "TestSupport.h"
#include "platform/common/Logging.h"
#include "platform/common/PropertyList.h"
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
    EXPECT_EQ(PropertyList::fromXml(fileBytes()), (QVariantMap{{"k", QStringLiteral("v")}}));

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
    EXPECT_EQ(PropertyList::fromXml(fileBytes()),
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
    EXPECT_EQ(PropertyList::fromXml(fileBytes())->value("t99"), QVariant(qlonglong(99)));

    // flush() writes what is pending now; the scheduled write then finds nothing to do.
    d.set("late", false);
    EXPECT_TRUE(d.flush());
    EXPECT_EQ(d.writeCount(), 3);
    dispatch.runPending();
    EXPECT_EQ(d.writeCount(), 3);
    EXPECT_EQ(PropertyList::fromXml(fileBytes())->value("late"), QVariant(false));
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
    EXPECT_EQ(PropertyList::fromXml(fileBytes()), QVariantMap{});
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

// A disk that fills up while the file is written: the old file stays whole, one error says why,
// and the change is written once there is room again.
TEST_F(DefaultsTest, AFailedWriteKeepsTheOldFileAndLogsOneError)
{
    {
        UserDefaults d(path(), dispatch);
        d.set("kept", QStringLiteral("old value"));
        dispatch.runPending();
    }
    const QByteArray before = fileBytes();
    ASSERT_TRUE(before.contains("old value"));

    UserDefaults d(path(), dispatch);
    LogCapture log;
    {
        test::FileSizeLimit full(64);
        d.set("kept", QStringLiteral("new value"));
        dispatch.runPending();
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(d.writeCount(), 0);
    const QStringList errors = log.messages("defaults");
    ASSERT_EQ(errors.size(), 1) << qPrintable(errors.join('\n'));
    EXPECT_TRUE(errors[0].startsWith("cannot write the defaults file: cannot write " + path() + ": "))
        << qPrintable(errors[0]);
    EXPECT_EQ(QDir(QFileInfo(path()).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(path()).fileName()});

    EXPECT_TRUE(d.flush());
    EXPECT_TRUE(fileBytes().contains("new value"));
}

// It holds which applications were used when: only the user may read it.
TEST_F(DefaultsTest, TheFolderAndTheFileAreTheUsersAlone)
{
    const QString folder = QFileInfo(path()).path();
    {
        UserDefaults d(path(), dispatch);
        d.set("k", true);
        dispatch.runPending();
    }
    EXPECT_EQ(test::modeOf(folder), 0700u);
    EXPECT_EQ(test::modeOf(path()), 0600u);

    // A folder and file made open by an earlier version are closed at the next write.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    UserDefaults d(path(), dispatch);
    d.set("k", false);
    dispatch.runPending();
    EXPECT_EQ(test::modeOf(folder), 0700u);
    EXPECT_EQ(test::modeOf(path()), 0600u);
}
