// The transcript's lines are what users, tests and examples compare byte for byte: its own
// encoder must write exactly what a QJsonDocument writes for the same values.

#include "Transcript.h"

#include <varnhold/time/ManualClock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

using namespace varnhold;

namespace {

// Builds the expected line without Transcript's own encoder. The fields are appended one by one
// instead of being put in a QJsonObject, which would sort the keys and lose the order given.
QByteArray throughDocument(const QString &time, const QString &plugin, const QString &event,
                           const Transcript::Fields &fields)
{
    // The former way: every piece through a document, the keys in the order given.
    const auto encode = [](const QJsonValue &value) {
        // A QJsonDocument holds an array or an object at its root, so a bare value travels in a
        // one-element array and the brackets are cut off again: the 10 bytes of ["Speech"] become
        // the 8 of "Speech".
        const QByteArray bytes = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
        return bytes.mid(1, bytes.size() - 2);
    };
    QByteArray line = "{\"t\":" + encode(time) + ",\"plugin\":" + encode(plugin) + ",\"event\":" + encode(event);
    for (const auto &[key, value] : fields)
        line += ',' + encode(key) + ':' + encode(value);
    return line + "}\n";
}

} // namespace

TEST(Transcript, LinesAreWhatADocumentWrites)
{
    QString everyCodeUnit;
    // The counter wraps from 0xFFFF to 0, which ends the loop after 65535 units; U+0000 is left
    // out. In ascending order 0xDBFF stands right before 0xDC00, so those two form a valid pair
    // while the other surrogates stay lone.
    for (char16_t c = 1; c != 0; ++c)
        everyCodeUnit += QChar(c); // lone surrogates included
    QString pairs;
    // The first and last code points beyond 16 bits and one between; 0x10000 becomes the units
    // D800 DC00, 0x10ffff becomes DBFF DFFF.
    for (char32_t u : { 0x10000u, 0x1f600u, 0x10ffffu })
        pairs += QString::fromUcs4(&u, 1);
    const QChar loneHigh(char16_t(0xd800));
    const QChar loneLow(char16_t(0xdc00));
    // The numbers sit where formatting tends to differ: negative zero, very large and small
    // exponents, fractions without an exact binary form. 9007199254740993.0 is 2^53 + 1, which a
    // double rounds to 2^53, the value the next entry holds as an integer. NaN and infinity have
    // no JSON form, so the document decides what is expected.
    const QJsonValue values[] = {
        QJsonValue(),
        true,
        false,
        QString(),
        QStringLiteral("plain ascii"),
        QStringLiteral("\"quoted\" \\ back\b\f\n\r\t\x01\x1f\x7f"),
        QStringLiteral("こんにちは、世界 ｱｲｳ é ß"),
        pairs,
        QString(loneHigh) + QStringLiteral("x"),
        QStringLiteral("x") + loneLow,
        QString(loneHigh),
        everyCodeUnit,
        0,
        1,
        -1,
        42.0,
        -0.0,
        0.5,
        1.0 / 3.0,
        1e15,
        -1e15,
        1e300,
        1e-7,
        1e21,
        -2.5e-300,
        1767225600123.5,
        1767225600123.25,
        1767225600000.0,
        0.1 + 0.2,
        9007199254740993.0,
        qint64(1) << 53,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        QJsonArray { 1, QStringLiteral("two"), QJsonValue() },
        QJsonObject { { QStringLiteral("b"), 1 }, { QStringLiteral("a"), QStringLiteral("é") } },
    };
    for (const QJsonValue &value : values) {
        // The second key holds a non-ASCII letter and a quote, so keys must be escaped like
        // values.
        const Transcript::Fields fields { { QStringLiteral("value"), value }, { QStringLiteral("ké\"y"), value } };
        const QString time = QStringLiteral("2026-01-01T00:00:00.250Z");
        // The failure message is cut to 80 bytes because everyCodeUnit alone would flood the
        // output.
        EXPECT_EQ(Transcript::encodeLine(time, QStringLiteral("Speech"), QStringLiteral("utterance"), fields),
                  throughDocument(time, QStringLiteral("Speech"), QStringLiteral("utterance"), fields))
            << QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact).left(80).constData();
    }
}

TEST(Transcript, TimesAreWhatTheDateWrites)
{
    // Whole seconds and not, in the same second and across, before 1970 and near the end of
    // the clock's range.
    const std::int64_t nanos[] = {
        0,
        999'000'000,
        ManualClock::kDefaultStartNanos,
        ManualClock::kDefaultStartNanos + 1'000'000,
        ManualClock::kDefaultStartNanos + 250'000'000,
        ManualClock::kDefaultStartNanos + 999'999'999,
        ManualClock::kDefaultStartNanos + 1'000'000'000,
        ManualClock::kDefaultStartNanos + 250'000'000,
        9'200'000'000LL * 1'000'000'000 + 5'000'000, // in 2261, near the clock's end
        -1'500'000'000,
    };
    for (const std::int64_t at : nanos) {
        const ManualClock clock(at);
        const QDateTime now = clock.now();
        // The fraction appears only when the milliseconds are not zero: 999'000'000 ns ends in
        // .999, while 0 has no fraction at all.
        EXPECT_EQ(Transcript::timestamp(clock), now.toString(now.time().msec() ? Qt::ISODateWithMs : Qt::ISODate))
            << at;
    }
}

TEST(Transcript, TextEventsAreTheLinesOfTheSameFields)
{
    // The manual clock stands still, so two events sent one after the other carry the same time
    // and their lines can be compared whole.
    Transcript transcript(std::make_shared<ManualClock>(ManualClock::kDefaultStartNanos + 250'000'000), nullptr);
    std::vector<QByteArray> lines;
    transcript.addListener([&](const QByteArray &line) { lines.push_back(line); });
    const QString text = QStringLiteral("\"わこつ\" \\ \n") + QChar(char16_t(0xd800)); // a lone surrogate too
    for (const bool owner : { true, false }) {
        transcript.textEvent(QStringLiteral("Speech"), QStringLiteral("utterance"),
                             { { "method", QStringLiteral("AquesTalk") },
                               { "voice", QString() },
                               { "owner", owner },
                               { "text", text } });
        transcript.event(QStringLiteral("Speech"), QStringLiteral("utterance"),
                         { { QStringLiteral("method"), QStringLiteral("AquesTalk") },
                           { QStringLiteral("voice"), QString() },
                           { QStringLiteral("owner"), owner },
                           { QStringLiteral("text"), text } });
    }
    // Stops here on a wrong count, since the comparisons below would index past the end.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_EQ(lines[2], lines[3]);
}
