// The login cookies read from browsers' own stores: profiles and databases written by the
// test as the browsers lay them out (Python's sqlite3, values encrypted with Python's own
// cryptography package), a keyring on a private session bus, and the command line.

#include "BrowserCookies.h"

#include "Application.h"
#include "BuiltPlugins.h"
#include "DBusSession.h"
#include "LoopbackHttpServer.h"
#include "QtPrinters.h"
#include "ScopedEnvironment.h"
#include "TemporaryProfile.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace varnhold {
namespace {

using namespace varnhold::testkit;

const QString kDomain = QStringLiteral("live.example");
const QString kKeyringPassword = QStringLiteral("keyring-password-of-chromium");

// Writes a database (or holds a lock on one) with tests/fixtures/browser_profile.py.
std::unique_ptr<QProcess> startFixture(const QJsonObject &spec)
{
    auto python = std::make_unique<QProcess>();
    python->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python->start(QStringLiteral("python3"),
                  { QStringLiteral(VARNHOLD_TEST_SOURCE_DIR "/tests/fixtures/browser_profile.py") });
    EXPECT_TRUE(python->waitForStarted(5000));
    python->write(QJsonDocument(spec).toJson(QJsonDocument::Compact) + '\n');
    return python;
}

void writeDatabase(const QJsonObject &spec)
{
    const auto python = startFixture(spec);
    python->closeWriteChannel();
    ASSERT_TRUE(python->waitForFinished(10000));
    ASSERT_EQ(python->exitCode(), 0) << QJsonDocument(spec).toJson().constData();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QJsonObject cookie(const char *host, const char *name, const char *value, QJsonObject more = {})
{
    more.insert(QStringLiteral("host"), QLatin1String(host));
    more.insert(QStringLiteral("name"), QLatin1String(name));
    more.insert(QStringLiteral("value"), QLatin1String(value));
    return more;
}

QStringList namesAndValues(const QList<NetscapeCookie> &cookies)
{
    QStringList pairs;
    for (const NetscapeCookie &c : cookies)
        pairs.append(c.name + QLatin1Char('=') + c.value);
    return pairs;
}

QStringList folderListing(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Two Firefox profiles (the install's default is "work") and one without cookies.
class FirefoxProfiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = profile.home() + QStringLiteral("/.mozilla/firefox");
        writeFile(root + QStringLiteral("/profiles.ini"),
                  "[Install4F96D1932A9F858E]\n"
                  "Default=Profiles/b.default-release\n"
                  "Locked=1\n\n"
                  "[Profile0]\nName=default\nIsRelative=1\n"
                  "Path=Profiles/a.default\nDefault=1\n\n"
                  "[Profile1]\nName=work\nIsRelative=1\n"
                  "Path=Profiles/b.default-release\n\n"
                  "[Profile2]\nName=empty\nIsRelative=1\nPath=Profiles/c\n\n"
                  "[General]\nStartWithLastProfile=1\nVersion=2\n");
        QDir().mkpath(root + QStringLiteral("/Profiles/c"));
        QDir().mkpath(root + QStringLiteral("/Profiles/a.default"));
        writeDatabase({ { "kind", "firefox" },
                        { "path", root + QStringLiteral("/Profiles/a.default/cookies.sqlite") },
                        { "cookies", QJsonArray { cookie(".live.example", "from_a", "a") } } });
        work = root + QStringLiteral("/Profiles/b.default-release");
        QDir().mkpath(work);
        writeDatabase({ { "kind", "firefox" },
                        { "path", work + QStringLiteral("/cookies.sqlite") },
                        { "cookies",
                          QJsonArray { cookie(".live.example", "user_session", "secret-session",
                                              { { "expiry", 4102444800LL }, { "secure", true } }),
                                       cookie("live.example", "host_only", "h", { { "path", "/watch" } }),
                                       cookie("sub.live.example", "sub", "s", { { "expiry", 4102444800000LL } }),
                                       cookie(".evil-live.example", "evil", "not-ours"),
                                       cookie(".other.example", "foreign", "not-ours"),
                                       cookie(".live.example", "container", "not-ours",
                                              { { "originAttributes", "^userContextId=1" } }) } },
                        { "inWal", QJsonArray { cookie(".live.example", "fresh", "from-the-log") } } });
    }

    TemporaryProfile profile;
    QString root;
    QString work;
};

TEST_F(FirefoxProfiles, ReadsTheDefaultOrNamedProfileOfTheDomainOnlyWithoutTouchingTheBrowsersFiles)
{
    const QStringList before = folderListing(work);
    ASSERT_TRUE(before.contains(QStringLiteral("cookies.sqlite-wal"))) << before.join(' ').toStdString();
    QString error;
    const auto read = readBrowserCookies(QStringLiteral("firefox"), kDomain, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(namesAndValues(read->cookies),
              QStringList({ "user_session=secret-session", "host_only=h", "sub=s", "fresh=from-the-log" }));
    EXPECT_EQ(read->undecryptable, 0);
    const NetscapeCookie &session = read->cookies[0];
    EXPECT_EQ(session.domain, kDomain);
    EXPECT_TRUE(session.includeSubdomains);
    EXPECT_TRUE(session.secure);
    EXPECT_EQ(session.expires, 4102444800LL);
    EXPECT_FALSE(read->cookies[1].includeSubdomains);
    EXPECT_EQ(read->cookies[1].path, QStringLiteral("/watch"));
    EXPECT_EQ(read->cookies[2].expires, 4102444800LL) << "an expiry in milliseconds";
    EXPECT_EQ(folderListing(work), before);

    for (const char *option : { "firefox:default", "firefox:a.default", "FireFox:default" }) {
        const auto named = readBrowserCookies(QLatin1String(option), kDomain, &error);
        ASSERT_TRUE(named) << option << ": " << error.toStdString();
        EXPECT_EQ(namesAndValues(named->cookies), QStringList({ "from_a=a" })) << option;
    }
    struct Case {
        const char *option;
        const char *said;
    };
    for (const Case &c : { Case { "firefox:nope", "no firefox profile \"nope\" with cookies (found: work, default)" },
                           Case { "firefox:empty", "(found: work, default)" },
                           Case { "chromium", "no chromium profile with cookies found" },
                           Case { "opera", "unknown browser \"opera\" (one of firefox, chromium, chrome)" } }) {
        error.clear();
        EXPECT_FALSE(readBrowserCookies(QLatin1String(c.option), kDomain, &error)) << c.option;
        EXPECT_TRUE(error.contains(QLatin1String(c.said))) << c.option << ": " << error.toStdString();
    }
}

TEST_F(FirefoxProfiles, ReadsAProfileWhileTheBrowserHoldsAnExclusiveLockOnIt)
{
    const auto holder = startFixture({ { "kind", "lock" }, { "path", work + QStringLiteral("/cookies.sqlite") } });
    ASSERT_TRUE(holder->waitForReadyRead(10000));
    ASSERT_EQ(holder->readLine().trimmed(), "locked");
    QString error;
    const auto read = readBrowserCookies(QStringLiteral("firefox:work"), kDomain, &error);
    holder->closeWriteChannel();
    holder->waitForFinished(10000);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->cookies.size(), 4) << namesAndValues(read->cookies).join(' ').toStdString();
    EXPECT_FALSE(namesAndValues(read->cookies).contains(QStringLiteral("pending=x")));
}

TEST(BrowserCookies, AMalformedDatabaseIsSaid)
{
    TemporaryProfile profile;
    const QString firefox = profile.home() + QStringLiteral("/.mozilla/firefox");
    writeFile(firefox + QStringLiteral("/profiles.ini"), "[Profile0]\nName=p\nIsRelative=1\nPath=p\n");
    const QString chromium = profile.home() + QStringLiteral("/.config/chromium/Default");
    QDir().mkpath(chromium);
    struct Case {
        const char *option;
        std::function<void()> write;
        const char *said;
    };
    const Case cases[] = {
        { "firefox", [&] { writeFile(firefox + QStringLiteral("/p/cookies.sqlite"), QByteArray(8192, 'x')); },
          "file is not a database" },
        { "firefox",
          [&] {
              QFile::remove(firefox + QStringLiteral("/p/cookies.sqlite"));
              writeDatabase({ { "kind", "chromium" },
                              { "path", firefox + QStringLiteral("/p/cookies.sqlite") },
                              { "meta", 24 },
                              { "cookies", QJsonArray {} } });
          },
          "no such table: moz_cookies" },
        { "chromium",
          [&] {
              writeFile(chromium + QStringLiteral("/Cookies"),
                        QByteArray("SQLite format 3", 16) + QByteArray(200, '\xff'));
          },
          "cannot read" },
    };
    for (const Case &c : cases) {
        c.write();
        QString error;
        EXPECT_FALSE(readBrowserCookies(QLatin1String(c.option), kDomain, &error)) << c.said;
        EXPECT_TRUE(error.contains(QLatin1String(c.said))) << error.toStdString();
    }
}

// The desktop keyring on a private session bus: Debian's gnome-keyring-daemon, headless,
// with the browser's password stored in it as the browser files it.
class Keyring {
public:
    bool start(const TemporaryProfile &profile, QString *error)
    {
        if (!m_bus.start(error))
            return false;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("HOME"), profile.home());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), profile.home() + QStringLiteral("/.local/share"));
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(
            QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        if (!m_daemon.waitForStarted(5000)) {
            *error = QStringLiteral("cannot start gnome-keyring-daemon");
            return false;
        }
        // It reads the login keyring's password before it takes its name on the bus.
        m_daemon.write("login-keyring-password");
        m_daemon.waitForBytesWritten(5000);
        m_daemon.closeWriteChannel();
        m_daemon.waitForBytesWritten(5000);
        QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("keyring-wait"));
        for (int i = 0; i < 100 && !bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
             ++i)
            QThread::msleep(50);
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-wait"));
        QProcess store;
        store.setProcessEnvironment(environment);
        store.start(QStringLiteral("secret-tool"),
                    { QStringLiteral("store"), QStringLiteral("--label=Chromium Safe Storage"),
                      QStringLiteral("xdg:schema"), QStringLiteral("chrome_libsecret_os_crypt_password_v2"),
                      QStringLiteral("application"), QStringLiteral("chromium") });
        store.write(kKeyringPassword.toUtf8());
        store.closeWriteChannel();
        if (!store.waitForFinished(10000) || store.exitCode() != 0) {
            *error
                = QStringLiteral("secret-tool store failed: ") + QString::fromLocal8Bit(store.readAllStandardError());
            return false;
        }
        return true;
    }
    ~Keyring()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
        m_bus.stop();
    }

private:
    DBusSession m_bus;
    QTemporaryDir m_runtime;
    QProcess m_daemon;
};

// A Chromium profile whose Cookies database holds one value of each kind.
void writeChromiumProfile(const QString &folder, int meta)
{
    const QJsonObject v10 { { "encrypt", "v10" }, { "password", "peanuts" } };
    QJsonObject v11 { { "encrypt", "v11" }, { "password", kKeyringPassword } };
    QJsonObject otherHost = v10;
    otherHost.insert(QStringLiteral("hashHost"), QStringLiteral(".other.example"));
    QJsonObject expiring = v10;
    expiring.insert(QStringLiteral("expires"), 4102444800LL);
    expiring.insert(QStringLiteral("secure"), true);
    writeDatabase({ { "kind", "chromium" },
                    { "path", folder + QStringLiteral("/Cookies") },
                    { "meta", meta },
                    { "cookies",
                      QJsonArray { cookie("live.example", "plain", "in-the-clear"),
                                   cookie(".live.example", "v10", "secret-10", expiring),
                                   cookie(".live.example", "v11", "secret-11", v11),
                                   cookie(".live.example", "moved", "from-another-host", otherHost),
                                   cookie(".live.example", "unknown", "", { { "raw", "7631327878787878" } }),
                                   cookie(".other.example", "foreign", "", { { "raw", "763130ffff" } }) } } });
}

TEST(BrowserCookies, DecryptsChromiumValuesWithTheBuiltInKeyAndTheKeyringsAndSaysWhatItCannot)
{
    TemporaryProfile profile;
    const QString folder = profile.home() + QStringLiteral("/.config/chromium/Default");
    QDir().mkpath(folder);
    Keyring keyring;
    QString error;
    ASSERT_TRUE(keyring.start(profile, &error)) << error.toStdString();

    struct Case {
        int meta;
        QStringList expected;
        int undecryptable;
    };
    // Before version 24 the host's digest is not there: "moved" decrypts like any other.
    const Case cases[] = {
        { 24, { "plain=in-the-clear", "v10=secret-10", "v11=secret-11" }, 2 },
        { 18, { "plain=in-the-clear", "v10=secret-10", "v11=secret-11", "moved=from-another-host" }, 1 },
    };
    for (const Case &c : cases) {
        QFile::remove(folder + QStringLiteral("/Cookies"));
        writeChromiumProfile(folder, c.meta);
        const auto read = readBrowserCookies(QStringLiteral("chromium"), kDomain, &error);
        ASSERT_TRUE(read) << error.toStdString();
        EXPECT_EQ(namesAndValues(read->cookies), c.expected) << "meta " << c.meta;
        EXPECT_EQ(read->undecryptable, c.undecryptable) << "meta " << c.meta;
        const NetscapeCookie &v10 = read->cookies[1];
        EXPECT_TRUE(v10.includeSubdomains && v10.secure);
        EXPECT_EQ(v10.expires, 4102444800LL);
        EXPECT_EQ(read->cookies[0].expires, 0) << "a session cookie";
    }
}

TEST(BrowserCookies, AKeyringValueWithoutAKeyringIsSaidAndTheOthersAreRead)
{
    TemporaryProfile profile;
    const QString folder = profile.home() + QStringLiteral("/.config/chromium/Default");
    QDir().mkpath(folder);
    writeChromiumProfile(folder, 24);
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=/nonexistent/bus"));
    QString error;
    const auto read = readBrowserCookies(QStringLiteral("chromium:Default"), kDomain, &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(namesAndValues(read->cookies), QStringList({ "plain=in-the-clear", "v10=secret-10" }));
    EXPECT_EQ(read->undecryptable, 3);
    EXPECT_TRUE(read->undecryptableReason.contains(QLatin1String("keyring")))
        << read->undecryptableReason.toStdString();

    // The same values with a wrong built-in key: said, not guessed.
    ChromiumKeys wrong;
    wrong.builtInPassword = "not-the-browsers";
    wrong.keyringPassword = "not-the-keyrings";
    const auto guessed
        = readBrowserCookies(QStringLiteral("chromium"), kDomain, &error, BrowserFolders::fromEnvironment(), wrong);
    ASSERT_TRUE(guessed) << error.toStdString();
    EXPECT_EQ(namesAndValues(guessed->cookies), QStringList({ "plain=in-the-clear" }));
    EXPECT_EQ(guessed->undecryptable, 4);
}

TEST(BrowserCookies, ListsTheProfilesFoundWithEachBrowsersDefaultFirst)
{
    TemporaryProfile profile;
    const BrowserFolders folders = BrowserFolders::fromEnvironment();
    EXPECT_TRUE(findBrowserProfiles(folders).isEmpty());
    const QString firefox = profile.home() + QStringLiteral("/.mozilla/firefox");
    writeFile(firefox + QStringLiteral("/profiles.ini"),
              "[Profile0]\nName=first\nIsRelative=1\nPath=one\n\n[Profile1]\nName=marked\nIsRelative=1\nPath=two\n"
              "Default=1\n\n[Profile2]\nName=elsewhere\nIsRelative=0\nPath="
                  + (profile.root() + QStringLiteral("/elsewhere")).toUtf8() + "\n");
    for (const char *path : { "/one/cookies.sqlite", "/two/cookies.sqlite" })
        writeFile(firefox + QLatin1String(path), {});
    writeFile(profile.root() + QStringLiteral("/elsewhere/cookies.sqlite"), {});
    const QString chromium = folders.configHome + QStringLiteral("/chromium");
    writeFile(chromium + QStringLiteral("/Local State"), R"({"profile": {"last_used": "Profile 1"}})");
    writeFile(chromium + QStringLiteral("/Default/Cookies"), {});
    writeFile(chromium + QStringLiteral("/Profile 1/Network/Cookies"), {});
    writeFile(chromium + QStringLiteral("/System Profile/Preferences"), {});
    writeFile(folders.configHome + QStringLiteral("/google-chrome/Default/Cookies"), {});

    QStringList found;
    for (const BrowserProfile &p : findBrowserProfiles(folders))
        found.append(p.optionValue() + (p.isDefault ? QStringLiteral(" (default)") : QString()));
    EXPECT_EQ(found,
              QStringList({ "firefox:marked (default)", "firefox:first", "firefox:elsewhere",
                            "chromium:Profile 1 (default)", "chromium:Default", "chrome:Default (default)" }));
}

TEST(BrowserCookies, TheCommandLineLogsInWithABrowsersCookiesAndNeverPrintsThem)
{
    ensureApplication();
    TemporaryProfile profile;
    const QString work = profile.home() + QStringLiteral("/.mozilla/firefox/w");
    QDir().mkpath(work);
    writeFile(profile.home() + QStringLiteral("/.mozilla/firefox/profiles.ini"),
              "[Profile0]\nName=w\nIsRelative=1\nPath=w\n");
    writeDatabase({ { "kind", "firefox" },
                    { "path", work + QStringLiteral("/cookies.sqlite") },
                    { "cookies",
                      QJsonArray { cookie(".live.example", "user_session", "secret-session"),
                                   cookie(".other.example", "foreign", "secret-foreign") } } });
    LoopbackHttpServer server;
    server.setAnswer("/editstream", { 200, "<form action=\"editstream\"></form>" });
    const QString script = writeScript(profile.root(), QStringLiteral("show.jsonl"),
                                       { R"({"menu": {"plugin": "Reservation", "action": "showReservationWindow"}})" });
    const QString plugins = pluginFolderWith(profile.root(), { QStringLiteral("Reservation") });
    const QStringList service = { "--service", server.url(), "--service-domain", "live.example" };

    const ProgramRun run = playScript(script, plugins, service + QStringList { "--cookies-from-browser", "firefox" });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().headers.value("cookie"), "user_session=secret-session");
    EXPECT_FALSE(run.out.contains("secret") || run.err.contains("secret")) << run.err.toStdString();

    struct Case {
        QStringList arguments;
        const char *said;
    };
    for (const Case &c : { Case { { "--cookies-from-browser", "firefox:nope" }, "no firefox profile \"nope\"" },
                           Case { { "--cookies-from-browser", "firefox", "--cookies", "/x" }, "not both" } }) {
        const ProgramRun refused = playScript(script, plugins, service + c.arguments);
        EXPECT_EQ(refused.exitCode, 2) << c.said;
        EXPECT_TRUE(refused.err.contains(c.said)) << refused.err.toStdString();
    }
    const ProgramRun noService = playScript(script, plugins, { "--cookies-from-browser", "firefox" });
    EXPECT_EQ(noService.exitCode, 2);
    EXPECT_TRUE(noService.err.contains("need --service URL")) << noService.err.toStdString();
}

} // namespace
} // namespace varnhold
