#include "MainWindow.h"

#include "CommentListModel.h"
#include "PluginHost.h"
#include "PreferencesWindow.h"
#include "Transcript.h"
#include "ViewerSession.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/QueuedCall.h"
#include "platform/foundation/ThreadRole.h"
#include "platform/time/Clock.h"
#include "platform/ui/QtMenus.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace varnhold {
namespace {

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

QString clockText(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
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
    header->addWidget(m_title, 1);
    header->addWidget(m_timeLeft);
    layout->addLayout(header);

    m_model = new CommentListModel(this);
    m_table = new QTableView(central);
    m_table->setObjectName(QStringLiteral("tableComments"));
    m_table->setModel(m_model);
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

    m_session.setDisplay([this](const ViewerEvent &event) {
        if (QThread::currentThread() == thread())
            display(event);
        else
            invokeQueued(this, [this, event] { display(event); });
    });
    m_transcriptListener = m_session.transcript()->addListener(
        [this](const QByteArray &line) { invokeQueued(this, [this, line] { showTranscriptLine(line); }); });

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
    if (!source->start([session](ViewerEvent event) { session->submit(std::move(event)); }, &reason)) {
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

void MainWindow::display(const ViewerEvent &event)
{
    if (const auto *started = std::get_if<ProgramStarted>(&event)) {
        m_model->setProgram(started->program);
        m_title->setText(started->program.programTitle);
        m_endTime = started->program.endTime;
        m_follow = true;
        setProgramOn(true);
    } else if (const auto *comment = std::get_if<CommentArrived>(&event)) {
        m_model->addComment(*comment);
    } else {
        setProgramOn(false);
    }
    refreshStatus();
}

void MainWindow::showTranscriptLine(const QByteArray &line)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    const QString kind = object.value(QLatin1String("event")).toString();
    const QDateTime date = QDateTime::fromString(object.value(QLatin1String("t")).toString(), Qt::ISODateWithMs);
    const QString text = object.value(QLatin1String("text")).toString();
    if (kind == QLatin1String("postOwnerComment") || kind == QLatin1String("posOwnertVIPComment"))
        m_model->addPost(date, text, object.value(QLatin1String("name")).toString());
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
        m_timeLeft->setText(left > 0 ? tr("%1 left").arg(clockText(left)) : tr("Ended"));
    } else {
        m_timeLeft->clear();
    }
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
