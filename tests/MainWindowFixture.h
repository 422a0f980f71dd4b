#pragma once
// The main window on a real session for tests: built bundles, the manual clock, a settings
// file in a private profile, and a source that feeds the window ViewerEvent values from the
// test.

#include "Application.h"
#include "BuiltPlugins.h"
#include "ScopedEnvironment.h"
#include "Snapshot.h"
#include "TemporaryProfile.h"

#include "CommentListModel.h"
#include "HostSession.h"
#include "MainWindow.h"
#include "Transcript.h"
#include "ViewerSession.h"
#include "ViewerStore.h"
#include "platform/ui/ApplicationLanguage.h"

#include <varnhold/ApplicationObject.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/ManualClock.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

namespace varnhold::testkit {

inline const QDateTime kStart = QDateTime::fromString(QStringLiteral("2026-03-14T11:00:00Z"), Qt::ISODate);

// Hands the window what the test gives it, and says when it was stopped.
class FeedSource final : public ViewerEventSource {
public:
    explicit FeedSource(std::vector<ViewerEvent> first = {}, bool refuse = false)
        : m_first(std::move(first))
        , m_refuse(refuse)
    {
    }
    bool start(Sink sink, QString *error) override
    {
        if (m_refuse) {
            *error = QStringLiteral("the feed is closed");
            return false;
        }
        m_sink = std::move(sink);
        for (ViewerEvent &event : m_first)
            m_sink(std::move(event));
        return true;
    }
    void stop() override
    {
        m_sink = nullptr;
        ++*stops;
    }
    QString description() const override { return QStringLiteral("the test's feed"); }
    void feed(ViewerEvent event) { m_sink(std::move(event)); }

    // Outlives the source, which the window drops once it has stopped it.
    std::shared_ptr<int> stops = std::make_shared<int>(0);

private:
    std::vector<ViewerEvent> m_first;
    bool m_refuse;
    Sink m_sink;
};

inline ProgramStarted program(const QString &title = QStringLiteral("ゆっくり雑談配信 #12"))
{
    return { true, { kStart, kStart.addSecs(30 * 60), title, {} } };
}

inline CommentArrived comment(quint64 no, const QString &text, qint64 secondsIn, std::optional<QString> handle = {},
                              std::optional<QString> id = {})
{
    CommentArrived c;
    c.comment.no = no;
    c.comment.comment = text;
    c.comment.rawDate = kStart.addSecs(secondsIn);
    c.user.handlename = std::move(handle);
    c.user.userId = std::move(id);
    return c;
}

inline CommentArrived firstComment(CommentArrived c)
{
    c.comment.firstComment = true;
    c.user.firstComment = qint64(c.comment.no);
    c.user.acquaintance = c.user.handlename ? 1 : 0;
    return c;
}

// A language for the window's texts and for Qt's own (standard buttons), as the viewer sets
// them up; the surrounding one again afterwards.
class WindowLanguage {
public:
    explicit WindowLanguage(const char *locale)
    {
        all.emplace("LC_ALL", QByteArray(locale));
        list.emplace("LANGUAGE", std::nullopt);
        ensureApplication();
        localizeApplication();
    }
    ~WindowLanguage()
    {
        list.reset();
        all.reset();
        localizeApplication();
    }
    WindowLanguage(const WindowLanguage &) = delete;
    WindowLanguage &operator=(const WindowLanguage &) = delete;

private:
    std::optional<ScopedEnvironment> all;
    std::optional<ScopedEnvironment> list;
};

// A session on the manual clock with the named built bundles, a settings file in a private
// profile, and its window; every transcript line is kept.
struct Viewer {
    // `viewerStore`: the file the session remembers viewers in (empty: it remembers none).
    // `sessionClock`: the session's clock when not `clock` (a replay's).
    explicit Viewer(const char *locale = "en_US.UTF-8",
                    const QStringList &bundles = { QStringLiteral("Rejoinly"), QStringLiteral("Sievelets") },
                    const QString &viewerStore = {}, std::shared_ptr<Clock> sessionClock = nullptr)
        : language(locale)
    {
        useSnapshotLook();
        clock->setNow(Clock::toNanos(kStart));
        session::HostServices services;
        services.clock = sessionClock ? std::move(sessionClock) : clock;
        services.defaults = std::make_shared<UserDefaults>(settingsFile());
        services.application = std::make_shared<ApplicationObject>(services.clock);
        services.nullAudio = true;
        if (!viewerStore.isEmpty())
            services.viewers = std::make_shared<ViewerStore>(viewerStore, services.defaults, clock);
        session = std::make_unique<ViewerSession>(services, QStringList { pluginFolderWith(profile.root(), bundles) });
        session->transcript()->addListener([this](const QByteArray &line) {
            std::lock_guard lock(mutex);
            lines.append(QJsonDocument::fromJson(line).object());
        });
        window = std::make_unique<MainWindow>(*session);
    }
    ~Viewer()
    {
        window.reset();
        session.reset();
    }

    QString settingsFile() const { return profile.root() + QStringLiteral("/config/Varnhold/Varnhold.plist"); }
    FeedSource &attach(std::vector<ViewerEvent> events)
    {
        auto source = std::make_unique<FeedSource>(std::move(events));
        FeedSource &fed = *source;
        EXPECT_TRUE(window->attachSource(std::move(source)));
        settle();
        return fed;
    }
    // Everything delivered, and what the plug-ins did shown.
    void settle()
    {
        session->flush();
        QCoreApplication::processEvents();
        window->showPending();
        window->refreshStatus();
    }
    QList<QJsonObject> transcript(const QString &event)
    {
        std::lock_guard lock(mutex);
        QList<QJsonObject> found;
        for (const QJsonObject &line : lines) {
            if (line.value(QLatin1String("event")).toString() == event)
                found.append(line);
        }
        return found;
    }
    QStringList column(int column) const
    {
        QStringList texts;
        const CommentListModel &model = window->comments();
        for (int row = 0; row < model.rowCount(); ++row)
            texts.append(model.data(model.index(row, column), Qt::DisplayRole).toString());
        return texts;
    }
    template<class T> T *child(const char *name) const { return window->findChild<T *>(QLatin1String(name)); }

    WindowLanguage language;
    TemporaryProfile profile;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<ViewerSession> session;
    std::unique_ptr<MainWindow> window;
    std::mutex mutex;
    QList<QJsonObject> lines;
};

inline std::vector<ViewerEvent> fewComments()
{
    CommentArrived owner = comment(4, QStringLiteral("今日はゲームの話をします"), 95);
    owner.comment.premium = 3;
    owner.comment.owner = true;
    CommentArrived ng = firstComment(comment(5, QStringLiteral("（NG）"), 130, {}, QStringLiteral("a:Zz81Lm")));
    ng.comment.NG = true;
    return { program(),
             firstComment(
                 comment(1, QStringLiteral("初見です"), 12, QStringLiteral("たろう"), QStringLiteral("12345"))),
             firstComment(comment(2, QStringLiteral("こんばんは"), 40, {}, QStringLiteral("67890"))),
             comment(3, QStringLiteral("今日は何の話？"), 61, QStringLiteral("たろう"), QStringLiteral("12345")),
             owner,
             ng };
}

} // namespace varnhold::testkit
