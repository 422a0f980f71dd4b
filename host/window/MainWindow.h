#pragma once
// The viewer's main window: the comment list of the current program; above it the title,
// the time since the start and the time left, viewers, comments and the connection's state;
// below it how far the plug-ins are behind, and a post box that posts as the broadcaster
// through the connection the plug-ins post on; the plug-ins' menus and the preferences.
//
// The list follows the newest comment until the user scrolls up to read; then a button
// counts the comments that came meanwhile and jumps back down. The row the user is on shows
// its whole comment. The text size (View menu), the window's size and the column widths are
// kept in the settings.
//
// Comments come from one attached ViewerEventSource at a time:
//
//   ViewerSession session(services, folders);        // first: it outlives the window
//   MainWindow window(session);
//   window.attachSource(std::move(source), &error);   // or the File menu, through:
//   window.setRecordingOpener([](const QString &path, QString *error) { return ...; });
//   window.setBridgeStarter([](QString *error) { return ...; });
//
// What the plug-ins post and which texts they replace reaches the list through the
// session's transcript. Closing the window stops the source and ends the session as
// `disconnect` does (ViewerSession::close).
//
// Ownership: the window keeps a reference to the session, owns the attached source and the
// preferences window. Threads: main thread only.

#include "ViewerEventSource.h"
#include "ViewerSession.h"

#include <QElapsedTimer>
#include <QMainWindow>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSortFilterProxyModel;
class QPushButton;
class QTableView;
class QTimer;
class QVBoxLayout;

namespace varnhold {

class CommentListModel;
class PreferencesWindow;

class CommentDelegate;
class ReplayTransport;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // What the header says of the connection. A source that knows more than its events say
    // (a live connection) sets it; otherwise the window follows the program's start and end.
    enum class ConnectionState { None, Connecting, OnAir, Reconnecting, Ended };

    using RecordingOpener = std::function<std::unique_ptr<ViewerEventSource>(const QString &path, QString *error)>;
    using BridgeStarter = std::function<std::unique_ptr<ViewerEventSource>(QString *error)>;
    // The login a connection to the live service uses, as the Connect dialog's "Log in with"
    // chose it: the command line's (--cookies or --cookies-from-browser), a browser's profile
    // (BROWSER:PROFILE), a cookies.txt file, or none.
    struct Login {
        enum Kind { Given, Browser, CookiesFile, None };
        Kind kind = Given;
        QString value; // Browser: BROWSER:PROFILE; CookiesFile: its path
    };
    // A connection to a program on the live service (lvNNN or a watch page URL).
    using ProgramConnector
        = std::function<std::unique_ptr<ViewerEventSource>(const QString &program, const Login &login, QString *error)>;

    explicit MainWindow(ViewerSession &session, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Stops the attached source (its program ends), then starts `source`; false (and the
    // reason in `error`) when it does not start.
    bool attachSource(std::unique_ptr<ViewerEventSource> source, QString *error = nullptr);
    // Stops the attached source; its program ends.
    void detachSource();
    // Stops the attached source where it is: what it handed over stays, the program goes on
    // (a picture of the window as it was).
    void stopSource();
    // Sources attached from now on hand the window at most `comments` comments (for a
    // picture after so many); nullopt: all. What comes after them is not shown or delivered.
    void setCommentLimit(std::optional<qint64> comments) { m_commentLimit = comments; }
    // What File > Open Recording… and File > Listen for a Comment Source… start; each item
    // is disabled until it is set.
    void setRecordingOpener(RecordingOpener opener);
    void setBridgeStarter(BridgeStarter starter);
    // What File > Connect to Program… starts, and what a plug-in's move to another program
    // (connectToProgram) connects to while a live program is attached.
    void setProgramConnector(ProgramConnector connector);
    // Connects to `program` in place of the attached source and keeps it among the last ten
    // in the settings; false (and why in `error`) when it does not start.
    bool connectToProgram(const QString &program, QString *error = nullptr);
    // The programs connected to, the latest first (at most ten), as the settings keep them.
    QStringList recentPrograms() const;
    // True while the attached source is a connection from the program connector (any thread).
    bool liveAttached() const { return m_liveAttached.load(); }

    // The header's connection state; `detail` is said beside it (the attempt of a
    // reconnection, the reason it ended). Main thread: other threads post it (invokeQueued).
    void setConnectionState(ConnectionState state, const QString &detail = {});
    // The program's viewers and comments as the service counts them (nullopt: unknown; the
    // comments are then those the list was handed). A new program forgets them. Main thread.
    void setStatistics(std::optional<qint64> viewers, std::optional<qint64> comments);

    // The list's text size in points (stored; Ctrl++ and Ctrl+- step it).
    static constexpr int kMinFontSize = 7;
    static constexpr int kMaxFontSize = 40;
    void setCommentFontSize(int points);
    int commentFontSize() const;
    // Whether closing the window stores its size and column widths (not for a picture).
    void setRemembersLayout(bool remembers) { m_remembersLayout = remembers; }
    // Scrolls to the newest comment and follows it again.
    void jumpToNewest();
    // Comments that came while the user read back (the button's count).
    qint64 unseenComments() const { return m_unseen; }

    CommentListModel &comments() { return *m_model; }
    // The transport of the attached replay (pause, speed, position); nullptr: none.
    ReplayTransport *transport() const { return m_transport; }
    QTableView &commentView() { return *m_table; }
    // Brings the title, time left and backlog up to date (a timer does it every second).
    void refreshStatus();
    // Shows at once what other threads handed over and waits to be shown (the list shows it
    // within kShowInterval anyway); before a picture is taken.
    void showPending();
    void showPreferences();
    // The actions on the comment in the list's row `row` (of comments()): copy, the viewer's
    // page, only this viewer, handle name, mute. The context menu shows it.
    std::unique_ptr<QMenu> commentMenu(int row);
    // The handle-name dialog for viewer `id` (window-modal, answered later).
    void askHandleName(const QString &id);
    // The list shows only rows with `text` (in any column), or with `viewerOnly` only the
    // rows of the viewer whose id is `text`; empty: every row.
    void setFilter(const QString &text, bool viewerOnly = false);
    void showOnlyViewer(const QString &id);

signals:
    // The attached source's program ended, or it reached the comment limit.
    void sourceFinished();
    // The window was closed and its session ended (the viewer quits then, whatever plug-in
    // windows are still open).
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void display(const ViewerEvent &event, ViewerSession::Position at);
    // What other threads hand the window (events to show, transcript lines) waits in
    // m_arrivals and is shown in order, together: the list changes, scrolls and is painted
    // at most once per kShowInterval however fast comments come, and at once when they
    // come slowly.
    struct Arrival {
        std::optional<ViewerEvent> event; // else a transcript line
        QByteArray line;
        ViewerSession::Position at;
    };
    // `now`: shown at the next turn of the event loop whenever the last showing was.
    void arrive(Arrival arrival, bool now = false);
    void showSoon();
    // Shows every arrival waiting (`eventsOnly`: up to the first transcript line); true when
    // there was one.
    bool showArrived(bool eventsOnly = false);
    void showTranscriptLine(const QByteArray &line, ViewerSession::Position at);
    void post();
    void openRecording();
    void listen();
    void askProgram();
    // A dialog with what the user needs to know of a started source (its address).
    void showInstructions(const ViewerEventSource &source);
    void setProgramOn(bool on);
    // The header as a source that keeps a connection says it is (refreshStatus() polls it).
    void followConnection(const ViewerEventSource::ConnectionStatus &status);
    void removeTransport();
    // Shows the current row whole, the others in one line each.
    void expandCurrentRow();
    void placeNewCommentsButton();
    void restoreLayout();
    void saveLayout();
    bool eventFilter(QObject *watched, QEvent *event) override;

    ViewerSession &m_session;
    CommentListModel *m_model;
    QTableView *m_table;
    QLabel *m_title;
    QLabel *m_elapsed;
    QLabel *m_timeLeft;
    QLabel *m_viewers;
    QLabel *m_commentCount;
    QLabel *m_connection;
    QLabel *m_loginLabel; // who is logged in on a live connection
    QLabel *m_dropped;
    QPushButton *m_newComments;
    QVBoxLayout *m_transportSlot;
    ReplayTransport *m_transport = nullptr;
    CommentDelegate *m_delegate;
    QLabel *m_behind;
    QLabel *m_mutedCount;
    QLineEdit *m_filterText;
    QSortFilterProxyModel *m_filter;
    QLineEdit *m_postText;
    QPushButton *m_postButton;
    QCheckBox *m_postNamed; // a listener's post with the user's name
    Login m_login;
    QAction *m_openRecording = nullptr;
    QAction *m_listen = nullptr;
    QAction *m_connect = nullptr;
    QTimer *m_statusTimer;
    std::unique_ptr<PreferencesWindow> m_preferences;
    std::unique_ptr<ViewerEventSource> m_source;
    RecordingOpener m_recordingOpener;
    BridgeStarter m_bridgeStarter;
    QDateTime m_startTime;
    ProgramConnector m_programConnector;
    std::atomic<bool> m_liveAttached { false };
    QDateTime m_endTime;
    // Set before the attached source is stopped: its sink waits no longer.
    std::shared_ptr<std::atomic<bool>> m_sourceStopping;
    ConnectionState m_state = ConnectionState::None;
    QString m_stateDetail;
    std::optional<qint64> m_viewerStatistic;
    std::optional<qint64> m_commentStatistic;
    qint64 m_unseen = 0;
    bool m_remembersLayout = true;
    std::optional<qint64> m_commentLimit;
    bool m_programOn = false;
    bool m_follow = true;
    bool m_closed = false;
    int m_transcriptListener = 0;
    std::mutex m_arrivalsMutex;
    std::deque<Arrival> m_arrivals;
    bool m_showPosted = false; // guarded by m_arrivalsMutex
    QTimer *m_showTimer;
    QElapsedTimer m_lastShown;
};

} // namespace varnhold
