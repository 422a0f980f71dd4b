#include "MainWindow.h"

#include "CommentListModel.h"
#include "PluginHost.h"
#include "PreferencesWindow.h"
#include "Transcript.h"
#include "ViewerSession.h"
#include "ViewerStore.h"
#include "ViewersPage.h"

#include "platform/ui/QtMenus.h"
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/QueuedCall.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/Clock.h>

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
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

#include <atomic>

namespace varnhold {
namespace {

// Where "Open Viewer's Page" goes, %1 the viewer's number; the setting overrides it.
const QString PrefKeyViewerPageURL = QStringLiteral("VarnholdViewerPageURL");
const QString kDefaultViewerPage = QStringLiteral("https://www.nicovideo.jp/user/%1");

// Seconds of lag below which the plug-ins count as keeping up.
constexpr qint64 kBehindSeconds = 2;

// The viewer's own strings table, built into the program; installed for the whole
// application, so that its contexts (this window, the list, the preferences window) find it.
void installViewerTexts()
{
    static std::unique_ptr<QTranslator> installed;
    if (installed)
        QCoreApplication::removeTranslator(installed.get());
    installed = loadStringsTable(QStringLiteral("Varnhold"), QStringLiteral(":/varnhold/host-translations"));
    if (installed)
        QCoreApplication::installTranslator(installed.get());
}

} // namespace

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
    m_timeLeft = new QLabel(central);
    m_timeLeft->setObjectName(QStringLiteral("labelTimeLeft"));
    m_mutedCount = new QLabel(central);
    m_mutedCount->setObjectName(QStringLiteral("labelMuted"));
    m_mutedCount->hide();
    header->addWidget(m_title, 1);
    header->addWidget(m_mutedCount);
    header->addWidget(m_timeLeft);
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
    m_filter->setFilterKeyColumn(-1);
    m_table = new QTableView(central);
    m_table->setObjectName(QStringLiteral("tableComments"));
    m_table->setModel(m_filter);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = m_table->indexAt(at);
        if (!index.isValid())
            return;
        std::unique_ptr<QMenu> menu = commentMenu(m_filter->mapToSource(index).row());
        menu->exec(m_table->viewport()->mapToGlobal(at));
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
    connect(endFind, &QAction::triggered, this, [this] {
        m_filterText->clear();
        m_filterText->hide();
        m_table->setFocus();
    });
    m_filterText->addAction(endFind);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    // Tab goes to the post box; the list takes the focus when clicked.
    m_table->setFocusPolicy(Qt::ClickFocus);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setStretchLastSection(true);
    const int digit = m_table->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    columns->resizeSection(CommentListModel::NumberColumn, digit * 7);
    columns->resizeSection(CommentListModel::MarkColumn, digit * 9);
    columns->resizeSection(CommentListModel::TimeColumn, digit * 9);
    columns->resizeSection(CommentListModel::UserColumn, digit * 16);
    layout->addWidget(m_table, 1);
    // The list follows the newest comment unless the user has scrolled away from it.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar *bar = m_table->verticalScrollBar();
        m_follow = bar->value() >= bar->maximum();
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_follow)
            m_table->scrollToBottom();
    });

    m_behind = new QLabel(central);
    m_behind->setObjectName(QStringLiteral("labelBehind"));
    m_behind->hide();
    layout->addWidget(m_behind);

    auto *postRow = new QHBoxLayout;
    m_postText = new QLineEdit(central);
    m_postText->setObjectName(QStringLiteral("txtfldPost"));
    m_postText->setPlaceholderText(tr("A comment or a /command, posted as the broadcaster"));
    m_postButton = new QPushButton(tr("Post"), central);
    m_postButton->setObjectName(QStringLiteral("btnPost"));
    postRow->addWidget(m_postText, 1);
    postRow->addWidget(m_postButton);
    layout->addLayout(postRow);
    connect(m_postText, &QLineEdit::returnPressed, this, &MainWindow::post);
    connect(m_postButton, &QPushButton::clicked, this, &MainWindow::post);
    setCentralWidget(central);

    buildMenus();
    setProgramOn(false);
    statusBar()->showMessage(tr("No comment source: open a recording or listen for one from the File menu"));

    m_session.setDisplay([this](const ViewerEvent &event, ViewerSession::Position at) {
        if (QThread::currentThread() == thread())
            display(event, at);
        else
            invokeQueued(this, [this, event, at] { display(event, at); });
    });
    // A line is placed where the plug-ins were when it was written, which the list may have
    // left far behind (it shows comments before they are delivered).
    m_transcriptListener = m_session.transcript()->addListener([this](const QByteArray &line) {
        const ViewerSession::Position at = m_session.delivering();
        invokeQueued(this, [this, line, at] { showTranscriptLine(line, at); });
    });

    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &MainWindow::refreshStatus);
    m_statusTimer->start(1000);
    resize(820, 560);
}

MainWindow::~MainWindow()
{
    // No call reaches the window once it goes: the source is stopped first, so no event is
    // on its way to the display when it is taken away.
    if (m_source)
        m_source->stop();
    m_session.setDisplay(nullptr);
    m_session.transcript()->removeListener(m_transcriptListener);
}

void MainWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("File"));
    m_openRecording = file->addAction(tr("Open Recording…"), this, &MainWindow::openRecording);
    m_openRecording->setShortcut(QKeySequence::Open);
    m_openRecording->setEnabled(false);
    m_listen = file->addAction(tr("Listen for a Comment Source…"), this, &MainWindow::listen);
    m_listen->setEnabled(false);
    file->addAction(tr("Disconnect"), this, &MainWindow::detachSource);
    file->addSeparator();
    QAction *preferences = file->addAction(tr("Preferences…"), this, &MainWindow::showPreferences);
    preferences->setMenuRole(QAction::PreferencesRole);
    preferences->setShortcut(QKeySequence::Preferences);
    file->addSeparator();
    QAction *quit = file->addAction(tr("Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);
    for (HostedPlugin &plugin : m_session.host().plugins()) {
        if (plugin.menuItem)
            menuBar()->addAction(makeQAction(plugin.menuItem, menuBar()));
    }
}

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

bool MainWindow::attachSource(std::unique_ptr<ViewerEventSource> source, QString *error)
{
    detachSource();
    if (!source)
        return false;
    QString reason;
    ViewerSession *session = &m_session;
    ViewerEventSource::Sink sink = [session](ViewerEvent event) { session->submit(std::move(event)); };
    if (m_commentLimit) {
        // Counted where the source hands them over, so that exactly so many are shown.
        auto left = std::make_shared<std::atomic<qint64>>(*m_commentLimit);
        sink = [session, left, this](ViewerEvent event) {
            if (left->load() <= 0)
                return;
            if (std::holds_alternative<CommentArrived>(event) && left->fetch_sub(1) == 1) {
                session->submit(std::move(event));
                invokeQueued(this, [this] { emit sourceFinished(); });
                return;
            }
            session->submit(std::move(event));
        };
    }
    if (m_commentLimit && *m_commentLimit <= 0)
        invokeQueued(this, [this] { emit sourceFinished(); });
    if (!source->start(std::move(sink), &reason)) {
        if (error)
            *error = reason;
        statusBar()->showMessage(reason);
        return false;
    }
    m_source = std::move(source);
    statusBar()->showMessage(tr("Comments from %1").arg(m_source->description()));
    return true;
}

void MainWindow::detachSource()
{
    if (!m_source)
        return;
    m_source->stop();
    m_source.reset();
    m_session.submit(ProgramEnded {});
    statusBar()->showMessage(tr("Disconnected"));
}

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
    const QSignalBlocker quiet(m_filterText);
    m_filterText->setText(id);
    m_filterText->show();
    setFilter(id, true);
}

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
        const QString pattern
            = m_session.services().defaults->stringForKey(PrefKeyViewerPageURL).value_or(kDefaultViewerPage);
        QDesktopServices::openUrl(QUrl(QString(pattern).replace(QLatin1String("%1"), id)));
    });
    page->setEnabled(number.match(id).hasMatch());
    menu->addSeparator();
    ViewerStore *store = m_session.viewers();
    const bool anonymous = (shown.marks & CommentListModel::Anonymous) || id.isEmpty();
    QAction *only = add("actionOnlyThisViewer", tr("Show Only This Viewer"), [this, id] { showOnlyViewer(id); });
    only->setEnabled(!id.isEmpty());
    QAction *handle = add("actionSetHandle", tr("Set Handle Name…"), [this, id] { askHandleName(id); });
    handle->setEnabled(store && !anonymous);
    const std::optional<ViewerStore::Viewer> known = store && !id.isEmpty() ? store->viewer(id) : std::nullopt;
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
    auto *dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("dialogHandleName"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Set Handle Name"));
    dialog->setLabelText(tr("The name the plug-ins call viewer %1 by, in this program and the next:").arg(id));
    const std::optional<ViewerStore::Viewer> known = store->viewer(id);
    dialog->setTextValue(known && known->handle ? *known->handle : QString());
    connect(dialog, &QInputDialog::textValueSelected, this, [store, id](const QString &name) {
        store->setHandle(id, name.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(name.trimmed()));
    });
    dialog->open();
}

void MainWindow::stopSource()
{
    if (m_source)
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
    box.exec();
}

void MainWindow::display(const ViewerEvent &event, ViewerSession::Position at)
{
    if (const auto *started = std::get_if<ProgramStarted>(&event)) {
        m_model->setProgram(started->program, at.program);
        m_title->setText(started->program.programTitle);
        m_endTime = started->program.endTime;
        m_follow = true;
        setProgramOn(true);
    } else if (const auto *comment = std::get_if<CommentArrived>(&event)) {
        m_model->addComment(*comment, at.event);
    } else {
        setProgramOn(false);
        emit sourceFinished();
    }
    refreshStatus();
}

void MainWindow::showTranscriptLine(const QByteArray &line, ViewerSession::Position at)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    const QString kind = object.value(QLatin1String("event")).toString();
    const QDateTime date = QDateTime::fromString(object.value(QLatin1String("t")).toString(), Qt::ISODateWithMs);
    const QString text = object.value(QLatin1String("text")).toString();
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
    if (!m_session.postOwnerComment(text)) {
        statusBar()->showMessage(tr("Not connected: nothing was posted"));
        return;
    }
    m_postText->clear();
}

void MainWindow::setProgramOn(bool on)
{
    m_programOn = on;
    m_postText->setEnabled(on);
    m_postButton->setEnabled(on);
    if (!on)
        m_endTime = QDateTime();
}

void MainWindow::refreshStatus()
{
    const QDateTime now = m_session.services().clock->now();
    if (m_programOn && m_endTime.isValid()) {
        const qint64 left = now.secsTo(m_endTime);
        m_timeLeft->setText(left > 0 ? tr("%1 left").arg(CommentListModel::elapsedText(left)) : tr("Ended"));
    } else {
        m_timeLeft->clear();
    }
    const std::size_t muted = m_session.muted();
    m_mutedCount->setVisible(muted > 0);
    m_mutedCount->setText(tr("%1 muted").arg(qulonglong(muted)));
    const ViewerSession::Backlog backlog = m_session.backlog();
    const qint64 behind = backlog.delivering ? std::max<qint64>(0, backlog.delivering->secsTo(now)) : 0;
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

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        m_statusTimer->stop();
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
