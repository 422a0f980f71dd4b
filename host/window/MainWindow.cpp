/*
 * Builds the viewer's main window and brings the events of a comment source into it. An attached
 * source submits events to the session, whose display callback shows them at once on the main
 * thread or queues them with arrive(); transcript lines join the same queue. showArrived() empties
 * the queue in order into the list model, display() and showTranscriptLine(), and refreshStatus()
 * then renews the labels, as it also does every second. One source is attached at a time, and its
 * replay controls are removed before it goes. The queue and its flag are shared between threads
 * under m_arrivalsMutex.
 */
#include "MainWindow.h"

#include "CommentDelegate.h"
#include "CommentListModel.h"
#include "CommentView.h"
#include "PluginHost.h"
#include "PreferencesWindow.h"
#include "ReplayTransport.h"
#include "Transcript.h"
#include "ViewerSession.h"
#include "ViewerStore.h"
#include "ViewersPage.h"

#include "BrowserCookies.h"
#include "platform/ui/QtMenus.h"
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/QueuedCall.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/Clock.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

namespace varnhold {
namespace {

// Where "Open Viewer's Page" goes, %1 the viewer's number; the setting overrides it.
const QString PrefKeyViewerPageURL = QStringLiteral("VarnholdViewerPageURL");
const QString kDefaultViewerPage = QStringLiteral("https://www.nicovideo.jp/user/%1");

// The least time between two showings of what other threads handed over: 20 paints a
// second keep a busy list moving smoothly, where one per comment would take a core.
constexpr qint64 kShowInterval = 50; // ms

// Seconds of lag below which the plug-ins count as keeping up.
constexpr qint64 kBehindSeconds = 2;

// The window's look as the user left it.
const QString PrefKeyCommentFontSize = QStringLiteral("VarnholdCommentFontSize");
const QString PrefKeyMainWindowGeometry = QStringLiteral("VarnholdMainWindowGeometry");
const QString PrefKeyCommentColumns = QStringLiteral("VarnholdCommentColumns");

// Grouped as the user's locale does it, such as 12,345 in an English one.
QString count(qint64 n)
{
    return QLocale().toString(n);
}

// The viewer's own strings table, built into the program; installed for the whole
// application, so that its contexts (this window, the list, the preferences window) find it.
void installViewerTexts()
{
    // Static because the application keeps only a pointer to an installed translator. The old one
    // is taken out before the assignment below destroys it.
    static std::unique_ptr<QTranslator> installed;
    if (installed)
        QCoreApplication::removeTranslator(installed.get());
    installed = loadStringsTable(QStringLiteral("Varnhold"), QStringLiteral(":/varnhold/host-translations"));
    if (installed)
        QCoreApplication::installTranslator(installed.get());
}

} // namespace

// The order matters towards the end: the display callback and the transcript listener are set once
// all widgets exist, because both may be called from then on. restoreLayout() follows the default
// column widths and window size, so that stored ones win.
MainWindow::MainWindow(ViewerSession &session, QWidget *parent)
    : QMainWindow(parent)
    , m_session(session)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    installViewerTexts();
    setWindowTitle(QStringLiteral("Varnhold"));

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    auto *header = new QHBoxLayout;
    m_title = new QLabel(central);
    m_title->setObjectName(QStringLiteral("labelProgramTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(m_title, 1);
    // The labels stand in the header in the order of these calls. The title has the stretch and
    // takes the width they leave.
    auto figure = [central, header](const char *name) {
        auto *label = new QLabel(central);
        label->setObjectName(QLatin1String(name));
        header->addWidget(label);
        return label;
    };
    m_elapsed = figure("labelElapsed");
    m_timeLeft = figure("labelTimeLeft");
    m_viewers = figure("labelViewers");
    m_commentCount = figure("labelCommentCount");
    m_mutedCount = figure("labelMuted");
    m_mutedCount->hide();
    m_connection = figure("labelConnection");
    QFont stateFont = m_connection->font();
    stateFont.setBold(true);
    m_connection->setFont(stateFont);
    m_loginLabel = figure("labelLogin");
    m_loginLabel->hide();
    header->setSpacing(14);
    layout->addLayout(header);

    m_filterText = new QLineEdit(central);
    m_filterText->setObjectName(QStringLiteral("txtfldFilter"));
    m_filterText->setPlaceholderText(tr("Show only comments with this text or by this viewer"));
    m_filterText->setClearButtonEnabled(true);
    m_filterText->hide();
    layout->addWidget(m_filterText);

    m_model = new CommentListModel(this);
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // -1 searches all columns, so one field finds a comment's text as well as a user's name.
    m_filter->setFilterKeyColumn(-1);
    m_table = new CommentView(central);
    m_table->setObjectName(QStringLiteral("tableComments"));
    m_table->setModel(m_filter);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QModelIndex index = m_table->indexAt(at);
        QPoint where = at;
        if (!index.isValid() || !m_table->viewport()->rect().contains(at)) {
            // The menu key: the row the user is on.
            index = m_table->currentIndex();
            where = m_table->visualRect(index).bottomLeft();
        }
        if (!index.isValid())
            return;
        // The table counts the rows the filter lets through, while commentMenu() wants a row of
        // the model behind it.
        std::unique_ptr<QMenu> menu = commentMenu(m_filter->mapToSource(index).row());
        menu->exec(m_table->viewport()->mapToGlobal(where));
    });
    connect(m_filterText, &QLineEdit::textChanged, this, [this](const QString &text) { setFilter(text); });
    auto *find = new QAction(tr("Find"), this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        m_filterText->show();
        m_filterText->setFocus();
        m_filterText->selectAll();
    });
    addAction(find);
    auto *endFind = new QAction(this);
    endFind->setShortcut(Qt::Key_Escape);
    endFind->setShortcutContext(Qt::WidgetShortcut);
    // Clearing the field emits textChanged, which calls setFilter() with an empty text and so
    // brings all rows back, also after showOnlyViewer().
    connect(endFind, &QAction::triggered, this, [this] {
        m_filterText->clear();
        m_filterText->hide();
        m_table->setFocus();
    });
    m_filterText->addAction(endFind);
    // The comment menu's copies straight from the list.
    auto listKey = [this](const QKeySequence &keys, auto fn) {
        // The shortcut works only while the table itself has the focus, so that copying in the
        // text fields stays theirs.
        auto *action = new QAction(m_table);
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, [this, fn] {
            const QModelIndex current = m_table->currentIndex();
            if (current.isValid())
                fn(m_model->row(m_filter->mapToSource(current).row()));
        });
        m_table->addAction(action);
    };
    listKey(QKeySequence::Copy,
            [](const CommentListModel::Row &row) { QGuiApplication::clipboard()->setText(row.text); });
    listKey(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [](const CommentListModel::Row &row) {
        if (!row.userId.isEmpty())
            QGuiApplication::clipboard()->setText(row.userId);
    });
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_delegate = new CommentDelegate(CommentListModel::TextColumn, m_table);
    m_table->setItemDelegate(m_delegate);
    // The expanded row wraps; every other row is one line (the delegate).
    m_table->setWordWrap(true);
    m_table->setTabKeyNavigation(false);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setStretchLastSection(true);
    // Columns are sized in digits of the list's font: with digits 8 pixels wide, they start at 56,
    // 96, 72 and 128 pixels. The text column takes the rest as the last section.
    const int digit = m_table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    columns->resizeSection(CommentListModel::NumberColumn, digit * 7);
    columns->resizeSection(CommentListModel::MarkColumn, digit * 12);
    columns->resizeSection(CommentListModel::TimeColumn, digit * 9);
    columns->resizeSection(CommentListModel::UserColumn, digit * 16);
    layout->addWidget(m_table, 1);
    // The expanded row is set up anew whenever the current row, the order or the set of rows
    // changes; otherwise its height could stay with another row.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, &MainWindow::expandCurrentRow);
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, &MainWindow::expandCurrentRow);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &MainWindow::expandCurrentRow);
    // Only the text column's width changes how the expanded row wraps.
    connect(columns, &QHeaderView::sectionResized, this, [this](int section) {
        if (section == CommentListModel::TextColumn)
            expandCurrentRow();
    });

    // The list follows the newest comment unless the user has scrolled away from it; then
    // the button counts what came meanwhile.
    m_newComments = new QPushButton(m_table);
    m_newComments->setObjectName(QStringLiteral("btnNewComments"));
    m_newComments->setCursor(Qt::PointingHandCursor);
    m_newComments->hide();
    connect(m_newComments, &QPushButton::clicked, this, &MainWindow::jumpToNewest);
    m_table->viewport()->installEventFilter(this);
    // The view connected to this signal earlier, in setModel(), so rows added at the end are
    // already laid out when this runs and scrollToBottom() reaches them.
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (m_follow) {
            m_table->scrollToBottom();
            return;
        }
        m_unseen += last - first + 1;
        m_newComments->setText(tr("%1 new comments ↓").arg(count(m_unseen)));
        m_newComments->adjustSize();
        m_newComments->show();
        placeNewCommentsButton();
    });
    // Following is what the user last did with the list, not where the bar happens to be: the
    // list shrinking under it (the backlog line shown, larger text) keeps it at the newest.
    QScrollBar *bar = m_table->verticalScrollBar();
    // Reaching the bottom by any means, the button or the scroll bar, turns following on again and
    // starts the count afresh.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        m_follow = value >= bar->maximum();
        if (!m_follow)
            return;
        m_unseen = 0;
        m_newComments->hide();
    });
    // A value changed here runs the handler above, which finds the bar at its maximum and keeps
    // m_follow true.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_follow)
            bar->setValue(maximum);
    });

    m_behind = new QLabel(central);
    m_behind->setObjectName(QStringLiteral("labelBehind"));
    m_behind->hide();
    layout->addWidget(m_behind);
    m_dropped = new QLabel(central);
    m_dropped->setObjectName(QStringLiteral("labelDropped"));
    m_dropped->hide();
    layout->addWidget(m_dropped);
    // Empty until attachSource() has a source with a replay control.
    m_transportSlot = new QVBoxLayout;
    layout->addLayout(m_transportSlot);

    auto *postRow = new QHBoxLayout;
    m_postText = new QLineEdit(central);
    m_postText->setObjectName(QStringLiteral("txtfldPost"));
    m_postText->setPlaceholderText(tr("A comment or a /command, posted as the broadcaster"));
    m_postButton = new QPushButton(tr("Post"), central);
    m_postButton->setObjectName(QStringLiteral("btnPost"));
    // A listener on the live service posts as a viewer: anonymous unless this is checked.
    m_postNamed = new QCheckBox(tr("With my name"), central);
    m_postNamed->setObjectName(QStringLiteral("chkPostNamed"));
    m_postNamed->setToolTip(tr("Post with your name instead of anonymously"));
    m_postNamed->hide();
    postRow->addWidget(m_postText, 1);
    postRow->addWidget(m_postNamed);
    postRow->addWidget(m_postButton);
    layout->addLayout(postRow);
    connect(m_postText, &QLineEdit::returnPressed, this, &MainWindow::post);
    connect(m_postButton, &QPushButton::clicked, this, &MainWindow::post);
    setCentralWidget(central);

    buildMenus();
    // Posting stays disabled until a ProgramStarted event is displayed.
    setProgramOn(false);
    statusBar()->showMessage(tr("No comment source: open a recording or listen for one from the File menu"));

    m_showTimer = new QTimer(this);
    m_showTimer->setSingleShot(true);
    connect(m_showTimer, &QTimer::timeout, this, &MainWindow::showPending);
    // The session may call this on another thread. There the event is only queued, since widgets
    // and model belong to the main thread.
    m_session.setDisplay([this](const ViewerEvent &event, ViewerSession::Position at) {
        if (QThread::currentThread() != thread()) {
            arrive({ event, {}, at });
            return;
        }
        // The events that came before it first; the plug-ins' lines keep their turn.
        showArrived(true);
        display(event, at);
        refreshStatus();
    });
    // A line is placed where the plug-ins were when it was written, which the list may have
    // left far behind (it shows comments before they are delivered). It waits behind the
    // events that came before it, so that what it answers is in the list first.
    m_transcriptListener = m_session.transcript()->addListener([this](const QByteArray &line) {
        // A line written on the main thread, such as the user's own post, is not held back by the
        // show interval. It still goes through the queue rather than being shown inside this call.
        arrive({ std::nullopt, line, m_session.delivering() }, QThread::currentThread() == thread());
    });

    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &MainWindow::refreshStatus);
    // Elapsed time, time left and the backlog change without any event, so the labels need a tick
    // of their own.
    m_statusTimer->start(1000);
    setTabOrder(m_filterText, m_table);
    setTabOrder(m_table, m_postText);
    setTabOrder(m_postText, m_postButton);
    resize(820, 560);
    restoreLayout();
    refreshStatus();
}

MainWindow::~MainWindow()
{
    // Taken away first, so that no plug-in can ask for a new connection while the old one is being
    // ended.
    m_session.setProgramMover(nullptr);
    // No call reaches the window once it goes: the source is stopped first, so no event is
    // on its way to the display when it is taken away.
    removeTransport();
    if (m_source)
        m_source->stop();
    // Both callbacks capture this window and must be gone before its members are.
    m_session.setDisplay(nullptr);
    m_session.transcript()->removeListener(m_transcriptListener);
}

// The three entries that start a source are disabled here; each is enabled when the function
// behind it is set. Plug-in menus are added once, from the plug-ins the host has at this time.
void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("File"));
    m_openRecording = file->addAction(tr("Open Recording…"), this, &MainWindow::openRecording);
    m_openRecording->setShortcut(QKeySequence::Open);
    m_openRecording->setEnabled(false);
    m_listen = file->addAction(tr("Listen for a Comment Source…"), this, &MainWindow::listen);
    m_listen->setEnabled(false);
    m_connect = file->addAction(tr("Connect to Program…"), this, &MainWindow::askProgram);
    m_connect->setEnabled(false);
    file->addAction(tr("Disconnect"), this, &MainWindow::detachSource);
    file->addSeparator();
    QAction *preferences = file->addAction(tr("Preferences…"), this, &MainWindow::showPreferences);
    preferences->setMenuRole(QAction::PreferencesRole);
    preferences->setShortcut(QKeySequence::Preferences);
    file->addSeparator();
    QAction *quit = file->addAction(tr("Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    QMenu *view = menuBar()->addMenu(tr("View"));
    view->setObjectName(QStringLiteral("menuView"));
    QAction *larger = view->addAction(tr("Larger Text"), this, [this] { setCommentFontSize(commentFontSize() + 1); });
    // Ctrl with the equals key is accepted too, because plus needs Shift on many keyboards.
    larger->setShortcuts({ QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal) });
    QAction *smaller = view->addAction(tr("Smaller Text"), this, [this] { setCommentFontSize(commentFontSize() - 1); });
    smaller->setShortcut(QKeySequence::ZoomOut);
    // With the key removed, commentFontSize() falls back to the application's font size, which is
    // then applied.
    QAction *normal = view->addAction(tr("Default Text Size"), this, [this] {
        m_session.services().defaults->removeObjectForKey(PrefKeyCommentFontSize);
        setCommentFontSize(commentFontSize());
    });
    normal->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
    view->addSeparator();
    QAction *newest = view->addAction(tr("Jump to Newest Comment"), this, &MainWindow::jumpToNewest);
    newest->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    QAction *list = view->addAction(tr("Go to Comment List"), this, [this] { m_table->setFocus(); });
    list->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    QAction *postBox = view->addAction(tr("Go to Post Box"), this, [this] { m_postText->setFocus(); });
    postBox->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    for (HostedPlugin &plugin : m_session.host().plugins()) {
        if (plugin.menuItem)
            menuBar()->addAction(makeQAction(plugin.menuItem, menuBar()));
    }
}

// An empty function is allowed and disables the menu entry again.
void MainWindow::setRecordingOpener(RecordingOpener opener)
{
    m_recordingOpener = std::move(opener);
    m_openRecording->setEnabled(bool(m_recordingOpener));
}

void MainWindow::setBridgeStarter(BridgeStarter starter)
{
    m_bridgeStarter = std::move(starter);
    m_listen->setEnabled(bool(m_bridgeStarter));
}

void MainWindow::setProgramConnector(ProgramConnector connector)
{
    m_programConnector = std::move(connector);
    m_connect->setEnabled(bool(m_programConnector));
    // A live viewer follows a plug-in to the next program for real: the current connection
    // ends as a disconnect does and the new one starts.
    QPointer<MainWindow> window(this);
    // True tells the caller that the move was taken on, not that it succeeded: the connecting is
    // queued for the main thread, since it stops the old source and touches widgets, and a failure
    // shows in the status bar. Without a live connection, such as in a replay, the request is
    // declined.
    m_session.setProgramMover([window, this](const QString &program) {
        if (!window || !m_liveAttached.load())
            return false;
        invokeQueued(this, [this, program] {
            QString error;
            if (!connectToProgram(program, &error))
                statusBar()->showMessage(error);
        });
        return true;
    });
}

namespace {
const QString kRecentProgramsKey = QStringLiteral("VarnholdRecentPrograms");
constexpr qsizetype kRecentPrograms = 10;
} // namespace

// Entries that are not strings, or are empty, are passed over, and no more than ten are returned,
// newest first as connectToProgram() stores them.
QStringList MainWindow::recentPrograms() const
{
    QStringList programs;
    const QVariant stored = m_session.services().defaults->objectForKey(kRecentProgramsKey);
    for (const QVariant &item : stored.toList()) {
        if (item.typeId() == QMetaType::QString && !item.toString().isEmpty() && programs.size() < kRecentPrograms)
            programs.append(item.toString());
    }
    return programs;
}

// The connector makes the source from the program and the login last chosen, and attachSource()
// starts it. A failure in either gives its reason through error, and the program is not added to
// the recent ones.
bool MainWindow::connectToProgram(const QString &program, QString *error)
{
    if (!m_programConnector)
        return false;
    QString reason;
    std::unique_ptr<ViewerEventSource> source = m_programConnector(program, m_login, &reason);
    if (!source || !attachSource(std::move(source), &reason)) {
        if (error)
            *error = reason;
        return false;
    }
    // Set after attachSource(), which detaches the previous source and clears the flag on the way.
    m_liveAttached = true;
    QStringList programs = recentPrograms();
    // A program used before moves to the front instead of appearing twice: lv1, lv2, lv3 become
    // lv2, lv1, lv3 after connecting to lv2.
    programs.removeAll(program.trimmed());
    programs.prepend(program.trimmed());
    QVariantList stored;
    for (const QString &item : programs.mid(0, kRecentPrograms))
        stored.append(item);
    m_session.services().defaults->setObject(stored, kRecentProgramsKey);
    return true;
}

// Each login entry carries its Login kind as item data, and a browser's entry also the profile's
// option value in the role after it. The choice is read back from these and not from the shown
// text, which is translated.
void MainWindow::askProgram()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Connect to Program"));
    auto *form = new QFormLayout(&dialog);
    auto *program = new QComboBox(&dialog);
    program->setObjectName(QStringLiteral("comboProgram"));
    program->setEditable(true);
    program->addItems(recentPrograms());
    program->setMinimumContentsLength(28);
    form->addRow(tr("Program number (lvNNN) or watch page URL:"), program);
    // The browsers' profiles found, then a cookies.txt file and no login at all.
    auto *login = new QComboBox(&dialog);
    login->setObjectName(QStringLiteral("comboLogin"));
    login->addItem(tr("As the command line says"), QVariant::fromValue(int(Login::Given)));
    for (const BrowserProfile &profile : findBrowserProfiles()) {
        login->addItem(profile.isDefault ? tr("%1: %2 (default)").arg(profile.browser, profile.name)
                                         : tr("%1: %2").arg(profile.browser, profile.name),
                       QVariant::fromValue(int(Login::Browser)));
        login->setItemData(login->count() - 1, profile.optionValue(), Qt::UserRole + 1);
    }
    login->addItem(tr("cookies.txt file…"), QVariant::fromValue(int(Login::CookiesFile)));
    login->addItem(tr("Not logged in"), QVariant::fromValue(int(Login::None)));
    // Several entries can be of the browser kind, so the profile has to match as well before one
    // is preselected.
    for (int i = 0; i < login->count(); ++i) {
        if (login->itemData(i).toInt() == int(m_login.kind)
            && (m_login.kind != Login::Browser || login->itemData(i, Qt::UserRole + 1).toString() == m_login.value))
            login->setCurrentIndex(i);
    }
    form->addRow(tr("Log in with:"), login);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted || program->currentText().trimmed().isEmpty())
        return;
    Login chosen;
    chosen.kind = Login::Kind(login->currentData().toInt());
    if (chosen.kind == Login::Browser)
        chosen.value = login->currentData(Qt::UserRole + 1).toString();
    if (chosen.kind == Login::CookiesFile) {
        chosen.value = QFileDialog::getOpenFileName(this, tr("Login Cookies"), m_login.value,
                                                    tr("Cookies (*.txt);;All files (*)"));
        // Cancelling the file dialog gives up the whole connection and leaves the earlier login in
        // place.
        if (chosen.value.isEmpty())
            return;
    }
    // Kept even when the connection below fails, so that the dialog opens with it next time. Later
    // moves by a plug-in log in with it too.
    m_login = chosen;
    QString error;
    if (!connectToProgram(program->currentText(), &error))
        QMessageBox::warning(this, tr("Connect to Program"), error);
}

// The old source is detached first, even when the new one is null or then fails to start, in which
// case the window ends up with no source. On success the window owns the source, and the caller's
// pointer is empty.
bool MainWindow::attachSource(std::unique_ptr<ViewerEventSource> source, QString *error)
{
    detachSource();
    if (!source)
        return false;
    QString reason;
    ViewerSession *session = &m_session;
    // Each source gets a flag of its own, shared with its sink, so that stopping one never affects
    // the next.
    m_sourceStopping = std::make_shared<std::atomic<bool>>(false);
    ViewerEventSource::Sink sink
        = [session, control = source->replayControl(), stopping = m_sourceStopping](ViewerEvent event) {
              session->submit(std::move(event));
              // An instant replay moves the clock on to the next event at once: what the plug-ins
              // do with this one is dated first.
              if (control && control->speed() <= 0)
                  session->waitDelivered(*stopping);
          };
    if (m_commentLimit) {
        // Counted where the source hands them over, so that exactly so many are shown.
        auto left = std::make_shared<std::atomic<qint64>>(*m_commentLimit);
        sink = [deliver = std::move(sink), left, this](ViewerEvent event) {
            // Once the limit is used up, events of every kind are dropped and not only comments.
            if (left->load() <= 0)
                return;
            if (std::holds_alternative<CommentArrived>(event) && left->fetch_sub(1) == 1) {
                // Handed on before the end is announced, so that a listener of sourceFinished()
                // can count on the last comment having been submitted.
                deliver(std::move(event));
                invokeQueued(this, [this] { emit sourceFinished(); });
                return;
            }
            deliver(std::move(event));
        };
    }
    // With a limit of zero no comment would ever count down to the end, so it is announced here.
    // Queued, it is emitted after this call has returned.
    if (m_commentLimit && *m_commentLimit <= 0)
        invokeQueued(this, [this] { emit sourceFinished(); });
    // Set before start(), because a source may report progress while it is still starting; setting
    // it afterwards could overwrite that.
    m_state = ConnectionState::Connecting;
    m_stateDetail.clear();
    if (!source->start(std::move(sink), &reason)) {
        m_state = ConnectionState::None;
        refreshStatus();
        if (error)
            *error = reason;
        statusBar()->showMessage(reason);
        return false;
    }
    // Stored only after a successful start, so that refreshStatus() and the stopping code never
    // deal with a source that failed to start.
    m_source = std::move(source);
    if (ReplayControl *control = m_source->replayControl()) {
        m_transport = new ReplayTransport(*control, centralWidget());
        m_transportSlot->addWidget(m_transport);
    }
    statusBar()->showMessage(tr("Comments from %1").arg(m_source->description()));
    refreshStatus();
    return true;
}

// Does nothing without a source, so attachSource() can call it each time.
void MainWindow::detachSource()
{
    if (!m_source)
        return;
    // The controls hold a reference to the source's replay control and have to go before it.
    removeTransport();
    m_liveAttached = false;
    // Raised before stop(), because the source's thread may be inside waitDelivered() with this
    // flag while an instant replay runs.
    m_sourceStopping->store(true);
    m_source->stop();
    m_source.reset();
    // The source is stopped and can no longer report an end itself, so the session is told here.
    m_session.submit(ProgramEnded {});
    // Set after the submit: if the event is displayed within that call, display() sets the state
    // to Ended, and a disconnected window has to read "Not connected".
    m_state = ConnectionState::None;
    m_stateDetail.clear();
    refreshStatus();
    statusBar()->showMessage(tr("Disconnected"));
}

// Role and column are set in both branches, because each has to undo what the other left.
// Filtering for text after showing a single viewer would otherwise still compare ids.
void MainWindow::setFilter(const QString &text, bool viewerOnly)
{
    if (viewerOnly) {
        // One viewer's comments: their id exactly, in the column that carries it.
        m_filter->setFilterRole(CommentListModel::UserIdRole);
        m_filter->setFilterKeyColumn(CommentListModel::UserColumn);
        m_filter->setFilterRegularExpression(
            QRegularExpression(QStringLiteral("^%1$").arg(QRegularExpression::escape(text))));
        return;
    }
    m_filter->setFilterRole(Qt::DisplayRole);
    m_filter->setFilterKeyColumn(-1);
    m_filter->setFilterFixedString(text);
}

void MainWindow::showOnlyViewer(const QString &id)
{
    // Without the blocker, setText() would emit textChanged and run an ordinary text search for
    // the id before the exact filter is set.
    const QSignalBlocker quiet(m_filterText);
    m_filterText->setText(id);
    m_filterText->show();
    setFilter(id, true);
}

// The row is one of the model, not of the filtered table; outside the model the menu comes back
// empty. The actions keep copies of the text and the id, because the list can drop or move rows
// while the menu is open.
std::unique_ptr<QMenu> MainWindow::commentMenu(int row)
{
    auto menu = std::make_unique<QMenu>(this);
    if (row < 0 || row >= m_model->rowCount())
        return menu;
    const CommentListModel::Row shown = m_model->row(row);
    auto add = [&menu](const char *name, const QString &text, auto fn) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        QObject::connect(action, &QAction::triggered, menu.get(), fn);
        return action;
    };
    add("actionCopyText", tr("Copy Text"), [text = shown.text] { QGuiApplication::clipboard()->setText(text); });
    const QString id = shown.userId;
    QAction *copyId
        = add("actionCopyViewerId", tr("Copy Viewer ID"), [id] { QGuiApplication::clipboard()->setText(id); });
    copyId->setEnabled(!id.isEmpty());
    // Only a viewer's number has a page; other ids (anonymous ones) never go into a URL.
    static const QRegularExpression number(QStringLiteral("^[0-9]{1,20}$"));
    QAction *page = add("actionOpenViewerPage", tr("Open Viewer's Page"), [this, id] {
        // A setting stored by the user replaces the default address, and its %1 is filled in with
        // the id.
        const QString pattern
            = m_session.services().defaults->stringForKey(PrefKeyViewerPageURL).value_or(kDefaultViewerPage);
        QDesktopServices::openUrl(QUrl(QString(pattern).replace(QLatin1String("%1"), id)));
    });
    page->setEnabled(number.match(id).hasMatch());
    menu->addSeparator();
    ViewerStore *store = m_session.viewers();
    // A row without an id, such as a post, counts as anonymous here. Anonymous viewers can still
    // be filtered by their id, but handle names and muting are for the others.
    const bool anonymous = (shown.marks & CommentListModel::Anonymous) || id.isEmpty();
    QAction *only = add("actionOnlyThisViewer", tr("Show Only This Viewer"), [this, id] { showOnlyViewer(id); });
    only->setEnabled(!id.isEmpty());
    QAction *handle = add("actionSetHandle", tr("Set Handle Name…"), [this, id] { askHandleName(id); });
    handle->setEnabled(store && !anonymous);
    const std::optional<ViewerStore::Viewer> known = store && !id.isEmpty() ? store->viewer(id) : std::nullopt;
    // This action and the mute one use the store without a check when triggered; what keeps a null
    // store away from them is that they are disabled then.
    QAction *removeHandle
        = add("actionRemoveHandle", tr("Remove Handle Name"), [store, id] { store->setHandle(id, std::nullopt); });
    removeHandle->setEnabled(known && known->handle);
    QAction *mute = add("actionMuteViewer", tr("Mute This Viewer"), [this, store, id] {
        store->setMuted(id, true);
        refreshStatus();
    });
    mute->setEnabled(store && !anonymous);
    return menu;
}

void MainWindow::askHandleName(const QString &id)
{
    ViewerStore *store = m_session.viewers();
    if (!store || id.isEmpty())
        return;
    // Opened without blocking, so that comments keep coming while the user types. The dialog
    // deletes itself when closed, and its handler holds the id and not the row.
    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("dialogHandleName"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Set Handle Name"));
    dialog->setLabelText(tr("The name the plug-ins call viewer %1 by, in this program and the next:").arg(id));
    const std::optional<ViewerStore::Viewer> known = store->viewer(id);
    dialog->setTextValue(known && known->handle ? *known->handle : QString());
    connect(dialog, &QInputDialog::textValueSelected, this, [store, id](const QString &name) {
        // A blank name removes the handle name instead of storing an empty one.
        store->setHandle(id, name.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(name.trimmed()));
    });
    dialog->open();
}

void MainWindow::removeTransport()
{
    // Deleting a null pointer does nothing, so this may be called with no controls shown. The
    // layout lets go of a deleted widget by itself.
    delete m_transport;
    m_transport = nullptr;
}

// Unlike detachSource(), this keeps the source and its controls in the window and submits no end
// of the program, so that what has come in stays on display with its status.
void MainWindow::stopSource()
{
    if (!m_source)
        return;
    m_sourceStopping->store(true);
    m_source->stop();
}

void MainWindow::openRecording()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Recording"), QString(),
                                                      tr("Recorded broadcasts (*.xml *.json);;All files (*)"));
    if (path.isEmpty() || !m_recordingOpener)
        return;
    QString error;
    std::unique_ptr<ViewerEventSource> source = m_recordingOpener(path, &error);
    if (!source || !attachSource(std::move(source), &error))
        QMessageBox::warning(this, tr("Open Recording"), error);
}

void MainWindow::listen()
{
    if (!m_bridgeStarter)
        return;
    QString error;
    std::unique_ptr<ViewerEventSource> source = m_bridgeStarter(&error);
    // Attaching moves the pointer away. The object lives on in m_source after a success, so its
    // instructions can still be read through this one.
    ViewerEventSource *started = source.get();
    if (!source || !attachSource(std::move(source), &error)) {
        QMessageBox::warning(this, tr("Listen for a Comment Source"), error);
        return;
    }
    showInstructions(*started);
}

void MainWindow::showInstructions(const ViewerEventSource &source)
{
    const QString text = source.instructions();
    if (text.isEmpty())
        return;
    QMessageBox box(QMessageBox::Information, tr("Listen for a Comment Source"), text, QMessageBox::Ok, this);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The source is already running by now, and the box runs an event loop, so comments can appear
    // behind it.
    box.exec();
}

// Main thread only. The model is given the new program's serial before any of its comments, since
// posts and transcript lines are checked against it.
void MainWindow::display(const ViewerEvent &event, ViewerSession::Position at)
{
    if (const auto *started = std::get_if<ProgramStarted>(&event)) {
        m_model->setProgram(started->program, at.program);
        m_title->setText(started->program.programTitle);
        m_startTime = started->program.startTime;
        m_endTime = started->program.endTime;
        // The figures of the previous program must not show until the source reports new ones.
        m_viewerStatistic.reset();
        m_commentStatistic.reset();
        jumpToNewest();
        setProgramOn(true);
        // A start that comes while the connection is being restored does not count as on air;
        // followConnection() changes the state once the source says so.
        if (m_state != ConnectionState::Reconnecting)
            m_state = ConnectionState::OnAir;
    } else if (const auto *comment = std::get_if<CommentArrived>(&event)) {
        m_model->addComment(*comment, at.event);
    } else if (const auto *scheduled = std::get_if<ProgramScheduled>(&event)) {
        // A schedule may carry just one of the two times; the other stays as it was.
        if (scheduled->startTime.isValid())
            m_startTime = scheduled->startTime;
        if (scheduled->endTime.isValid())
            m_endTime = scheduled->endTime;
    } else {
        // Whatever is none of the kinds above is taken as the end of the program. The rows stay in
        // the list.
        setProgramOn(false);
        m_state = ConnectionState::Ended;
        m_stateDetail.clear();
        emit sourceFinished();
    }
}

// Callable from any thread. The flag makes one posted call serve a whole burst: with a call on its
// way, a further arrival only joins the queue.
void MainWindow::arrive(Arrival arrival, bool now)
{
    {
        std::lock_guard lock(m_arrivalsMutex);
        m_arrivals.push_back(std::move(arrival));
        // An arrival that is to show now posts its call even when one is under way, because that
        // one may still wait for the interval.
        if (m_showPosted && !now)
            return;
        m_showPosted = true;
    }
    if (now)
        invokeQueued(this, [this] { showPending(); });
    else
        invokeQueued(this, [this] { showSoon(); });
}

void MainWindow::showSoon()
{
    // If the last showing was 20 ms ago, the rest of the 50 ms is waited for, so 30 ms. The first
    // showing of all does not wait.
    const qint64 wait = m_lastShown.isValid() ? kShowInterval - m_lastShown.elapsed() : 0;
    if (wait <= 0)
        showPending();
    else if (!m_showTimer->isActive())
        m_showTimer->start(int(wait));
}

void MainWindow::showPending()
{
    if (showArrived())
        refreshStatus();
}

// Returns whether anything was shown. With eventsOnly it stops at the first transcript line, even
// if events stand behind it, because going past the line would break the order.
bool MainWindow::showArrived(bool eventsOnly)
{
    bool shown = false;
    for (;;) {
        // One at a time from the front (a run of comments at once), so that whatever a shown
        // event sets off (sourceFinished) finds the rest still in order.
        std::vector<std::pair<CommentArrived, quint64>> comments;
        std::optional<Arrival> other;
        {
            std::lock_guard lock(m_arrivalsMutex);
            // Cleared under the same lock as the queue is read: whatever arrives after this posts
            // a new call and cannot be left lying.
            if (!shown)
                m_showPosted = false;
            // A run of comments is taken as one batch, so that the list changes once for all of
            // them. The run ends at a line or another event, which has to be shown between the
            // comments around it.
            while (!m_arrivals.empty() && m_arrivals.front().event
                   && std::holds_alternative<CommentArrived>(*m_arrivals.front().event)) {
                comments.emplace_back(std::get<CommentArrived>(std::move(*m_arrivals.front().event)),
                                      m_arrivals.front().at.event);
                m_arrivals.pop_front();
            }
            // Only when no comments were taken; otherwise this entry waits for the next round,
            // after the batch is in the list.
            if (comments.empty() && !m_arrivals.empty() && (m_arrivals.front().event || !eventsOnly)) {
                other = std::move(m_arrivals.front());
                m_arrivals.pop_front();
            }
        }
        if (comments.empty() && !other)
            return shown;
        if (!shown) {
            // This showing covers what a waiting timer was to do, and the interval counts from
            // here.
            m_showTimer->stop();
            m_lastShown.start();
            shown = true;
        }
        if (!comments.empty())
            m_model->addComments(comments);
        else if (other->event)
            display(*other->event, other->at);
        else
            showTranscriptLine(other->line, other->at);
    }
}

// A line that is not a JSON object gives empty values throughout and matches neither kind, so it
// is ignored.
void MainWindow::showTranscriptLine(const QByteArray &line, ViewerSession::Position at)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    const QString kind = object.value(QLatin1String("event")).toString();
    const QDateTime date = QDateTime::fromString(object.value(QLatin1String("t")).toString(), Qt::ISODateWithMs);
    const QString text = object.value(QLatin1String("text")).toString();
    // Compared with the model's serial, which changes when a program start is displayed; the start
    // stands before the new program's lines in the queue.
    if (at.program != m_model->program())
        return; // said in a program the list no longer shows
    // The user's own post goes where the user is, at the end.
    const bool typed = object.value(QLatin1String("plugin")).toString() == QLatin1String("Varnhold");
    if (kind == QLatin1String("postOwnerComment") || kind == QLatin1String("posOwnertVIPComment"))
        m_model->addPost(date, text, object.value(QLatin1String("name")).toString(), at.program,
                         typed ? std::nullopt : std::optional<quint64>(at.event));
    else if (kind == QLatin1String("modifyCommentTo"))
        m_model->replaceText(quint64(object.value(QLatin1String("no")).toInteger()), text);
}

void MainWindow::post()
{
    const QString text = m_postText->text().trimmed();
    if (text.isEmpty())
        return;
    // On a refusal the text stays in the field, ready to be sent again, and the message tells
    // whether the program or the connection is lacking.
    if (!m_session.postOwnerComment(text, m_postNamed->isChecked())) {
        statusBar()->showMessage(m_session.connected() ? tr("Not on air: nothing was posted")
                                                       : tr("Not connected: nothing was posted"));
        return;
    }
    m_postText->clear();
}

void MainWindow::setProgramOn(bool on)
{
    m_programOn = on;
    m_postText->setEnabled(on);
    m_postButton->setEnabled(on);
    // Without a program there is no time to count from or to. The times are set anew by the next
    // ProgramStarted.
    if (!on) {
        m_startTime = QDateTime();
        m_endTime = QDateTime();
    }
}

// Rebuilds all status labels from the present state, so it can be called at any time and as often
// as needed. The source's connection status is taken in first, as the labels below depend on it.
void MainWindow::refreshStatus()
{
    const QDateTime now = m_session.services().clock->now();
    // Follows the session's clock: a start at 12:00:00 and a time of 13:02:03 on it give
    // "1:02:03".
    if (m_programOn && m_startTime.isValid())
        m_elapsed->setText(tr("%1 elapsed").arg(CommentListModel::elapsedText(m_startTime.secsTo(now))));
    else
        m_elapsed->clear();
    const auto status = m_source ? m_source->connectionStatus() : std::nullopt;
    if (status)
        followConnection(*status);
    m_loginLabel->setText(status ? status->login : QString());
    m_loginLabel->setVisible(status && !status->login.isEmpty());
    if (m_source) {
        const QStringList notices = m_source->takeNotices();
        if (!notices.isEmpty())
            statusBar()->showMessage(notices.last(), 10000);
    }
    const bool asViewer = m_session.postsAsViewer();
    m_postNamed->setVisible(asViewer);
    m_postText->setPlaceholderText(asViewer ? tr("A comment, posted as a viewer")
                                            : tr("A comment or a /command, posted as the broadcaster"));
    if (m_source && m_source->programEnd().isValid())
        m_endTime = m_source->programEnd(); // an extension moved the end
    if (m_programOn && m_endTime.isValid()) {
        // Once the planned end has passed the label reads "Ended" rather than a negative time,
        // even if the program still runs.
        const qint64 left = now.secsTo(m_endTime);
        m_timeLeft->setText(left > 0 ? tr("%1 left").arg(CommentListModel::elapsedText(left)) : tr("Ended"));
    } else {
        m_timeLeft->clear();
    }
    m_viewers->setVisible(m_viewerStatistic.has_value());
    m_viewers->setText(tr("%1 viewers").arg(count(m_viewerStatistic.value_or(0))));
    // The count stays visible after the end of a program for as long as its comments are counted
    // in the model.
    const bool counting = m_programOn || m_model->commentCount() > 0;
    m_commentCount->setVisible(counting);
    // The source's own figure goes first, as it can include comments the list was never given; the
    // model's count stands in when there is none.
    m_commentCount->setText(tr("%1 comments").arg(count(m_commentStatistic.value_or(qint64(m_model->commentCount())))));
    QString state;
    switch (m_state) {
    case ConnectionState::None:
        state = tr("Not connected");
        break;
    case ConnectionState::Connecting:
        state = tr("Connecting…");
        break;
    case ConnectionState::OnAir:
        state = tr("On air");
        break;
    case ConnectionState::Reconnecting:
        state = tr("Reconnecting");
        break;
    case ConnectionState::Ended:
        state = tr("Program ended");
        break;
    }
    m_connection->setText(m_stateDetail.isEmpty() ? state : tr("%1 (%2)").arg(state, m_stateDetail));
    m_dropped->setVisible(m_model->dropped() > 0);
    m_dropped->setText(tr("%1 older comments are no longer in the list").arg(count(qint64(m_model->dropped()))));
    const std::size_t muted = m_session.muted();
    m_mutedCount->setVisible(muted > 0);
    m_mutedCount->setText(tr("%1 muted").arg(qulonglong(muted)));
    const ViewerSession::Backlog backlog = m_session.backlog();
    // The time of the event being delivered against the present: 5 seconds old means 5 s behind.
    // An event dated after the clock counts as 0.
    const qint64 behind = backlog.delivering ? std::max<qint64>(0, backlog.delivering->secsTo(now)) : 0;
    // The line is hidden only when nothing waits, nothing was skipped and the lag is under 2
    // seconds; a single skipped comment keeps it showing.
    if (backlog.waiting == 0 && behind < kBehindSeconds && backlog.skipped == 0) {
        m_behind->hide();
        return;
    }
    QString text
        = tr("Plug-ins are behind: %1 comments waiting, %2 s behind").arg(qulonglong(backlog.waiting)).arg(behind);
    if (backlog.skipped)
        text += tr(", %1 skipped").arg(qulonglong(backlog.skipped));
    m_behind->setText(text);
    m_behind->show();
}

// Both figures are taken over even when absent, so that one the source no longer reports
// disappears from the header.
void MainWindow::followConnection(const ViewerEventSource::ConnectionStatus &status)
{
    using State = ViewerEventSource::ConnectionStatus::State;
    switch (status.state) {
    case State::Connecting:
        m_state = ConnectionState::Connecting;
        break;
    case State::OnAir:
        m_state = ConnectionState::OnAir;
        break;
    case State::Reconnecting:
        m_state = ConnectionState::Reconnecting;
        break;
    case State::Ended:
        m_state = ConnectionState::Ended;
        break;
    }
    m_stateDetail = status.detail;
    m_viewerStatistic = status.viewers;
    m_commentStatistic = status.comments;
}

// Holds for a source that gives no connection status. With one that does, the refreshStatus()
// below puts the source's state in its place at once, and the same goes for setStatistics().
void MainWindow::setConnectionState(ConnectionState state, const QString &detail)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    m_state = state;
    m_stateDetail = detail;
    refreshStatus();
}

void MainWindow::setStatistics(std::optional<qint64> viewers, std::optional<qint64> comments)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    m_viewerStatistic = viewers;
    m_commentStatistic = comments;
    refreshStatus();
}

int MainWindow::commentFontSize() const
{
    const qint64 stored = m_session.services().defaults->integerForKey(PrefKeyCommentFontSize);
    // Nothing usable is stored: the application's size applies. Qt gives -1 for a font set in
    // pixels, and then 10 points are used.
    if (stored <= 0)
        return QApplication::font().pointSize() > 0 ? QApplication::font().pointSize() : 10;
    return int(std::clamp<qint64>(stored, kMinFontSize, kMaxFontSize));
}

void MainWindow::setCommentFontSize(int points)
{
    points = std::clamp(points, kMinFontSize, kMaxFontSize);
    const int standard = QApplication::font().pointSize();
    // The standard size is not stored, so that the list goes on following the application's font
    // if that changes.
    if (points == standard)
        m_session.services().defaults->removeObjectForKey(PrefKeyCommentFontSize);
    else
        m_session.services().defaults->setInteger(points, PrefKeyCommentFontSize);
    QFont font = m_table->font();
    font.setPointSize(points);
    m_table->setFont(font);
    // Row heights come from the font: a text height of 15 pixels gives rows of 21, and none below
    // 17. Rows do not grow with the font by themselves.
    m_table->verticalHeader()->setMinimumSectionSize(QFontMetrics(font).height() + 2);
    m_table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 6);
    // The new default height leaves no room for the wrapped row, which is measured again with the
    // new font.
    expandCurrentRow();
}

// The earlier row goes back to one line before the delegate is told of the new one, and only then
// is the new one measured, because the delegate's size for a row depends on whether it is the
// expanded one.
void MainWindow::expandCurrentRow()
{
    // A persistent index, copied before setExpanded() replaces it: it follows its row when rows
    // are inserted or dropped, and turns invalid when the row is gone.
    const QPersistentModelIndex previous = m_delegate->expanded();
    const QModelIndex current = m_table->currentIndex();
    const int standard = m_table->verticalHeader()->defaultSectionSize();
    if (previous.isValid() && previous.row() != current.row())
        m_table->setRowHeight(previous.row(), standard);
    m_delegate->setExpanded(current);
    if (!current.isValid())
        return;
    m_table->resizeRowToContents(current.row());
    // A short comment may measure less than an ordinary row, and the row should not shrink when
    // selected.
    if (m_table->rowHeight(current.row()) < standard)
        m_table->setRowHeight(current.row(), standard);
}

void MainWindow::jumpToNewest()
{
    // Set before scrolling, so that rows arriving from here on are followed even if the bar is
    // already at the end and reports no change.
    m_follow = true;
    m_unseen = 0;
    m_newComments->hide();
    m_table->scrollToBottom();
}

void MainWindow::placeNewCommentsButton()
{
    // The button is a child of the table, not of the viewport, so the viewport's place within the
    // table is what counts. In an area at (0, 24) of 800 by 400, a button of 120 by 24 goes to
    // (339, 391).
    const QRect area = m_table->viewport()->geometry();
    m_newComments->move(area.center().x() - m_newComments->width() / 2, area.bottom() - m_newComments->height() - 8);
    m_newComments->raise();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        placeNewCommentsButton();
    // The event is passed on, since the viewport has to handle its own resize too.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::restoreLayout()
{
    const std::shared_ptr<UserDefaults> &defaults = m_session.services().defaults;
    const QByteArray geometry = defaults->objectForKey(PrefKeyMainWindowGeometry).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    const QByteArray columns = defaults->objectForKey(PrefKeyCommentColumns).toByteArray();
    if (!columns.isEmpty())
        m_table->horizontalHeader()->restoreState(columns);
    // Needed even with nothing stored, because it also sets the row heights.
    setCommentFontSize(commentFontSize());
}

void MainWindow::saveLayout()
{
    // A window that does not remember its layout leaves what is stored untouched.
    if (!m_remembersLayout)
        return;
    const std::shared_ptr<UserDefaults> &defaults = m_session.services().defaults;
    defaults->setObject(saveGeometry(), PrefKeyMainWindowGeometry);
    defaults->setObject(m_table->horizontalHeader()->saveState(), PrefKeyCommentColumns);
}

// The window is made when first asked for and kept, so a later call only brings it to the front.
// It gets plain pointers to the panes, which stay with their plug-ins.
void MainWindow::showPreferences()
{
    if (!m_preferences) {
        std::vector<PreferencePane *> panes;
        std::vector<std::shared_ptr<MenuItem>> menuItems;
        for (HostedPlugin &plugin : m_session.host().plugins()) {
            if (plugin.pane)
                panes.push_back(plugin.pane.get());
            if (plugin.menuItem)
                menuItems.push_back(plugin.menuItem);
        }
        m_preferences = std::make_unique<PreferencesWindow>(panes, menuItems);
        m_preferences->addPage(QStringLiteral("Viewers"), tr("Viewers"),
                               new ViewersPage(m_session.services().viewers, m_session.services().defaults));
        m_preferences->setObjectName(QStringLiteral("preferencesWindow"));
        m_preferences->resize(900, 640);
    }
    m_preferences->show();
    m_preferences->raise();
    m_preferences->activateWindow();
}

// The steps run once, even if the window is closed again. The layout is saved while the widgets
// are still in use, and the source is stopped before the session closes, so that nothing is
// submitted to a closed session.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        m_statusTimer->stop();
        saveLayout();
        removeTransport();
        if (m_source) {
            m_source->stop();
            m_source.reset();
        }
        if (m_preferences)
            m_preferences->close();
        m_session.close();
        emit closed();
    }
    event->accept();
}

} // namespace varnhold
