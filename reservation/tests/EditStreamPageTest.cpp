// The edit-stream page: forms, select elements and options as the live service writes
// them, line breaks of every kind, and pages that would make a careless search stall.

#include "EditStreamPage.h"

#include "QtPrinters.h"

#include <QFile>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

QString fixture(const char *name)
{
    QFile file(QStringLiteral(VARNHOLD_RESERVATION_FIXTURES "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

TEST(EditStreamPage, ReadsCommunitiesAndCategoriesOfARealisticPage)
{
    const EditStreamTables tables = parseEditStreamPage(fixture("editstream.html"));
    ASSERT_TRUE(tables.communities);
    ASSERT_TRUE(tables.categories);
    // The form tag in capitals is found; a later "Mine" replaces the earlier value; a
    // value without trailing digits and an option split over two lines are not taken;
    // character references stay as they stand; the second form is not read.
    const OptionTable communities { { QStringLiteral("Mine"), QStringLiteral("co100") },
                                    { QStringLiteral("Night &amp; Day"), QStringLiteral("co99") },
                                    { QStringLiteral("公式チャンネル"), QStringLiteral("ch777") } };
    EXPECT_EQ(*tables.communities, communities);
    // Categories take any value; the greedy text runs to the last "</option" of a line.
    const OptionTable categories {
        { QStringLiteral("選択してください"), QString() },
        { QStringLiteral("一般(その他)"), QStringLiteral("12") },
        { QStringLiteral("ゲーム"), QStringLiteral("20") },
        { QStringLiteral("No digits"), QStringLiteral("community") },
        { QStringLiteral("やってみた</option><option value=\"31\">動画紹介"), QStringLiteral("30") },
    };
    EXPECT_EQ(*tables.categories, categories);
}

TEST(EditStreamPage, WhatIsMissingLeavesWhichTable)
{
    const QString community = QStringLiteral(
        "<select id=\"default_community\" name=\"default_community\">\n<option value=\"co1\">A</option>\n</select>");
    const QString category
        = QStringLiteral("<select id=\"_tag\" name=\"tags[]\">\n<option value=\"5\">B</option>\n</select>");
    struct Case {
        const char *name;
        QString page;
        bool communities;
        bool categories;
    };
    const Case cases[] = {
        { "no form", community + category, false, false },
        { "no community list", QStringLiteral("<form action=\"editstream\">") + category + QStringLiteral("</form>"),
          false, false },
        { "no category list", QStringLiteral("<form action=\"editstream\">") + community + QStringLiteral("</form>"),
          true, false },
        { "both", QStringLiteral("<form action=\"editstream\">") + community + category + QStringLiteral("</form>"),
          true, true },
        { "select names are case-insensitive",
          QStringLiteral("<form action=\"editstream\"><SELECT ID=\"default_community\" NAME=\"default_community\">"
                         "</SELECT></form>"),
          true, false },
        { "form not closed", QStringLiteral("<form action=\"editstream\">") + community, false, false },
    };
    for (const Case &c : cases) {
        const EditStreamTables tables = parseEditStreamPage(c.page);
        EXPECT_EQ(tables.communities.has_value(), c.communities) << c.name;
        EXPECT_EQ(tables.categories.has_value(), c.categories) << c.name;
    }
}

TEST(EditStreamPage, OptionPatternsAreCaseSensitive)
{
    EXPECT_TRUE(parseCommunity(QStringLiteral("<OPTION value=\"co1\">A</OPTION>")).isEmpty());
    EXPECT_EQ(parseCommunity(QStringLiteral("<option value=\"co1\">A</option>")).value(QStringLiteral("A")),
              QStringLiteral("co1"));
}

TEST(EditStreamPage, EveryLineBreakCharacterEndsALine)
{
    const QString breaks[]
        = { QStringLiteral("\n"),     QStringLiteral("\r"),     QStringLiteral("\f"),     QStringLiteral("\v"),
            QStringLiteral("\u0085"), QStringLiteral("\u2028"), QStringLiteral("\u2029"), QStringLiteral("\r\n") };
    for (const QString &lineBreak : breaks) {
        const QString text = QStringLiteral("<option value=\"co1\">A</option>") + lineBreak
            + QStringLiteral("<option value=\"co2\">B</option>");
        const OptionTable table = parseCommunity(text);
        EXPECT_EQ(table.size(), 2) << lineBreak.toStdString();
        EXPECT_EQ(table.value(QStringLiteral("A")), QStringLiteral("co1")) << lineBreak.toStdString();
    }
    EXPECT_EQ(splitLines(QStringLiteral("a\r\nb")), QStringList({ "a", "", "b" }));
    EXPECT_EQ(splitLines(QStringLiteral("a\n")), QStringList({ "a" }));
    EXPECT_EQ(splitLines(QStringLiteral("\n\na")), QStringList({ "", "", "a" }));
    EXPECT_TRUE(splitLines(QString()).isEmpty());
}

TEST(EditStreamPage, AHostilePageYieldsNoMatchInsteadOfStalling)
{
    // Each of these makes a backtracking search quadratic or worse; the retry limit and
    // the size bound turn them into "no match".
    const QString many = QStringLiteral("<form action=\"editstream\"").repeated(50000);
    EXPECT_FALSE(parseEditStreamPage(many).communities);
    const QString huge = QStringLiteral("<form action=\"editstream\">") + QString(kMaxEditStreamPageLength, 'x')
        + QStringLiteral("</form>");
    EXPECT_FALSE(parseEditStreamPage(huge).communities);
    const QString options = QStringLiteral("<option value=\"") + QString(200000, 'a') + QStringLiteral("\"");
    EXPECT_TRUE(parseCategories(options).isEmpty());
}

} // namespace
} // namespace varnhold
