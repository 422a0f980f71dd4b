// The build-time tool that makes the dictionary images and phonts: bad sources fail the
// build with the line at fault and leave no image behind.

#include "DictionaryImage.h"
#include "Phont.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace varnhold::aquestalk;

namespace {

// An exitCode of -1 marks a tool that did not end normally, so a crash can't pass for the 0 or the
// 1 that the tests compare with.
struct ToolRun {
    int exitCode;
    QString errors;
};

// Runs the tool to its end and collects its result. The environment variable wins over the build
// folder compiled into the test, so the same test binary can be pointed at another build.
ToolRun runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("VARNHOLD_BUILD_DIR", QStringLiteral(VARNHOLD_TEST_BUILD_DIR))
                   + QStringLiteral("/tools/aquestalk-resources"),
               arguments);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and can't
    // stand in a function that returns one.
    EXPECT_TRUE(tool.waitForFinished(30000));
    return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
             QString::fromUtf8(tool.readAllStandardError()) };
}

// A failed open ends this helper but not the test that called it. The file is closed, and so
// flushed, on return, before the tool reads it.
void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(ResourceTool, DictionarySourceBecomesAnImageTheLibraryReads)
{
    QTemporaryDir dir;
    // One source mixes a comment, a blank line, a CRLF ending and an LF ending; the map expected
    // below has two entries and no carriage return in a reading.
    writeText(dir.filePath("user.tsv"), "# comment\n\n東方\tトーホー\r\nwww\tワラワラ\n");
    ASSERT_EQ(runTool({ "dictionary", "user", dir.filePath("user.tsv"), dir.filePath("user.dic") }).exitCode, 0);
    QFile image(dir.filePath("user.dic"));
    ASSERT_TRUE(image.open(QIODevice::ReadOnly));
    const QByteArray bytes = image.readAll();
    const auto dictionary = decodeDictionary(DictionaryKind::User, bytes.constData(), nullptr);
    ASSERT_TRUE(dictionary);
    const std::map<std::string, std::string> expected { { "東方", "トーホー" }, { "www", "ワラワラ" } };
    EXPECT_EQ(dictionary->readings, expected);
    // The same bytes read as the other kind must be refused, so a user image can't be loaded as
    // the system dictionary.
    EXPECT_FALSE(decodeDictionary(DictionaryKind::System, bytes.constData(), nullptr));
}

TEST(ResourceTool, BadSourcesAreRejectedWithTheirLine)
{
    struct Case {
        const char *kind;
        QByteArray source;
        const char *message;
    };
    const Case cases[] = {
        { "system", "A\tエー\nB ビー\n", "line 2" },     { "system", "A\tエー\nA\tアー\n", "line 2" },
        { "user", "東方\ttouhou\n", "line 1" },          { "user", "東方\tトー\tホー\n", "line 1" },
        { "phont", "voice=ja\npitch=loud\n", "line 2" }, { "phont", "voice=../../etc/passwd\n", "voice name" },
        { "phont", "voice=ja\nrange=140\n", "0..100" },
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        writeText(dir.filePath("source"), c.source);
        const QString image = dir.filePath("image");
        const QStringList arguments = QString::fromLatin1(c.kind) == QLatin1String("phont")
            ? QStringList { "phont", dir.filePath("source"), image }
            : QStringList { "dictionary", QString::fromLatin1(c.kind), dir.filePath("source"), image };
        const ToolRun run = runTool(arguments);
        // Exactly 1, which tells a refused source from a wrong command line (2) and from a crash
        // (-1).
        EXPECT_EQ(run.exitCode, 1) << c.source.constData();
        EXPECT_TRUE(run.errors.contains(QLatin1String(c.message))) << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(image));
    }
}

TEST(ResourceTool, PhontRoundTrip)
{
    QTemporaryDir dir;
    writeText(dir.filePath("m9.txt"), "# deep\nvoice=ja+m7\npitch=20\nrange=10\n");
    ASSERT_EQ(runTool({ "phont", dir.filePath("m9.txt"), dir.filePath("m9.phont") }).exitCode, 0);
    QFile file(dir.filePath("m9.phont"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The size is checked before decoding because decodePhont is handed a bare pointer without a
    // length.
    ASSERT_EQ(bytes.size(), int(kPhontSize));
    const auto phont = decodePhont(bytes.constData(), nullptr);
    ASSERT_TRUE(phont);
    EXPECT_EQ(phont->voice, "ja+m7");
    EXPECT_EQ(phont->pitch, 20);
    EXPECT_EQ(phont->range, 10);
}
