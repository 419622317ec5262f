#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <clocale>
#include <cmath>

#include "app/AppShortcut.h"
#include "app/HotKeyConfig.h"
#include "app/KeyNames.h"
#include "app/MenuBarIconStyle.h"
#include "app/WindowSizePreset.h"

using namespace tw;

namespace {

QJsonObject parseObject(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

}  // namespace

TEST(HotKeyConfigJson, DecodesOnlyWholeUnsignedMembers)
{
    struct Case {
        const char* json;
        std::optional<HotKeyConfig> expected;
    };
    const Case cases[] = {
        {R"({"keyCode": 49, "modifiers": 256})", HotKeyConfig{49, 256}},
        {R"({"modifiers": 256, "keyCode": 49, "extra": true})", HotKeyConfig{49, 256}},
        {R"({"keyCode": 4294967295, "modifiers": 0})", HotKeyConfig{4294967295u, 0}},
        {R"({"keyCode": 49})", std::nullopt},
        {R"({"keyCode": -1, "modifiers": 256})", std::nullopt},
        {R"({"keyCode": 49.5, "modifiers": 256})", std::nullopt},
        {R"({"keyCode": 4294967296, "modifiers": 0})", std::nullopt},
        {R"({"keyCode": "49", "modifiers": 256})", std::nullopt},
        {R"({"keyCode": null, "modifiers": 256})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotKeyConfig::decode(QByteArray(c.json)), c.expected) << c.json;
    EXPECT_EQ(HotKeyConfig::decode("not json"), std::nullopt);
    EXPECT_EQ(HotKeyConfig::decode("[49, 256]"), std::nullopt);

    const HotKeyConfig extraBits{123, 0x1800 | 0x40000};
    EXPECT_EQ(HotKeyConfig::decode(extraBits.encoded()), extraBits);
}

TEST(WindowSizePresetJson, WrittenPresetsRoundTripWithoutSpec)
{
    const WindowSizePreset withKey{QUuid::createUuid(), QStringLiteral("Half"), QStringLiteral(".5"),
                                   QStringLiteral(" 900\n"), HotKeyConfig{18, 0x1800}};
    const WindowSizePreset withoutKey{QUuid::createUuid(), QStringLiteral("Big"), QStringLiteral("1440"),
                                      QStringLiteral("FULL"), std::nullopt};
    const auto data = WindowSizePreset::encodeList({withKey, withoutKey, WindowSizePreset::full()});
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->contains("spec"));
    const QJsonObject first = QJsonDocument::fromJson(*data).array().at(0).toObject();
    EXPECT_EQ(first.value("id").toString(), withKey.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(QJsonDocument::fromJson(*data).array().at(1).toObject().contains("hotKey"));

    const auto back = WindowSizePreset::decodeList(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (QList<WindowSizePreset>{withKey, withoutKey, WindowSizePreset::full()}));
}

TEST(WindowSizePresetJson, FullPresetIsFixed)
{
    const WindowSizePreset& full = WindowSizePreset::full();
    EXPECT_EQ(full.id, QUuid::fromString(QStringLiteral("6B1A2F3C-0000-4000-8000-A11F00000001")));
    EXPECT_EQ(full.name, "Full");
    EXPECT_EQ(full.width, "full");
    EXPECT_EQ(full.height, "full");
    EXPECT_FALSE(full.hotKey);
}

TEST(WindowSizePresetJson, ReadsSizesAndLegacySpecs)
{
    struct Case {
        const char* members;  // appended to id and name
        const char* width;
        const char* height;
    };
    const Case cases[] = {
        {R"("width": " 800", "height": "Full ")", " 800", "Full "},
        {R"("width": "800", "height": "600", "spec": "1x2")", "800", "600"},
        {R"("spec": "1440 x 900")", "1440", "900"},
        {"\"spec\": \"\t1440X900 \"", "1440", "900"},
        {"\"spec\": \"0.5\u00D70.5\"", "0.5", "0.5"},
        {R"("spec": ".8*.8")", ".8", ".8"},
        {R"("spec": "FULL")", "FULL", "FULL"},
        {R"("spec": "1440xx900")", "1440xx900", "1440xx900"},
        {R"("spec": "1440x900x2")", "1440x900x2", "1440x900x2"},
        {R"("spec": "1440\nx900")", "1440\n", "900"},
        {"", "full", "full"},
        {R"("width": "800", "spec": "640x480")", "640", "480"},
        {R"("width": "800")", "full", "full"},
        {R"("height": "600", "spec": "1x2")", "1", "2"},
        {R"("width": null, "height": "600")", "full", "full"},
    };
    for (const auto& c : cases) {
        QByteArray json = R"({"id": "6b1a2f3c-0000-4000-8000-a11f00000002", "name": "P")";
        if (*c.members)
            json += QByteArray(", ") + c.members;
        json += "}";
        const auto preset = WindowSizePreset::fromJson(QJsonDocument::fromJson(json).object());
        ASSERT_TRUE(preset) << json.constData();
        EXPECT_EQ(preset->width, QString::fromUtf8(c.width)) << json.constData();
        EXPECT_EQ(preset->height, QString::fromUtf8(c.height)) << json.constData();
        EXPECT_EQ(preset->id, QUuid::fromString(QStringLiteral("6B1A2F3C-0000-4000-8000-A11F00000002")));
    }
}

TEST(WindowSizePresetJson, RejectsMissingOrMistypedMembers)
{
    const char* bad[] = {
        R"({"name": "P", "width": "1", "height": "1"})",
        R"({"id": "6B1A2F3C-0000-4000-8000-A11F00000002", "width": "1", "height": "1"})",
        R"({"id": "not-a-uuid", "name": "P"})",
        R"({"id": "{6B1A2F3C-0000-4000-8000-A11F00000002}", "name": "P"})",
        R"({"id": "6B1A2F3C-0000-4000-8000-A11F00000002", "name": 3})",
        R"({"id": "6B1A2F3C-0000-4000-8000-A11F00000002", "name": "P", "width": 800, "height": "600"})",
        R"({"id": "6B1A2F3C-0000-4000-8000-A11F00000002", "name": "P", "spec": 5})",
        R"({"id": "6B1A2F3C-0000-4000-8000-A11F00000002", "name": "P", "hotKey": {"keyCode": 1}})",
    };
    for (const char* json : bad)
        EXPECT_FALSE(WindowSizePreset::fromJson(parseObject(json))) << json;

    // One bad element spoils the whole list; an empty list is a list.
    EXPECT_FALSE(WindowSizePreset::decodeList(
        R"([{"id": "6B1A2F3C-0000-4000-8000-A11F00000002", "name": "P"}, {"id": "6B1A2F3C-0000-4000-8000-A11F00000003"}])"));
    EXPECT_EQ(WindowSizePreset::decodeList("[]"), QList<WindowSizePreset>{});
    EXPECT_FALSE(WindowSizePreset::decodeList("{}"));
}

TEST(WindowSizePresetDimension, ParsesSizeTexts)
{
    using D = WindowSizePreset::Dimension;
    struct Case {
        const char* text;
        std::optional<D> expected;
    };
    const Case cases[] = {
        {"  full \n", D::fraction(1.0)},
        {"FULL", D::fraction(1.0)},
        {"0.5", D::fraction(0.5)},
        {".5", D::fraction(0.5)},
        {"1", D::fraction(1.0)},
        {"+0.25", D::fraction(0.25)},
        {"1.5", std::nullopt},
        {"49.9", std::nullopt},
        {"50", D::points(50)},
        {"1440", D::points(1440)},
        {"1e3", D::points(1000)},
        {"0x1p6", D::points(64)},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"abc", std::nullopt},
        {"nan", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"0,5", std::nullopt},
        {"1440px", std::nullopt},
        {"14 40", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowSizePreset::parseDimension(QString::fromUtf8(c.text)), c.expected) << c.text;

    for (const char* text : {"inf", "Infinity", "1e999"}) {
        const auto d = WindowSizePreset::parseDimension(QString::fromLatin1(text));
        ASSERT_TRUE(d) << text;
        EXPECT_EQ(d->kind, D::Kind::Points);
        EXPECT_TRUE(std::isinf(d->value));
    }
    // An embedded NUL is not the end of the text.
    EXPECT_FALSE(WindowSizePreset::parseDimension(QStringLiteral("0.5") + QChar(0) + QStringLiteral("9")));
}

TEST(WindowSizePresetDimension, IgnoresTheUserLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const auto half = WindowSizePreset::parseDimension(QStringLiteral("0.5"));
    const auto comma = WindowSizePreset::parseDimension(QStringLiteral("0,5"));
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(half, WindowSizePreset::Dimension::fraction(0.5));
    EXPECT_EQ(comma, std::nullopt);
}

TEST(KeyNames, TableAndFallback)
{
    EXPECT_EQ(keyName(49), "Space");
    EXPECT_EQ(keyName(10), "§");
    EXPECT_EQ(keyName(42), "\\");
    EXPECT_EQ(keyName(50), "`");
    // Keys a PC keyboard labels in words, not the other platform's glyphs.
    EXPECT_EQ(keyName(36), "Return");
    EXPECT_EQ(keyName(76), "Enter");
    EXPECT_EQ(keyName(51), "Backspace");
    EXPECT_EQ(keyName(53), "Esc");
    EXPECT_EQ(keyName(48), "Tab");
    EXPECT_EQ(keyName(117), "Delete");
    EXPECT_EQ(keyName(123), "Left");
    EXPECT_EQ(keyName(116), "Page Up");
    EXPECT_EQ(keyName(103), "F11");
    EXPECT_EQ(keyName(52), "KeyCode 52");
    EXPECT_EQ(keyName(1065), "KeyCode 1065");
    int named = 0;
    for (uint32_t code = 0; code < 200; ++code)
        if (!keyName(code).startsWith("KeyCode "))
            ++named;
    EXPECT_EQ(named, 75);
}

TEST(AppShortcutJson, OptionalMembersAndRequiredBookmark)
{
    const auto minimal = AppShortcut::fromJson(
        parseObject(R"({"id": "6b1a2f3c-0000-4000-8000-a11f00000009", "name": "Mail", "appBookmarkData": "AQID"})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->appBookmarkData, QByteArray("\x01\x02\x03"));
    EXPECT_FALSE(minimal->bundleIdentifier);
    EXPECT_FALSE(minimal->key);
    EXPECT_FALSE(minimal->secondKey);
    const QJsonObject written = minimal->toJson();
    EXPECT_EQ(written.keys(), (QStringList{"appBookmarkData", "id", "name"}));
    EXPECT_EQ(written.value("id").toString(), "6B1A2F3C-0000-4000-8000-A11F00000009");
    EXPECT_EQ(AppShortcut::fromJson(written), minimal);

    const AppShortcut full{
        QUuid::createUuid(), "Term", QStringLiteral("org.example.Term"), QByteArray(300, '\xff'), QStringLiteral("ab"),
        QStringLiteral("c")};
    EXPECT_EQ(AppShortcut::fromJson(full.toJson()), full);

    const char* bad[] = {
        R"({"id": "6B1A2F3C-0000-4000-8000-A11F00000009", "name": "Mail"})",
        R"({"id": "6B1A2F3C-0000-4000-8000-A11F00000009", "name": "Mail", "appBookmarkData": "%%%"})",
        R"({"id": "6B1A2F3C-0000-4000-8000-A11F00000009", "name": "Mail", "appBookmarkData": "AQID", "key": 1})",
        R"({"name": "Mail", "appBookmarkData": "AQID"})",
    };
    for (const char* json : bad)
        EXPECT_FALSE(AppShortcut::fromJson(parseObject(json))) << json;
}

TEST(MenuBarIconStyleText, ExactTextsOnly)
{
    EXPECT_EQ(MenuBarIconStyles::fromStoredText("line"), MenuBarIconStyle::Line);
    EXPECT_EQ(MenuBarIconStyles::fromStoredText("windows"), MenuBarIconStyle::Windows);
    EXPECT_EQ(MenuBarIconStyles::fromStoredText("Line"), std::nullopt);
    EXPECT_EQ(MenuBarIconStyles::allCases(),
              (QList<MenuBarIconStyle>{MenuBarIconStyle::Windows, MenuBarIconStyle::Line}));
    for (auto style : MenuBarIconStyles::allCases())
        EXPECT_EQ(MenuBarIconStyles::fromStoredText(MenuBarIconStyles::storedText(style)), style);
}
