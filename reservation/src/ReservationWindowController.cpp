#include "ReservationWindowController.h"

#include "ConfigurationSetsFile.h"
#include "ReservationSettings.h"

#include <varnhold/HostInterface.h>
#include <varnhold/MultipartBoundary.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/notify/NotificationPoster.h>
#include <varnhold/time/DispatchQueue.h>
#include <varnhold/time/Executors.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

Q_LOGGING_CATEGORY(lcWindow, "varnhold.reservation", QtWarningMsg)

namespace varnhold {
namespace {

const QString kStringsTable = QStringLiteral("Reservation");
const QString kSetsFileName = QStringLiteral("ConfigurationSet.plist");
const QString kInsertNewline = QStringLiteral("insertNewline:");
constexpr int kTitleLimit = 100;
constexpr int kDescriptionLimit = 1000;
constexpr int kRestingTag = 10;
constexpr int kCustomColorTag = 11;
constexpr int kBoundaryLength = 10;
const QString kClassName = QStringLiteral("ReservationWindowController");

// The description's document: the preview shows the HTML as it stands and never fetches
// what it names (images, style sheets), neither from the network nor from local files.
class NoFetchDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// Return in the description becomes the text view's "insertNewline:" command.
class ReturnKeyFilter final : public QObject {
public:
    ReturnKeyFilter(QObject *parent, std::function<bool(QObject *, const QString &)> command)
        : QObject(parent)
        , m_command(std::move(command))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return m_command(watched, kInsertNewline);
        }
        return false;
    }

private:
    std::function<bool(QObject *, const QString &)> m_command;
};

QFont previewFont()
{
    QFont font(QStringLiteral("Hiragino Maru Gothic Pro"), 12);
    font.setFamilies({ QStringLiteral("Hiragino Maru Gothic Pro"), QStringLiteral("Noto Sans CJK JP") });
    return font;
}

// Font and colour over the whole text, outside the undo history.
void applyTextAttributes(QTextEdit *view, const std::optional<QFont> &font)
{
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(Qt::black);
    if (font)
        format.setFont(*font);
    cursor.mergeCharFormat(format);
    view->setTextColor(Qt::black);
}

void setTags(QComboBox *popup, const QList<int> &tags)
{
    for (int i = 0; i < popup->count() && i < tags.size(); ++i)
        popup->setItemData(i, tags[i]);
}

int selectedTag(QComboBox *popup)
{
    return popup->currentIndex() < 0 ? -1 : popup->currentData().toInt();
}

void selectTag(QComboBox *popup, int tag)
{
    popup->setCurrentIndex(popup->findData(tag));
}

std::optional<QString> selectedTitle(QComboBox *popup)
{
    if (!popup || popup->currentIndex() < 0)
        return std::nullopt;
    return popup->currentText();
}

void fillPopUp(QComboBox *popup, const std::optional<OptionTable> &table)
{
    popup->clear();
    if (table)
        popup->addItems(table->keys());
}

QString decodedFields(const QList<FormField> &fields)
{
    QStringList lines;
    for (const FormField &field : fields)
        lines.append(field.name + QStringLiteral(" = ") + field.value.value_or(QString()));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

ReservationWindowController::ReservationWindowController(const QString &windowNibName, std::shared_ptr<Bundle> bundle,
                                                         const PluginServices &services)
    : ViewController(windowNibName, std::move(bundle), services.defaults)
    , m_services(services)
    , m_setsFile(std::make_unique<ConfigurationSetsFile>(configurationSetsPath()))
    , m_sequenceExecutor(services.clock ? services.clock->makeSerialExecutor(kClassName + QStringLiteral(" sequence"))
                                        : makeInlineExecutor(kClassName))
{
}

ReservationWindowController::~ReservationWindowController()
{
    m_cancelRequested = true;
    m_sequenceExecutor.reset();
    m_alive.reset();
    delete m_checkWindow.data();
}

QString ReservationWindowController::configurationSetsPath() const
{
    return paths::join(paths::applicationSupportFolder(), kSetsFileName);
}

QString ReservationWindowController::text(const QString &key) const
{
    return nibBundle() ? localizedText(*nibBundle(), key, kStringsTable) : key;
}

std::shared_ptr<CommentServerAgent> ReservationWindowController::agent() const
{
    std::lock_guard lock(m_mutex);
    return m_agent.lock();
}

void ReservationWindowController::setAgent(const std::shared_ptr<CommentServerAgent> &agent)
{
    std::lock_guard lock(m_mutex);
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
    parseEditStream();
    // A headless replay has no widgets: the page is read as in the viewer, nothing shown.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QWidget *shown = window();
    shown->show();
    shown->raise();
}

void ReservationWindowController::viewDidLoad()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    m_popupCurrentConfigurationName = outlet<QComboBox>("popupCurrentConfigurationName");
    m_txtfldNewConfigurationName = outlet<QLineEdit>("txtfldNewConfigurationName");
    m_poppupStremaingMethod = outlet<QComboBox>("poppupStremaingMethod");
    m_txtfldProgramTitle = outlet<QLineEdit>("txtfldProgramTitle");
    m_txtfldFactorNumber = outlet<QLineEdit>("txtfldFactorNumber");
    m_txtviewProgramDescription = outlet<QTextEdit>("txtviewProgramDescription");
    m_popupStreamingCommunity = outlet<QComboBox>("popupStreamingCommunity");
    m_popupStremingCategory = outlet<QComboBox>("popupStremingCategory");
    m_chkboxEnableTimeshift = outlet<QCheckBox>("chkboxEnableTimeshift");
    m_chkboxFollowersOnly = outlet<QCheckBox>("chkboxFollowersOnly");
    m_chkboxUseNicoAd = outlet<QCheckBox>("chkboxUseNicoAd");
    m_chkboxUseMarket = outlet<QCheckBox>("chkboxUseMarket");
    m_labelRemainTitleCharactor = outlet<QLabel>("labelRemainTitleCharactor");
    m_labelRemainDescCharactor = outlet<QLabel>("labelRemainDescCharactor");
    m_txtfldHTMLColorCode = outlet<QLineEdit>("txtfldHTMLColorCode");
    m_buttonStartStreaming = outlet<QAbstractButton>("buttonStartStreaming");
    m_popupColor = outlet<QComboBox>("popupColor");
    m_popupSize = outlet<QComboBox>("popupSize");
    m_labelConfigurationStatus = outlet<QLabel>("labelConfigurationStatus");
    m_labelStartStatus = outlet<QLabel>("labelStartStatus");
    m_buttonCancelStart = outlet<QAbstractButton>("buttonCancelStart");
    if (m_services.clock) {
        std::lock_guard lock(m_mutex);
        m_queue = DispatchQueue::createConcurrent(m_services.clock, kClassName);
    }
    QWidget *root = view();
    if (!layoutLoaded() || !m_txtviewProgramDescription || !m_poppupStremaingMethod || !m_popupColor || !m_popupSize
        || !m_popupCurrentConfigurationName || !m_popupStreamingCommunity || !m_popupStremingCategory) {
        qCWarning(lcWindow) << "the window layout ReservationWindow is missing or incomplete";
        return;
    }

    // The layout's texts are the strings table's keys; colour and size titles are the
    // values they send and stay as they are.
    root->setWindowTitle(text(root->windowTitle()));
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            label->setText(text(label->text()));
    }
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        button->setText(text(button->text()));
    for (QGroupBox *box : root->findChildren<QGroupBox *>())
        box->setTitle(text(box->title()));
    for (QComboBox *popup : { m_poppupStremaingMethod.data(), m_popupColor.data(), m_popupSize.data() }) {
        for (int i = 0; i < popup->count(); ++i)
            popup->setItemText(i, text(popup->itemText(i)));
    }
    m_txtfldHTMLColorCode->setPlaceholderText(text(m_txtfldHTMLColorCode->placeholderText()));
    // Room for the whole placeholder, in the font the field has.
    m_txtfldHTMLColorCode->setMinimumWidth(
        m_txtfldHTMLColorCode->fontMetrics().horizontalAdvance(m_txtfldHTMLColorCode->placeholderText() + "MM"));
    m_txtfldProgramTitle->setToolTip(text(QStringLiteral("TitleToolTip")));

    setTags(m_poppupStremaingMethod, { 0, 1 });
    setTags(m_popupColor, { kRestingTag, 101, 102, 103, 104, 105, 106, 107, kCustomColorTag });
    setTags(m_popupSize, { kRestingTag, 101, 102, 103, 104 });
    m_popupColor->setItemText(0, text(QStringLiteral("ColorResting")));
    m_popupColor->setItemText(8, text(QStringLiteral("ColorCustom")));

    m_txtviewProgramDescription->setDocument(new NoFetchDocument(m_txtviewProgramDescription));
    m_txtviewProgramDescription->setAcceptRichText(false);
    m_returnFilter = new ReturnKeyFilter(m_txtviewProgramDescription, [this](QObject *watched, const QString &command) {
        return doCommandBySelector(watched, command);
    });
    m_txtviewProgramDescription->installEventFilter(m_returnFilter);

    QObject::connect(m_txtfldProgramTitle, &QLineEdit::textChanged, root, [this] { controlTextDidChange(); });
    QObject::connect(m_txtfldFactorNumber, &QLineEdit::textChanged, root, [this] { controlTextDidChange(); });
    QObject::connect(m_txtviewProgramDescription, &QTextEdit::textChanged, root, [this] { textDidChange(); });
    QObject::connect(m_popupCurrentConfigurationName, &QComboBox::activated, root, [this] { selectConfiguration(); });
    QObject::connect(m_popupColor, &QComboBox::activated, root, [this] { colorChoosed(); });
    QObject::connect(m_popupSize, &QComboBox::activated, root, [this] { sizeChoosed(); });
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
    if (auto *preview = root->findChild<QAbstractButton *>(QStringLiteral("buttonPreview")))
        QObject::connect(preview, &QAbstractButton::toggled, root, [this](bool on) { previewButtonClicked(on); });

    loadConfigurationSets();
    m_txtfldProgramTitle->setFocus();
    fillPopUp(m_popupStreamingCommunity, communityVsOptions());
    fillPopUp(m_popupStremingCategory, categoryVsOptions());
    showSequenceState(isSequenceRunning(), QString());
}

// Properties ------------------------------------------------------------------------------

bool ReservationWindowController::streamingMethod()
{
    window();
    return m_poppupStremaingMethod && selectedTag(m_poppupStremaingMethod) == 1;
}

void ReservationWindowController::setStreamingMethod(bool value)
{
    window();
    if (m_poppupStremaingMethod)
        selectTag(m_poppupStremaingMethod, value ? 1 : 0);
}

QString ReservationWindowController::streamingTitle()
{
    window();
    return m_txtfldProgramTitle ? m_txtfldProgramTitle->text() : QString();
}

void ReservationWindowController::setStreamingTitle(const QString &value)
{
    window();
    if (m_txtfldProgramTitle)
        m_txtfldProgramTitle->setText(value);
}

qint64 ReservationWindowController::streamingFactorNumber()
{
    window();
    return m_txtfldFactorNumber ? parseFactorNumber(m_txtfldFactorNumber->text()) : 0;
}

void ReservationWindowController::setStreamingFactorNumber(qint64 value)
{
    window();
    if (m_txtfldFactorNumber)
        m_txtfldFactorNumber->setText(QString::number(value));
}

QString ReservationWindowController::streamingDescription()
{
    window();
    return m_txtviewProgramDescription ? m_txtviewProgramDescription->toPlainText() : QString();
}

void ReservationWindowController::setStreamingDescription(const QString &value)
{
    window();
    if (!m_txtviewProgramDescription)
        return;
    m_txtviewProgramDescription->setPlainText(value);
    applyTextAttributes(m_txtviewProgramDescription, std::nullopt);
}

std::optional<QString> ReservationWindowController::streamingCommunity()
{
    window();
    return selectedTitle(m_popupStreamingCommunity);
}

void ReservationWindowController::setStreamingCommunity(const QString &value)
{
    window();
    if (m_popupStreamingCommunity)
        m_popupStreamingCommunity->setCurrentIndex(m_popupStreamingCommunity->findText(value));
}

std::optional<QString> ReservationWindowController::streamingCategory()
{
    window();
    return selectedTitle(m_popupStremingCategory);
}

void ReservationWindowController::setStreamingCategory(const QString &value)
{
    window();
    if (m_popupStremingCategory)
        m_popupStremingCategory->setCurrentIndex(m_popupStremingCategory->findText(value));
}

QLineEdit *ReservationWindowController::tagField(int tag)
{
    return window()->findChild<QLineEdit *>(QStringLiteral("txtfldTag%1").arg(tag, 2, 10, QLatin1Char('0')));
}

QCheckBox *ReservationWindowController::tagCheckBox(int tag)
{
    return window()->findChild<QCheckBox *>(QStringLiteral("chkboxTag%1").arg(tag, 2, 10, QLatin1Char('0')));
}

QString ReservationWindowController::tagValue(int tag)
{
    QLineEdit *field = tagField(tag);
    return field ? field->text() : QString();
}

void ReservationWindowController::setTagValue(int tag, const QString &value)
{
    if (QLineEdit *field = tagField(tag))
        field->setText(value);
}

namespace {

// A mixed state counts as off.
bool isOn(QCheckBox *box)
{
    return box && box->checkState() == Qt::Checked;
}

void setOn(QCheckBox *box, bool value)
{
    if (box)
        box->setCheckState(value ? Qt::Checked : Qt::Unchecked);
}

} // namespace

bool ReservationWindowController::tagLocked(int tag)
{
    return isOn(tagCheckBox(tag));
}

void ReservationWindowController::setTagLocked(int tag, bool value)
{
    setOn(tagCheckBox(tag), value);
}

bool ReservationWindowController::enableTimeshift()
{
    window();
    return isOn(m_chkboxEnableTimeshift);
}

void ReservationWindowController::setEnableTimeshift(bool value)
{
    window();
    setOn(m_chkboxEnableTimeshift, value);
}

bool ReservationWindowController::communityOnly()
{
    window();
    return isOn(m_chkboxFollowersOnly);
}

void ReservationWindowController::setCommunityOnly(bool value)
{
    window();
    setOn(m_chkboxFollowersOnly, value);
}

bool ReservationWindowController::useNicoAd()
{
    window();
    return isOn(m_chkboxUseNicoAd);
}

void ReservationWindowController::setUseNicoAd(bool value)
{
    window();
    setOn(m_chkboxUseNicoAd, value);
}

bool ReservationWindowController::useNicoMarket()
{
    window();
    return isOn(m_chkboxUseMarket);
}

void ReservationWindowController::setUseNicoMarket(bool value)
{
    window();
    setOn(m_chkboxUseMarket, value);
}

QVariantMap ReservationWindowController::currentConfigurationDict()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    QVariantMap configuration;
    configuration.insert(KeyStreamingMethod, streamingMethod());
    configuration.insert(KeyStreamingTitle, streamingTitle());
    configuration.insert(KeyStreamingFactorNumber, qlonglong(streamingFactorNumber()));
    configuration.insert(KeyStreamingDescription, streamingDescription());
    if (const auto community = streamingCommunity())
        configuration.insert(KeyStreamingCommunity, *community);
    if (const auto category = streamingCategory())
        configuration.insert(KeyStreamingCategory, *category);
    for (int tag = 1; tag <= kTagCount; ++tag) {
        configuration.insert(tagValueKey(tag), tagValue(tag));
        configuration.insert(tagLockedKey(tag), tagLocked(tag));
    }
    configuration.insert(KeyEnableTimeshift, enableTimeshift());
    configuration.insert(KeyCommunityOnly, communityOnly());
    configuration.insert(KeyUseNicoAd, useNicoAd());
    configuration.insert(KeyUseNicoMarket, useNicoMarket());
    return configuration;
}

void ReservationWindowController::restoreConfiguration(const std::optional<QVariantMap> &configuration)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!configuration)
        return;
    // In the order the dictionary is built.
    for (const QString &key : configurationKeys()) {
        const auto found = configuration->constFind(key);
        if (found == configuration->cend())
            continue;
        const QVariant &value = *found;
        if (key == KeyStreamingMethod)
            setStreamingMethod(value.toBool());
        else if (key == KeyStreamingTitle)
            setStreamingTitle(value.toString());
        else if (key == KeyStreamingFactorNumber)
            setStreamingFactorNumber(value.toLongLong());
        else if (key == KeyStreamingDescription)
            setStreamingDescription(value.toString());
        else if (key == KeyStreamingCommunity)
            setStreamingCommunity(value.toString());
        else if (key == KeyStreamingCategory)
            setStreamingCategory(value.toString());
        else if (key == KeyEnableTimeshift)
            setEnableTimeshift(value.toBool());
        else if (key == KeyCommunityOnly)
            setCommunityOnly(value.toBool());
        else if (key == KeyUseNicoAd)
            setUseNicoAd(value.toBool());
        else if (key == KeyUseNicoMarket)
            setUseNicoMarket(value.toBool());
        else {
            for (int tag = 1; tag <= kTagCount; ++tag) {
                if (key == tagValueKey(tag))
                    setTagValue(tag, value.toString());
                else if (key == tagLockedKey(tag))
                    setTagLocked(tag, value.toBool());
            }
        }
    }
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
    m_configurationStes.remove(*name);
    m_popupCurrentConfigurationName->removeItem(m_popupCurrentConfigurationName->currentIndex());
    saveConfigurationSets();
}

void ReservationWindowController::selectConfigurationWithName(const QString &name)
{
    const auto select = [this, name] {
        VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
        window();
        const auto found = m_configurationStes.constFind(name);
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

QString ReservationWindowController::makePostData(const QString &name, const std::optional<QString> &value)
{
    return varnhold::makePostData(name, value);
}

namespace {

QString multipartBody(CommentServerAgent &agent, const QList<FormField> &fields)
{
    QString body;
    for (const FormField &field : fields)
        body += agent.makeFormData(field.name, field.value);
    return body + agent.boundary() + agent.boundaryCloser();
}

} // namespace

// The title numbered for `count`, keeping or ending the series as the anchor says.
QString ReservationWindowController::fieldsFor(const QVariantMap &configuration, qint64 count, bool series)
{
    const QString title = configuration.value(KeyStreamingTitle).toString();
    const std::optional<QString> numbered
        = numberedTitle(title, count, configuration.value(KeyStreamingFactorNumber).toLongLong());
    if (series && m_services.defaults) {
        if (numbered) {
            m_services.defaults->setObject(configuration, PrefKeyCurrentConfiguration);
        } else {
            m_services.defaults->removeObjectForKey(PrefKeyCurrentConfiguration);
            m_services.defaults->removeObjectForKey(PrefKeyStreamingFactorNumber);
        }
    }
    return numbered.value_or(title);
}

QString ReservationWindowController::makePostBodyFormUrlEncoded(const QVariantMap &configuration, qint64 count)
{
    const QString title = fieldsFor(configuration, count, true);
    return urlEncodedBody(configurationFields(configuration, title, communityVsOptions(), categoryVsOptions()));
}

QString ReservationWindowController::makePostBodyForFormBoundary(const QVariantMap &configuration, qint64 count)
{
    const QString title = fieldsFor(configuration, count, true);
    const std::shared_ptr<CommentServerAgent> current = agent();
    if (!current)
        return QString();
    current->resetBoundaryWithLength(kBoundaryLength);
    return multipartBody(*current,
                         configurationFields(configuration, title, communityVsOptions(), categoryVsOptions()));
}

QString ReservationWindowController::buildBodyFromConfirmForm(const QString &form, bool request)
{
    const QList<FormField> fields = confirmationFormFields(form);
    if (request)
        return urlEncodedBody(fields);
    const std::shared_ptr<CommentServerAgent> current = agent();
    if (!current)
        return QString();
    current->resetBoundaryWithLength(kBoundaryLength);
    return multipartBody(*current, fields);
}

QString ReservationWindowController::checkText()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    const QVariantMap configuration = currentConfigurationDict();
    // Built without touching the series keys: nothing is being submitted. The multipart body
    // has a boundary of its own, so that a running sequence keeps the agent's.
    const QString title = fieldsFor(configuration, 0, false);
    const QList<FormField> fields
        = configurationFields(configuration, title, communityVsOptions(), categoryVsOptions());
    MultipartBoundary boundary;
    boundary.reset(kBoundaryLength);
    QString multipart;
    for (const FormField &field : fields)
        multipart += boundary.part(field.name, field.value);
    multipart += boundary.boundary() + MultipartBoundary::closer();
    // Each body read back on its own, as the service reads it.
    return text(QStringLiteral("CheckUrlEncoded")) + QLatin1Char('\n')
        + decodedFields(urlEncodedFields(urlEncodedBody(fields))) + QStringLiteral("\n\n")
        + text(QStringLiteral("CheckMultipart")) + QLatin1Char('\n')
        + decodedFields(multipartFields(multipart, boundary.name()));
}

// Window actions --------------------------------------------------------------------------

void ReservationWindowController::startStreamingPressed()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // A headless replay has no window: it starts the current configuration its script set.
    const bool headless = !qobject_cast<QApplication *>(QCoreApplication::instance());
    std::optional<QVariantMap> saved;
    if (headless) {
        saved = m_services.defaults ? m_services.defaults->dictionaryForKey(PrefKeyCurrentConfiguration) : std::nullopt;
        if (!saved) {
            sayOnStandardError(QStringLiteral("no window and no current configuration: nothing to start"));
            return;
        }
    }
    if (!claimSequence())
        return;
    const QVariantMap configuration = saved ? *saved : currentConfigurationDict();
    // A new series starts from the window; a title without the anchor ends any series, as
    // the body builders will on every attempt.
    if (m_services.defaults) {
        if (configuration.value(KeyStreamingTitle).toString().contains(kFactorAnchor)) {
            m_services.defaults->setObject(configuration, PrefKeyCurrentConfiguration);
            m_services.defaults->setInteger(0, PrefKeyStreamingFactorNumber);
        } else {
            m_services.defaults->removeObjectForKey(PrefKeyCurrentConfiguration);
            m_services.defaults->removeObjectForKey(PrefKeyStreamingFactorNumber);
        }
    }
    startClaimedSequence(configuration, 0);
}

// Start sequences -------------------------------------------------------------------------

bool ReservationWindowController::claimSequence()
{
    bool expected = false;
    if (!m_sequenceRunning.compare_exchange_strong(expected, true))
        return false;
    m_cancelRequested = false;
    onWindow([this] { showSequenceState(true, QString()); });
    return true;
}

void ReservationWindowController::cancelSequence()
{
    if (isSequenceRunning())
        m_cancelRequested = true;
}

void ReservationWindowController::startClaimedSequence(const QVariantMap &configuration, qint64 count)
{
    const bool newStart = configuration.value(KeyStreamingMethod).toBool();
    m_sequenceExecutor->post(
        [this, newStart, configuration, count] { runClaimedSequence(newStart, configuration, count); });
}

void ReservationWindowController::startClassicStream(const QVariantMap &configuration, qint64 count)
{
    if (!claimSequence()) {
        sayOnStandardError(QStringLiteral("a program is being started already; this start is skipped"));
        return;
    }
    runClaimedSequence(false, configuration, count);
}

void ReservationWindowController::startNewStream(const QVariantMap &configuration, qint64 count)
{
    if (!claimSequence()) {
        sayOnStandardError(QStringLiteral("a program is being started already; this start is skipped"));
        return;
    }
    runClaimedSequence(true, configuration, count);
}

void ReservationWindowController::runClaimedSequence(bool newStart, const QVariantMap &configuration, qint64 count)
{
    const QString domain
        = m_services.defaults ? m_services.defaults->stringForKey(PrefKeyServiceDomain).value_or(QString()) : QString();
    StartSequence::Bodies bodies {
        [this](const QVariantMap &c, qint64 n) { return makePostBodyFormUrlEncoded(c, n); },
        [this](const QVariantMap &c, qint64 n) { return makePostBodyForFormBoundary(c, n); },
        [this](const QString &form, bool urlencoded) { return buildBodyFromConfirmForm(form, urlencoded); },
    };
    StartSequence sequence(agent(), m_services.clock, domain, std::move(bodies));
    sequence.isCancelled = [this] { return m_cancelRequested.load(); };
    sequence.onProgress = [this](const SequenceProgress &progress) {
        const QString status = progress.step == SequenceProgress::PostingForm
            ? text(QStringLiteral("ProgressPostingForm"))
                  .replace(QLatin1String("%1"), QString::number(progress.attempt))
                  .replace(QLatin1String("%2"), QString::number(progress.attempts))
            : text(QStringLiteral("ProgressWaitingForWatchPage"));
        onWindow([this, status] { showSequenceState(true, status); });
    };
    const SequenceOutcome outcome
        = newStart ? sequence.runNew(configuration, count) : sequence.runClassic(configuration, count);
    finishSequence(outcome, count);
}

void ReservationWindowController::finishSequence(const SequenceOutcome &outcome, qint64 count)
{
    QString status;
    switch (outcome.kind) {
    case SequenceOutcome::HandedOver:
        handOver(outcome.program, outcome.url);
        status = text(QStringLiteral("StartedProgram")).replace(QLatin1String("%@"), outcome.program);
        break;
    case SequenceOutcome::Failed:
        sayFailure(outcome.failure, count);
        status = text(failureKey(outcome.failure));
        break;
    case SequenceOutcome::Cancelled:
        status = text(QStringLiteral("StartCancelled"));
        break;
    }
    m_sequenceRunning = false;
    onWindow([this, status] { showSequenceState(isSequenceRunning(), status); });
}

void ReservationWindowController::handOver(const QString &program, const QString &url)
{
    const std::shared_ptr<DispatchQueue> relay = queue();
    const std::shared_ptr<MainThread> mainThread = m_services.mainThread;
    const std::shared_ptr<Application> application = m_services.application;
    const std::shared_ptr<Workspace> workspace = m_services.workspace;
    const auto connect = [application, workspace, program, url] {
        if (application)
            application->connectToProgram(program);
        if (workspace)
            workspace->openURL(url);
    };
    const auto toMain = [mainThread, connect] {
        if (mainThread)
            mainThread->post(connect);
        else
            connect();
    };
    if (relay)
        relay->async(toMain);
    else
        toMain();
}

// The step on standard error (through the viewer's problem reporter when there is one) and
// in a desktop notification: viewers may have read the announcement of a program that
// never starts.
void ReservationWindowController::sayFailure(SequenceFailure failure, qint64 count)
{
    sayOnStandardError((count == 0 ? QStringLiteral("the program could not be started: ")
                                   : QStringLiteral("the next program could not be started: "))
                       + failureLine(failure));
    if (m_services.notifications) {
        const QString title
            = text(count == 0 ? QStringLiteral("ProgramNotStarted") : QStringLiteral("NextProgramNotStarted"));
        m_services.notifications->notifyWithTitle(title, text(failureKey(failure)), QStringLiteral("Start failed"),
                                                  std::nullopt, 1, false, {});
    }
}

void ReservationWindowController::sayOnStandardError(const QString &line)
{
    if (m_services.problems)
        m_services.problems->report(line);
    else
        std::fprintf(stderr, "Reservation: %s\n", qPrintable(line));
}

void ReservationWindowController::onWindow(std::function<void()> fn)
{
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
        m_buttonStartStreaming->setEnabled(!running && !m_previewOn);
    if (m_buttonCancelStart)
        m_buttonCancelStart->setEnabled(running);
    if (m_labelStartStatus && (!status.isEmpty() || !running))
        m_labelStartStatus->setText(status);
}

void ReservationWindowController::checkButtonClicked()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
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
    m_checkWindow->findChild<QPlainTextEdit *>()->setPlainText(checkText());
    m_checkWindow->show();
    m_checkWindow->raise();
}

void ReservationWindowController::wrapSelection(const QString &before, const QString &after, bool keepSelected)
{
    if (!m_txtviewProgramDescription || m_txtviewProgramDescription->isReadOnly())
        return;
    QTextCursor cursor = m_txtviewProgramDescription->textCursor();
    const QString selected = keepSelected ? m_txtviewProgramDescription->toPlainText().mid(
                                 cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart())
                                          : QString();
    // One edit block: undone in one step like typing.
    cursor.beginEditBlock();
    cursor.insertText(before + selected + after);
    cursor.endEditBlock();
    m_txtviewProgramDescription->setTextCursor(cursor);
}

void ReservationWindowController::colorChoosed()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!m_popupColor)
        return;
    const int tag = selectedTag(m_popupColor);
    std::optional<QString> value;
    if (tag >= 101 && tag <= 107)
        value = m_popupColor->currentText().toLower();
    else if (tag == kCustomColorTag && m_txtfldHTMLColorCode)
        value = m_txtfldHTMLColorCode->text();
    selectTag(m_popupColor, kRestingTag);
    if (value)
        wrapSelection(QStringLiteral("<font color=\"") + *value + QStringLiteral("\">"), QStringLiteral("</font>"));
}

void ReservationWindowController::sizeChoosed()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!m_popupSize)
        return;
    const int tag = selectedTag(m_popupSize);
    std::optional<QString> value;
    if (tag >= 101 && tag <= 104)
        value = m_popupSize->currentText().toLower();
    selectTag(m_popupSize, kRestingTag);
    if (value)
        wrapSelection(QStringLiteral("<font size=\"") + *value + QStringLiteral("\">"), QStringLiteral("</font>"));
}

void ReservationWindowController::boldButtonClicked()
{
    wrapSelection(QStringLiteral("<b>"), QStringLiteral("</b>"));
}

void ReservationWindowController::obliqueButtonClicked()
{
    wrapSelection(QStringLiteral("<i>"), QStringLiteral("</i>"));
}

void ReservationWindowController::strikeLineButtonClicked()
{
    wrapSelection(QStringLiteral("<s>"), QStringLiteral("</s>"));
}

void ReservationWindowController::underlineButtonClicked()
{
    wrapSelection(QStringLiteral("<u>"), QStringLiteral("</u>"));
}

void ReservationWindowController::newlineButtonClicked()
{
    wrapSelection(QStringLiteral("<br />"), QString(), false);
}

bool ReservationWindowController::doCommandBySelector(QObject *view, const QString &command)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (view != m_txtviewProgramDescription.data() || command != kInsertNewline)
        return false;
    wrapSelection(QStringLiteral("<br />\n"), QString(), false);
    return true;
}

void ReservationWindowController::previewButtonClicked(bool on)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    QTextEdit *description = m_txtviewProgramDescription;
    if (!description)
        return;
    m_previewOn = on;
    if (on) {
        if (m_buttonStartStreaming)
            m_buttonStartStreaming->setEnabled(false);
        m_savedDescription = description->toPlainText();
        description->setHtml(m_savedDescription);
        applyTextAttributes(description, previewFont());
        description->setReadOnly(true);
    } else {
        if (m_buttonStartStreaming)
            m_buttonStartStreaming->setEnabled(!isSequenceRunning());
        description->setPlainText(m_savedDescription);
        applyTextAttributes(description, previewFont());
        description->setReadOnly(false);
    }
}

void ReservationWindowController::refreshCounters()
{
    controlTextDidChange();
    textDidChange();
}

void ReservationWindowController::controlTextDidChange()
{
    if (m_labelRemainTitleCharactor && m_txtfldProgramTitle) {
        const qsizetype remain = kTitleLimit - m_txtfldProgramTitle->text().size();
        m_labelRemainTitleCharactor->setText(
            text(QStringLiteral("RemainCharacters")).replace(QLatin1String("%ld"), QString::number(remain)));
    }
}

void ReservationWindowController::textDidChange()
{
    if (m_labelRemainDescCharactor && m_txtviewProgramDescription) {
        const qsizetype remain = kDescriptionLimit - m_txtviewProgramDescription->toPlainText().size();
        m_labelRemainDescCharactor->setText(
            text(QStringLiteral("RemainCharacters")).replace(QLatin1String("%ld"), QString::number(remain)));
    }
}

} // namespace varnhold
