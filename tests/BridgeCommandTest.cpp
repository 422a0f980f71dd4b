// `varnhold listen` with the built plug-ins, driven by the example client
// (examples/bridge-client.py, Debian's python3 with python3-websockets).

#include "BuiltPlugins.h"
#include "TemporaryProfile.h"

#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace varnhold::testkit;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// Runs one server per test. The profile is declared before the process, so it is destroyed after
// it, and the child started in `listen` inherits the profile's environment.
class ListenCommand : public ::testing::Test {
protected:
    // Starts `varnhold listen` and returns the URL it prints; empty when it prints none.
    QString listen(const QStringList &extra = {})
    {
        plugins = pluginFolderWith(profile.root(), { QStringLiteral("Rejoinly") });
        server.setProgram(varnholdProgram());
        server.setArguments(QStringList { QStringLiteral("listen"), QStringLiteral("--plugins"), plugins,
                                          QStringLiteral("--audio"), QStringLiteral("null") }
                            + extra);
        server.setReadChannel(QProcess::StandardError);
        server.start();
        // Collects error output until a whole line has arrived. The wait gives up when the process
        // ends or nothing comes for 30 seconds, so a server that fails to start leads to an empty
        // URL and not to a hang.
        while (!err.contains('\n') && server.waitForReadyRead(30000))
            err += server.readAllStandardError();
        const auto match = QRegularExpression(QStringLiteral("listening on (ws://\\S+)")).match(QString::fromUtf8(err));
        return match.captured(1);
    }
    void TearDown() override
    {
        // A test that failed halfway may leave the server running; it is stopped here, before the
        // profile's folder goes away.
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished();
        }
    }

    TemporaryProfile profile;
    QString plugins;
    QProcess server;
    QByteArray err;
};

TEST_F(ListenCommand, TheExampleClientGetsTheWelcomeAndHistoryWelcomesNobody)
{
    const QString url = listen();
    // The server must be bound to the loopback address and give a token of 32 hexadecimal digits.
    ASSERT_TRUE(url.contains(QRegularExpression(QStringLiteral("^ws://127\\.0\\.0\\.1:\\d+/\\?token=[0-9a-f]{32}$"))))
        << err.constData();
    const QString example = sourceDir() + QStringLiteral("/examples/bridge-client.py");

    const ProgramRun client = runProgram(kPython, { example, url });
    EXPECT_EQ(client.exitCode, 0) << client.err.constData();
    // はなこ's first comment comes as backlog: shown, never welcomed.
    const QByteArray welcome
        = R"("plugin":"Rejoinly","event":"posOwnertVIPComment","text":"たろうさん、はじめまして！)";
    EXPECT_EQ(client.out.count(welcome), 1) << client.out.constData();
    // One newline in all: the welcome is the only line the client prints.
    EXPECT_EQ(client.out.count("\n"), 1) << client.out.constData();
    EXPECT_FALSE(client.out.contains("はなこ")) << client.out.constData();

    // Replaces the last character by `x`, which is no hexadecimal digit, so the changed token
    // keeps its length but can't happen to equal the real one.
    QString wrongToken = url;
    wrongToken.chop(1);
    const ProgramRun refused = runProgram(kPython, { example, wrongToken + QStringLiteral("x") });
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("1008")) << refused.err.constData();
    EXPECT_TRUE(refused.err.contains("wrong token")) << refused.err.constData();
    // Takes the token from the URL as it was sent, to check that neither the client's nor the
    // server's error output repeats it.
    const QByteArray sentToken = QUrlQuery(QUrl(wrongToken + QStringLiteral("x"))).queryItemValue("token").toUtf8();
    EXPECT_FALSE(refused.err.contains(sentToken)) << refused.err.constData();
    EXPECT_TRUE(refused.out.isEmpty()) << refused.out.constData();

    // A termination request ends the connection as a disconnect does, with a clean exit.
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(30000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    const QByteArray out = server.readAllStandardOutput();
    EXPECT_EQ(out.count(welcome), 1) << out.constData();
    // Adds what was written since the address line, so that both checks below see the server's
    // complete error output.
    err += server.readAllStandardError();
    EXPECT_EQ(err.count("varnhold: refused a client with a wrong token"), 1) << err.constData();
    EXPECT_FALSE(err.contains(sentToken)) << err.constData();
}

TEST_F(ListenCommand, SaysWhatIsWrongWithItsOptions)
{
    const QString url = listen();
    ASSERT_FALSE(url.isEmpty()) << err.constData();
    // The server from `listen` still holds this port, which makes it certain to be taken when the
    // third case asks for it.
    const QString busyPort = QString::number(QUrl(url).port());
    struct Case {
        QStringList arguments;
        int exitCode;
        QByteArray err;
    };
    // Options that can't be valid end with 2, a valid one that fails at run time with 1. 65536 is
    // the first number above the range. Only part of each message is compared, so text may follow
    // the busy port's number.
    const std::vector<Case> cases = {
        { { "--port", "65536" }, 2, "varnhold: --port takes a number from 0 to 65535 (0: a free port)\n" },
        { { "--port", "eighty" }, 2, "varnhold: --port takes a number from 0 to 65535 (0: a free port)\n" },
        { { "--port", busyPort }, 1, "varnhold: cannot listen on 127.0.0.1 port " + busyPort.toUtf8() },
        { { "--owner=yes" }, 2, "varnhold: --owner takes no value\n" },
    };
    for (const Case &c : cases) {
        const ProgramRun run
            = runProgram(varnholdProgram(),
                         QStringList { QStringLiteral("listen"), QStringLiteral("--plugins"), plugins } + c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.constData();
    }
}

} // namespace
