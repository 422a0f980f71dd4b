/*
 * Runs the reservation window: it loads the controls, keeps the named configuration sets, reads
 * the edit-stream page for the community and category lists, and passes starts to a
 * SequenceRunner. The controls are bound in viewDidLoad(), so methods that need them call window()
 * first. The agent, the work queue and the two option tables are shared with other threads and
 * guarded by m_mutex; widgets are touched on the main thread. Results from elsewhere come back
 * through onWindow() or a queued call, and both check the m_alive token before using the object. A
 * start must be claimed before startClaimedSequence().
 */
#include "ReservationWindowController.h"

#include "ConfigurationSetsFile.h"
#include "ReservationSettings.h"

#include "PopUpTags.h"

#include <varnhold/HostInterface.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/QueuedCall.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/DispatchQueue.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include <functional>

Q_LOGGING_CATEGORY(lcWindow, "varnhold.reservation", QtWarningMsg)

namespace varnhold {
namespace {

const QString kStringsTable = QStringLiteral("Reservation");
const QString kSetsFileName = QStringLiteral("ConfigurationSet.plist");
// In this file the two limits only feed the counters below the fields; nothing here shortens a
// text.
constexpr int kTitleLimit = 100;
constexpr int kDescriptionLimit = 1000;
const QString kClassName = QStringLiteral("ReservationWindowController");

std::optional<QString> selectedTitle(QComboBox *popup)
{
    // A popup without a selection has index -1. That gives no value at all, which callers can tell
    // from an item whose title is empty.
    if (!popup || popup->currentIndex() < 0)
        return std::nullopt;
    return popup->currentText();
}

void fillPopUp(QComboBox *popup, const std::optional<OptionTable> &table)
{
    popup->clear();
    // Without a table the popup stays empty, and selectedTitle() would then give no value.
    if (table)
        popup->addItems(table->keys());
}

} // namespace

ReservationWindowController::ReservationWindowController(const QString &windowNibName, std::shared_ptr<Bundle> bundle,
                                                         const PluginServices &services)
    : ViewController(windowNibName, std::move(bundle), services.defaults)
    , m_services(services)
    , m_setsFile(std::make_unique<ConfigurationSetsFile>(configurationSetsPath(), services.keepsFiles))
{
    // The hooks hold a bare this, so the runner has to be shut down before the controller's
    // members go; the destructor begins with that.
    SequenceRunner::Hooks hooks;
    hooks.agent = [this] { return agent(); };
    hooks.queue = [this] { return queue(); };
    hooks.text = [this](const QString &key) { return text(key); };
    hooks.showRunning
        = [this](const QString &status) { onWindow([this, status] { showSequenceState(true, status); }); };
    hooks.showEnded = [this](const QString &status) {
        // The running state is asked when the closure runs on the window's thread, not when the
        // sequence ends. If another sequence has been claimed in between, the start button stays
        // disabled.
        onWindow([this, status] { showSequenceState(isSequenceRunning(), status); });
    };
    // The bodies are built when the runner asks for them, so they use the option tables and the
    // agent of that moment.
    hooks.bodies = {
        [this](const QVariantMap &c, qint64 n) { return makePostBodyFormUrlEncoded(c, n); },
        [this](const QVariantMap &c, qint64 n) { return makePostBodyForFormBoundary(c, n); },
        [this](const QString &form, bool urlencoded) { return buildBodyFromConfirmForm(form, urlencoded); },
    };
    m_runner = std::make_unique<SequenceRunner>(services, std::move(hooks), kClassName);
}

ReservationWindowController::~ReservationWindowController()
{
    // The order matters. The runner, whose hooks use this object, stops first; then the token
    // expires, so that calls still queued return without touching it; then the page thread is
    // joined, since destroying a joinable std::thread ends the program.
    m_runner->shutdown();
    m_alive.reset();
    // A reading on its way ends within the agent's bound for a request.
    if (m_pageReader.joinable())
        m_pageReader.join();
    // The dialog may never have been made; deleting a null pointer does nothing.
    delete m_checkWindow.data();
}

QString ReservationWindowController::configurationSetsPath() const
{
    return paths::join(paths::applicationSupportFolder(), kSetsFileName);
}

QString ReservationWindowController::text(const QString &key) const
{
    // Without a bundle the key itself is shown.
    return nibBundle() ? localizedText(*nibBundle(), key, kStringsTable) : key;
}

std::shared_ptr<CommentServerAgent> ReservationWindowController::agent() const
{
    std::lock_guard lock(m_mutex);
    // The result is null when no agent was set or it has gone. A caller holding the result keeps
    // the agent alive for as long as it uses it.
    return m_agent.lock();
}

void ReservationWindowController::setAgent(const std::shared_ptr<CommentServerAgent> &agent)
{
    std::lock_guard lock(m_mutex);
    // A null agent is ignored, so a passing loss in the caller doesn't wipe out the one already
    // known.
    if (agent)
        m_agent = agent;
    if (!m_queue && m_services.clock)
        m_queue = DispatchQueue::createConcurrent(m_services.clock, kClassName);
}

std::shared_ptr<DispatchQueue> ReservationWindowController::queue() const
{
    std::lock_guard lock(m_mutex);
    return m_queue;
}

std::optional<OptionTable> ReservationWindowController::communityVsOptions() const
{
    std::lock_guard lock(m_mutex);
    // A copy leaves the lock, so the popups can be filled from it while another thread replaces
    // the table.
    return m_communityVsOptions;
}

std::optional<OptionTable> ReservationWindowController::categoryVsOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_categoryVsOptions;
}

void ReservationWindowController::showWindow()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // A headless replay has no widgets: the page is read as in the viewer, nothing shown,
    // in the replay's own order.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        parseEditStream();
        return;
    }
    // Getting the window loads it when needed, so the labels and popups exist before the page's
    // answer is put into them.
    QWidget *shown = window();
    shown->show();
    shown->raise();
    readEditStreamInBackground();
}

void ReservationWindowController::retryEditStream()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    window();
    readEditStreamInBackground();
}

void ReservationWindowController::readEditStreamInBackground()
{
    const std::shared_ptr<CommentServerAgent> current = agent();
    // With lists already taken from a page, the missing service isn't worth a message: the popups
    // remain usable. Otherwise the message appears without the retry button.
    if (!current || !current->hasService()) {
        showPageState(m_popUpsFromPage ? QString() : QStringLiteral("PageNoService"), false);
        return;
    }
    // A look (a screenshot) waits for the page, so that the picture holds what it gives.
    if (!m_services.keepsFiles) {
        takeEditStream(current->editstream());
        return;
    }
    // One reading at a time: a showing meanwhile gets the answer on its way.
    if (m_pageReadings > 0)
        return;
    ++m_pageReadings;
    showPageState(QStringLiteral("ReadingPage"), false);
    // Assigning to a std::thread that is still joinable ends the program, so the finished one must
    // be joined before the new one is stored.
    if (m_pageReader.joinable())
        m_pageReader.join(); // its answer has been taken: it has ended or is about to
    // The thread holds no more of the controller than its weak token. The answer goes to the
    // widgets' thread through the application's event loop (there is one: only a shown
    // window reads in the background).
    const std::weak_ptr<int> alive = m_alive;
    // The thread owns a share of the agent, which therefore outlives the request. It carries this
    // along but doesn't use it: only the queued closure does, after checking the token.
    m_pageReader = std::thread([this, alive, current] {
        const std::optional<QString> page = current->editstream();
        auto take = [this, alive, page] {
            if (!alive.lock())
                return;
            // Lowered before the answer is taken, because takeEditStream() reads the counter to
            // see whether another reading is still to come.
            --m_pageReadings;
            takeEditStream(page);
        };
        if (QCoreApplication *application = QCoreApplication::instance())
            invokeQueued(application, std::move(take));
    });
}

void ReservationWindowController::takeEditStream(const std::optional<QString> &page)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    m_editstreamResult = page;
    // A failed reading gives empty tables, and the checks below then leave the earlier lists in
    // place.
    EditStreamTables tables = page ? parseEditStreamPage(*page) : EditStreamTables {};
    // The community list alone decides whether a page counts. A first page with categories only
    // stores them but doesn't fill the popups, and the status becomes PageWithoutLists with the
    // retry button.
    const bool lists = tables.communities.has_value();
    {
        // The lock ends with this block because fillPopUps() takes the same mutex through the
        // table getters.
        std::lock_guard lock(m_mutex);
        if (tables.communities)
            m_communityVsOptions = std::move(tables.communities);
        if (tables.categories)
            m_categoryVsOptions = std::move(tables.categories);
    }
    // The popups are filled from a page once. Filling clears them, so repeating it on later
    // readings would lose the user's choice; the tables are still renewed.
    if (lists && !m_popUpsFromPage && isViewLoaded()) {
        fillPopUps();
        m_popUpsFromPage = true;
    }
    if (m_pageReadings > 0)
        return; // a later reading is on its way: it has the last word
    // Lists from an earlier page still count after a failed reading, so no message or retry button
    // appears then.
    if (m_popUpsFromPage)
        showPageState(QString(), false);
    else
        showPageState(page ? QStringLiteral("PageWithoutLists") : QStringLiteral("PageNotRead"), true);
}

void ReservationWindowController::fillPopUps()
{
    fillPopUp(m_controls.communityPopUp(), communityVsOptions());
    fillPopUp(m_controls.categoryPopUp(), categoryVsOptions());
}

void ReservationWindowController::showPageState(const QString &key, bool retry)
{
    if (m_labelPageStatus) {
        // An empty key stands for no message: the label is cleared and hidden.
        m_labelPageStatus->setText(key.isEmpty() ? QString() : text(key));
        m_labelPageStatus->setVisible(!key.isEmpty());
    }
    if (m_buttonRetryPage)
        m_buttonRetryPage->setVisible(retry);
}

void ReservationWindowController::viewDidLoad()
{
    // The steps build on each other: the controls are bound, checked, given their texts and
    // connected, and only then are sets and lists loaded into them.
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    QWidget *root = view();
    m_controls.bind(root);
    m_popupCurrentConfigurationName = outlet<QComboBox>("popupCurrentConfigurationName");
    m_txtfldNewConfigurationName = outlet<QLineEdit>("txtfldNewConfigurationName");
    m_labelRemainTitleCharactor = outlet<QLabel>("labelRemainTitleCharactor");
    m_labelRemainDescCharactor = outlet<QLabel>("labelRemainDescCharactor");
    m_txtfldHTMLColorCode = outlet<QLineEdit>("txtfldHTMLColorCode");
    m_buttonStartStreaming = outlet<QAbstractButton>("buttonStartStreaming");
    m_popupColor = outlet<QComboBox>("popupColor");
    m_popupSize = outlet<QComboBox>("popupSize");
    m_labelConfigurationStatus = outlet<QLabel>("labelConfigurationStatus");
    m_labelStartStatus = outlet<QLabel>("labelStartStatus");
    m_buttonCancelStart = outlet<QAbstractButton>("buttonCancelStart");
    m_labelPageStatus = outlet<QLabel>("labelPageStatus");
    m_buttonRetryPage = outlet<QAbstractButton>("buttonRetryPage");
    if (m_services.clock) {
        std::lock_guard lock(m_mutex);
        m_queue = DispatchQueue::createConcurrent(m_services.clock, kClassName);
    }
    QComboBox *method = m_controls.methodPopUp();
    QTextEdit *description = m_controls.descriptionView();
    QLineEdit *title = m_controls.titleField();
    // If one of these is missing, setup stops here: no texts are translated, no signals connected
    // and no sets loaded. The lines below use these controls without checking them again.
    if (!layoutLoaded() || !description || !method || !m_popupColor || !m_popupSize || !m_popupCurrentConfigurationName
        || !m_controls.communityPopUp() || !m_controls.categoryPopUp()) {
        qCWarning(lcWindow) << "the window layout ReservationWindow is missing or incomplete";
        return;
    }

    // The layout's texts are the strings table's keys; colour and size titles are the
    // values they send and stay as they are.
    root->setWindowTitle(text(root->windowTitle()));
    for (QLabel *label : root->findChildren<QLabel *>()) {
        // An empty label has no key to look up; it is filled later, by a status or a counter.
        if (!label->text().isEmpty())
            label->setText(text(label->text()));
    }
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        button->setText(text(button->text()));
    for (QGroupBox *box : root->findChildren<QGroupBox *>())
        box->setTitle(text(box->title()));
    for (QComboBox *popup : { method, m_popupColor.data(), m_popupSize.data() }) {
        for (int i = 0; i < popup->count(); ++i)
            popup->setItemText(i, text(popup->itemText(i)));
    }
    m_txtfldHTMLColorCode->setPlaceholderText(text(m_txtfldHTMLColorCode->placeholderText()));
    // Room for the whole placeholder, in the font the field has.
    m_txtfldHTMLColorCode->setMinimumWidth(
        m_txtfldHTMLColorCode->fontMetrics().horizontalAdvance(m_txtfldHTMLColorCode->placeholderText() + "MM"));
    title->setToolTip(text(QStringLiteral("TitleToolTip")));

    setTags(method, { 0, 1 });
    m_editor.bind(description, m_popupColor, m_popupSize, m_txtfldHTMLColorCode,
                  [this](QObject *watched, const QString &command) { return doCommandBySelector(watched, command); });
    // The start button is enabled only with the preview off and no sequence running.
    // showSequenceState() applies the same two conditions when the running state changes, so keep
    // the two places alike.
    m_editor.onPreview = [this](bool on) {
        if (m_buttonStartStreaming)
            m_buttonStartStreaming->setEnabled(!on && !isSequenceRunning());
    };
    m_popupColor->setItemText(0, text(QStringLiteral("ColorResting")));
    // Indexes count from 0, so the layout's colour popup needs at least nine items for this one to
    // exist.
    m_popupColor->setItemText(8, text(QStringLiteral("ColorCustom")));

    QObject::connect(title, &QLineEdit::textChanged, root, [this] { controlTextDidChange(); });
    QObject::connect(m_controls.factorNumberField(), &QLineEdit::textChanged, root, [this] { controlTextDidChange(); });
    QObject::connect(description, &QTextEdit::textChanged, root, [this] { textDidChange(); });
    // activated is sent for the user's choices, not for setCurrentIndex() or removeItem(). Adding
    // or deleting a set can therefore change the selection without overwriting the controls.
    QObject::connect(m_popupCurrentConfigurationName, &QComboBox::activated, root, [this] { selectConfiguration(); });
    QObject::connect(m_popupColor, &QComboBox::activated, root, [this] { colorChoosed(); });
    QObject::connect(m_popupSize, &QComboBox::activated, root, [this] { sizeChoosed(); });
    // Buttons are looked up by their object names, and one the layout lacks is passed over. The
    // inner lambda takes no argument, which drops the checked flag that clicked sends; root as the
    // context ends the connection when the view goes.
    const auto clicked = [root](const char *name, std::function<void()> action) {
        if (auto *button = root->findChild<QAbstractButton *>(QString::fromLatin1(name)))
            QObject::connect(button, &QAbstractButton::clicked, root, [action] { action(); });
    };
    clicked("buttonBold", [this] { boldButtonClicked(); });
    clicked("buttonOblique", [this] { obliqueButtonClicked(); });
    clicked("buttonStrikeLine", [this] { strikeLineButtonClicked(); });
    clicked("buttonUnderline", [this] { underlineButtonClicked(); });
    clicked("buttonNewline", [this] { newlineButtonClicked(); });
    clicked("buttonAddConfiguration", [this] { addConfiguration(); });
    clicked("buttonDeleteConfiguration", [this] { deleteConfiguration(); });
    clicked("buttonStartStreaming", [this] { startStreamingPressed(); });
    clicked("buttonCheck", [this] { checkButtonClicked(); });
    clicked("buttonCancelStart", [this] { cancelSequence(); });
    clicked("buttonRetryPage", [this] { retryEditStream(); });
    // The preview button needs its on or off state, so it uses toggled instead of clicked.
    if (auto *preview = root->findChild<QAbstractButton *>(QStringLiteral("buttonPreview")))
        QObject::connect(preview, &QAbstractButton::toggled, root, [this](bool on) { previewButtonClicked(on); });

    loadConfigurationSets();
    title->setFocus();
    // Tables read before the window was loaded show up here. m_popUpsFromPage stays unset, so the
    // first page with communities fills the popups again.
    fillPopUps();
    showPageState(QString(), false);
    // The window may be loaded while a sequence started by the timer is running; the cancel button
    // is then enabled from the beginning.
    showSequenceState(isSequenceRunning(), QString());
}

// Properties: the controls' (they load the window) ----------------------------------------

bool ReservationWindowController::streamingMethod()
{
    // The controls are bound when the window loads, so these getters and setters load it first,
    // even when it hasn't been shown.
    window();
    return m_controls.streamingMethod();
}

void ReservationWindowController::setStreamingMethod(bool value)
{
    window();
    m_controls.setStreamingMethod(value);
}

QString ReservationWindowController::streamingTitle()
{
    window();
    return m_controls.streamingTitle();
}

void ReservationWindowController::setStreamingTitle(const QString &value)
{
    window();
    m_controls.setStreamingTitle(value);
}

qint64 ReservationWindowController::streamingFactorNumber()
{
    window();
    return m_controls.streamingFactorNumber();
}

void ReservationWindowController::setStreamingFactorNumber(qint64 value)
{
    window();
    m_controls.setStreamingFactorNumber(value);
}

QString ReservationWindowController::streamingDescription()
{
    window();
    return m_controls.streamingDescription();
}

void ReservationWindowController::setStreamingDescription(const QString &value)
{
    window();
    m_controls.setStreamingDescription(value);
}

std::optional<QString> ReservationWindowController::streamingCommunity()
{
    window();
    return m_controls.streamingCommunity();
}

void ReservationWindowController::setStreamingCommunity(const QString &value)
{
    window();
    m_controls.setStreamingCommunity(value);
}

std::optional<QString> ReservationWindowController::streamingCategory()
{
    window();
    return m_controls.streamingCategory();
}

void ReservationWindowController::setStreamingCategory(const QString &value)
{
    window();
    m_controls.setStreamingCategory(value);
}

bool ReservationWindowController::enableTimeshift()
{
    window();
    return m_controls.enableTimeshift();
}

void ReservationWindowController::setEnableTimeshift(bool value)
{
    window();
    m_controls.setEnableTimeshift(value);
}

bool ReservationWindowController::communityOnly()
{
    window();
    return m_controls.communityOnly();
}

void ReservationWindowController::setCommunityOnly(bool value)
{
    window();
    m_controls.setCommunityOnly(value);
}

bool ReservationWindowController::useNicoAd()
{
    window();
    return m_controls.useNicoAd();
}

void ReservationWindowController::setUseNicoAd(bool value)
{
    window();
    m_controls.setUseNicoAd(value);
}

bool ReservationWindowController::useNicoMarket()
{
    window();
    return m_controls.useNicoMarket();
}

void ReservationWindowController::setUseNicoMarket(bool value)
{
    window();
    m_controls.setUseNicoMarket(value);
}

QString ReservationWindowController::tagValue(int tag)
{
    // Tags are numbered from 1 to kTagCount, as in the configuration keys.
    window();
    return m_controls.tagValue(tag);
}

void ReservationWindowController::setTagValue(int tag, const QString &value)
{
    window();
    m_controls.setTagValue(tag, value);
}

bool ReservationWindowController::tagLocked(int tag)
{
    window();
    return m_controls.tagLocked(tag);
}

void ReservationWindowController::setTagLocked(int tag, bool value)
{
    window();
    m_controls.setTagLocked(tag, value);
}

QVariantMap ReservationWindowController::currentConfigurationDict()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    window();
    return m_controls.currentConfigurationDict();
}

void ReservationWindowController::restoreConfiguration(const std::optional<QVariantMap> &configuration)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // No configuration means no change: the window isn't even loaded for it.
    if (!configuration)
        return;
    window();
    m_controls.restoreConfiguration(*configuration);
}

// Configuration sets ----------------------------------------------------------------------

void ReservationWindowController::loadConfigurationSets()
{
    m_configurationStes = m_setsFile->load();
    showSetsProblem(m_setsFile->problem());
    m_popupCurrentConfigurationName->clear();
    m_popupCurrentConfigurationName->addItems(m_configurationStes.keys());
}

void ReservationWindowController::saveConfigurationSets()
{
    m_setsFile->save(m_configurationStes);
    showSetsProblem(m_setsFile->problem());
}

void ReservationWindowController::showSetsProblem(const QString &problem)
{
    // Set even when the problem is empty, so that a successful load or save clears the message of
    // an earlier failure. Only a real problem goes on to the log and the host.
    if (m_labelConfigurationStatus)
        m_labelConfigurationStatus->setText(problem);
    if (problem.isEmpty())
        return;
    qCWarning(lcWindow).noquote() << problem;
    if (m_services.problems)
        m_services.problems->report(problem);
}

void ReservationWindowController::selectConfiguration()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (const auto name = selectedTitle(m_popupCurrentConfigurationName))
        selectConfigurationWithName(*name);
}

void ReservationWindowController::addConfiguration()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    window();
    if (!m_txtfldNewConfigurationName)
        return;
    const QString name = m_txtfldNewConfigurationName->text();
    // An existing name is overwritten and gets no second popup entry: adding "Evening" twice
    // leaves one "Evening" with the values of the second time.
    m_configurationStes.insert(name, currentConfigurationDict());
    if (m_popupCurrentConfigurationName->findText(name) < 0)
        m_popupCurrentConfigurationName->addItem(name);
    m_popupCurrentConfigurationName->setCurrentIndex(m_popupCurrentConfigurationName->findText(name));
    saveConfigurationSets();
}

void ReservationWindowController::deleteConfiguration()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    window();
    const auto name = selectedTitle(m_popupCurrentConfigurationName);
    if (!name)
        return;
    // The set leaves the map, the popup and the file, while the controls keep the values they
    // show.
    m_configurationStes.remove(*name);
    m_popupCurrentConfigurationName->removeItem(m_popupCurrentConfigurationName->currentIndex());
    saveConfigurationSets();
}

void ReservationWindowController::selectConfigurationWithName(const QString &name)
{
    // The work touches widgets, so it is moved to the main thread when the host offers a way
    // there. runBlocking() makes the caller wait, so the selection is done when this method
    // returns.
    const auto select = [this, name] {
        VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
        window();
        const auto found = m_configurationStes.constFind(name);
        // An unknown name leaves the controls as they are; only the counters are refreshed.
        if (found != m_configurationStes.cend())
            restoreConfiguration(found->toMap());
        refreshCounters();
    };
    if (m_services.mainThread)
        m_services.mainThread->runBlocking(select);
    else
        select();
}

// The edit-stream page --------------------------------------------------------------------

void ReservationWindowController::parseEditStream()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    const std::shared_ptr<CommentServerAgent> current = agent();
    // The page is read on the calling thread and the popups aren't touched. A failed reading
    // clears the stored page but keeps the tables of an earlier one.
    m_editstreamResult = current ? current->editstream() : std::nullopt;
    if (!m_editstreamResult)
        return;
    EditStreamTables tables = parseEditStreamPage(*m_editstreamResult);
    std::lock_guard lock(m_mutex);
    if (tables.communities)
        m_communityVsOptions = std::move(tables.communities);
    if (tables.categories)
        m_categoryVsOptions = std::move(tables.categories);
}

void ReservationWindowController::parseCommunity(const QString &selectContents)
{
    // The qualified name reaches the free function; a plain parseCommunity would find this member.
    // The result replaces the table in any case, whereas the page reading keeps the old table when
    // the page has none.
    OptionTable table = varnhold::parseCommunity(selectContents);
    std::lock_guard lock(m_mutex);
    m_communityVsOptions = std::move(table);
}

void ReservationWindowController::parseCategories(const QString &selectContents)
{
    OptionTable table = varnhold::parseCategories(selectContents);
    std::lock_guard lock(m_mutex);
    m_categoryVsOptions = std::move(table);
}

// Form bodies -----------------------------------------------------------------------------

OptionTables ReservationWindowController::optionTables() const
{
    // Both tables are copied under one lock, so a body isn't built from the communities of one
    // page and the categories of another.
    std::lock_guard lock(m_mutex);
    return { m_communityVsOptions, m_categoryVsOptions };
}

QString ReservationWindowController::makePostData(const QString &name, const std::optional<QString> &value)
{
    // Without the namespace this would call itself.
    return varnhold::makePostData(name, value);
}

QString ReservationWindowController::makePostBodyFormUrlEncoded(const QVariantMap &configuration, qint64 count)
{
    // The builder gets the defaults because building a body to submit may change the series keys.
    return urlEncodedConfigurationBody(configuration, count, optionTables(), m_services.defaults.get());
}

QString ReservationWindowController::makePostBodyForFormBoundary(const QVariantMap &configuration, qint64 count)
{
    // The temporary shared pointer from agent() lives until the end of the whole statement, so the
    // bare pointer stays valid during the call; it is null without an agent.
    return multipartConfigurationBody(configuration, count, optionTables(), m_services.defaults.get(), agent().get());
}

QString ReservationWindowController::buildBodyFromConfirmForm(const QString &form, bool request)
{
    // A true request means a URL-encoded body, for which no agent is passed; only the other form
    // gets one.
    return confirmationBody(form, request, request ? nullptr : agent().get());
}

QString ReservationWindowController::checkText()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // Built without touching the series keys: nothing is being submitted.
    return readBackBodies(currentConfigurationDict(), optionTables(), text(QStringLiteral("CheckUrlEncoded")),
                          text(QStringLiteral("CheckMultipart")));
}

// Start sequences -------------------------------------------------------------------------

void ReservationWindowController::startStreamingPressed()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // A headless replay has no window: it starts the current configuration its script set.
    const bool headless = !qobject_cast<QApplication *>(QCoreApplication::instance());
    std::optional<QVariantMap> saved;
    if (headless) {
        // This check comes before the claim, so that returning with nothing to start doesn't leave
        // a claim behind.
        saved = m_services.defaults ? m_services.defaults->dictionaryForKey(PrefKeyCurrentConfiguration) : std::nullopt;
        if (!saved) {
            sayOnStandardError(QStringLiteral("no window and no current configuration: nothing to start"));
            return;
        }
    }
    // A refused claim returns before the defaults are written, so pressing start during a running
    // sequence leaves the series keys unchanged.
    if (!claimSequence())
        return;
    const QVariantMap configuration = saved ? *saved : currentConfigurationDict();
    // A new series starts from the window; a title without the anchor ends any series, as
    // the body builders will on every attempt.
    if (m_services.defaults) {
        if (configuration.value(KeyStreamingTitle).toString().contains(kFactorAnchor)) {
            m_services.defaults->setObject(configuration, PrefKeyCurrentConfiguration);
            // The program started here is number 0. The timer adds one before its starts, so the
            // next program of the series is number 1.
            m_services.defaults->setInteger(0, PrefKeyStreamingFactorNumber);
        } else {
            // With the configuration gone, a timer still armed from an earlier series ends that
            // series at its next firing.
            m_services.defaults->removeObjectForKey(PrefKeyCurrentConfiguration);
            m_services.defaults->removeObjectForKey(PrefKeyStreamingFactorNumber);
        }
    }
    startClaimedSequence(configuration, 0);
}

bool ReservationWindowController::claimSequence()
{
    // A successful claim is to be followed by startClaimedSequence(), as the start button and the
    // reservation timer both do.
    return m_runner->claim();
}

void ReservationWindowController::cancelSequence()
{
    m_runner->cancel();
}

void ReservationWindowController::startClaimedSequence(const QVariantMap &configuration, qint64 count)
{
    m_runner->startClaimed(configuration, count);
}

void ReservationWindowController::startClassicStream(const QVariantMap &configuration, qint64 count)
{
    // This and startNewStream() go straight to the runner; no claim is made here.
    m_runner->startClassic(configuration, count);
}

void ReservationWindowController::startNewStream(const QVariantMap &configuration, qint64 count)
{
    m_runner->startNew(configuration, count);
}

void ReservationWindowController::sayOnStandardError(const QString &line)
{
    m_runner->sayOnStandardError(line);
}

void ReservationWindowController::onWindow(std::function<void()> fn)
{
    // The closure may run after the controller has gone, so it checks the token before
    // isViewLoaded(), which already needs the object. A status doesn't load the window: without
    // one it is dropped.
    const std::weak_ptr<int> alive = m_alive;
    auto guarded = [this, alive, fn = std::move(fn)] {
        if (alive.lock() && isViewLoaded())
            fn();
    };
    if (m_services.mainThread)
        m_services.mainThread->post(std::move(guarded));
    else
        guarded();
}

void ReservationWindowController::showSequenceState(bool running, const QString &status)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (m_buttonStartStreaming)
        m_buttonStartStreaming->setEnabled(!running && !m_editor.previewOn());
    if (m_buttonCancelStart)
        m_buttonCancelStart->setEnabled(running);
    // An empty status during a run keeps the text already shown, while an empty one with nothing
    // running clears it. A final message is shown in either case.
    if (m_labelStartStatus && (!status.isEmpty() || !running))
        m_labelStartStatus->setText(status);
}

// Window actions --------------------------------------------------------------------------

void ReservationWindowController::checkButtonClicked()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // The dialog is made once and then reused; its text is built anew on each click, so it follows
    // the present controls.
    if (!m_checkWindow) {
        m_checkWindow = new QDialog(window());
        m_checkWindow->setWindowTitle(text(QStringLiteral("CheckTitle")));
        auto *layout = new QVBoxLayout(m_checkWindow);
        auto *shown = new QPlainTextEdit(m_checkWindow);
        shown->setObjectName(QStringLiteral("txtviewCheck"));
        shown->setReadOnly(true);
        layout->addWidget(shown);
        m_checkWindow->resize(480, 360);
    }
    // The search goes by type alone, which works as long as the dialog holds a single plain text
    // field.
    m_checkWindow->findChild<QPlainTextEdit *>()->setPlainText(checkText());
    m_checkWindow->show();
    m_checkWindow->raise();
}

void ReservationWindowController::colorChoosed()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    m_editor.colorChoosed();
}

void ReservationWindowController::sizeChoosed()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    m_editor.sizeChoosed();
}

void ReservationWindowController::boldButtonClicked()
{
    m_editor.bold();
}

void ReservationWindowController::obliqueButtonClicked()
{
    m_editor.oblique();
}

void ReservationWindowController::strikeLineButtonClicked()
{
    m_editor.strikeLine();
}

void ReservationWindowController::underlineButtonClicked()
{
    m_editor.underline();
}

void ReservationWindowController::newlineButtonClicked()
{
    m_editor.newline();
}

bool ReservationWindowController::doCommandBySelector(QObject *view, const QString &command)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // The editor was given this method as its command handler in viewDidLoad(), so a command
    // passes from the editor to the controller and back.
    return m_editor.doCommandBySelector(view, command);
}

void ReservationWindowController::previewButtonClicked(bool on)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // The start button isn't handled here; the editor's onPreview callback set in viewDidLoad()
    // does that.
    m_editor.setPreview(on);
}

void ReservationWindowController::refreshCounters()
{
    // Both counters are worked out from the fields' present text, so calling this more often than
    // needed does no harm.
    controlTextDidChange();
    textDidChange();
}

void ReservationWindowController::controlTextDidChange()
{
    QLineEdit *title = m_controls.titleField();
    if (m_labelRemainTitleCharactor && title) {
        // A title of 30 characters leaves 70, and one of 104 shows -4. QString counts UTF-16
        // units, so many emoji take two. The factor number field triggers this method too, but
        // only the title is counted.
        const qsizetype remain = kTitleLimit - title->text().size();
        m_labelRemainTitleCharactor->setText(text(QStringLiteral("RemainCharacters")).arg(remain));
    }
}

void ReservationWindowController::textDidChange()
{
    QTextEdit *description = m_controls.descriptionView();
    if (m_labelRemainDescCharactor && description) {
        // Counted on the plain text of the view, where a line break takes one character: 250
        // characters leave 750.
        const qsizetype remain = kDescriptionLimit - description->toPlainText().size();
        m_labelRemainDescCharactor->setText(text(QStringLiteral("RemainCharacters")).arg(remain));
    }
}

} // namespace varnhold
