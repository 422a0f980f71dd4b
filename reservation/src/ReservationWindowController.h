#pragma once
// The reservation window: a program's settings (method, title with its "#no#" anchor,
// factor number, HTML description with formatting aids and a preview, community,
// category, six tags with locks, four options), the named configuration sets, the
// community and category choices read from the edit-stream page, and the form bodies
// built from a configuration or a confirmation form. The controller wires the window and
// keeps the configuration sets; its parts do the rest: the controls' properties
// (ConfigurationControls), the description's aids (DescriptionEditor), the start
// (SequenceRunner) and the bodies (ConfigurationBodies).
//
// The properties hold no value of their own: every read goes to its control, every write
// to the control, so they need the window loaded (they load it).
//
// Threads: the window, its actions and the properties on the main thread;
// selectConfigurationWithName() from any thread (it moves there). The body builders and the
// start sequences run on the thread that calls them; the start button and the reservation
// timer run their sequence on a thread of the controller's own (claimSequence()), so that
// neither the window nor the host's run loop waits for the service.

#include "ConfigurationBodies.h"
#include "ConfigurationControls.h"
#include "DescriptionEditor.h"
#include "EditStreamPage.h"
#include "FormBody.h"
#include "SequenceRunner.h"
#include "StartSequence.h"

#include <varnhold/PluginServices.h>
#include <varnhold/ui/ViewController.h>

#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;

namespace varnhold {

class CommentServerAgent;
class ConfigurationSetsFile;
class DispatchQueue;

class ReservationWindowController final : public ViewController {
public:
    ReservationWindowController(const QString &windowNibName, std::shared_ptr<Bundle> bundle,
                                const PluginServices &services);
    ~ReservationWindowController() override;

    // The window, loaded on first use.
    QWidget *window() { return view(); }
    // Shows the window (loading it first if needed) and reads the edit-stream page off the
    // main thread, so that a service slow to answer freezes nothing: a line in the window
    // says the page is being read, and why the lists are empty when they stay so (no
    // service, no answer, no lists in it), with a Retry button. The tables take the page
    // when it arrives; the pop-ups are filled from the first page that has the lists, and
    // later readings change only the tables. Headless (no widgets), the page is read at once.
    void showWindow();
    // Reads the edit-stream page again as a showing does (the Retry button).
    void retryEditStream();
    // True while a reading started by a showing or Retry has not come back (a showing
    // meanwhile starts none).
    bool isReadingEditStream() const { return m_pageReadings > 0; }

    std::shared_ptr<CommentServerAgent> agent() const;
    // Keeps a given agent weakly (none given leaves the old one) and makes `queue` if there
    // is none yet.
    void setAgent(const std::shared_ptr<CommentServerAgent> &agent);
    // The concurrent queue, labelled with the class name, that relays the hand-over.
    std::shared_ptr<DispatchQueue> queue() const;

    // Configuration properties, each reading or writing its control.
    bool streamingMethod();
    void setStreamingMethod(bool value);
    QString streamingTitle();
    void setStreamingTitle(const QString &value);
    qint64 streamingFactorNumber();
    void setStreamingFactorNumber(qint64 value);
    QString streamingDescription();
    void setStreamingDescription(const QString &value);
    std::optional<QString> streamingCommunity();
    void setStreamingCommunity(const QString &value);
    std::optional<QString> streamingCategory();
    void setStreamingCategory(const QString &value);
    QString tagValue(int tag);
    void setTagValue(int tag, const QString &value);
    bool tagLocked(int tag);
    void setTagLocked(int tag, bool value);
    bool enableTimeshift();
    void setEnableTimeshift(bool value);
    bool communityOnly();
    void setCommunityOnly(bool value);
    bool useNicoAd();
    void setUseNicoAd(bool value);
    bool useNicoMarket();
    void setUseNicoMarket(bool value);

    QVariantMap currentConfigurationDict();
    void restoreConfiguration(const std::optional<QVariantMap> &configuration);

    // Configuration sets.
    void selectConfiguration();
    void addConfiguration();
    void deleteConfiguration();
    void selectConfigurationWithName(const QString &name);
    const QVariantMap &configurationStes() const { return m_configurationStes; }
    QString configurationSetsPath() const;

    // The edit-stream page, read on the calling thread (it waits for the agent's fetch).
    void parseEditStream();
    void parseCommunity(const QString &selectContents);
    void parseCategories(const QString &selectContents);
    const std::optional<QString> &editstreamResult() const { return m_editstreamResult; }
    std::optional<OptionTable> communityVsOptions() const;
    std::optional<OptionTable> categoryVsOptions() const;

    // Form bodies. The configuration bodies keep or end the series in the user defaults
    // according to the title's "#no#".
    QString makePostBodyFormUrlEncoded(const QVariantMap &configuration, qint64 count);
    QString makePostBodyForFormBoundary(const QVariantMap &configuration, qint64 count);
    QString buildBodyFromConfirmForm(const QString &form, bool request);
    static QString makePostData(const QString &name, const std::optional<QString> &value);
    // Both bodies of the window's configuration as the service will read them, field by
    // field, without sending anything.
    QString checkText();

    // Start sequences. Each runs on the calling thread and returns when it has ended; the
    // hand-over to the new program (connect the viewer, open the streaming page) is then
    // scheduled on the main thread through `queue`. A sequence that ends without a program
    // says the step on standard error and in a desktop notification.
    // One sequence at a time: called while another runs, these start nothing and say so.
    void startClassicStream(const QVariantMap &configuration, qint64 count);
    void startNewStream(const QVariantMap &configuration, qint64 count);
    // The one slot for a sequence: true when none ran and the caller now holds it, to pass
    // on to startClaimedSequence().
    bool claimSequence();
    // Runs the sequence the configuration's method picks on the sequence thread, then gives
    // the slot back. Returns at once (on the manual clock: when the sequence has ended).
    void startClaimedSequence(const QVariantMap &configuration, qint64 count);
    bool isSequenceRunning() const { return m_runner->isRunning(); }
    // Ends a running sequence at its next step or within half a second of a wait.
    void cancelSequence();
    // One line on standard error (through the viewer's problem reporter when there is one).
    void sayOnStandardError(const QString &line);

    // Window actions.
    void startStreamingPressed();
    void colorChoosed();
    void sizeChoosed();
    void boldButtonClicked();
    void obliqueButtonClicked();
    void strikeLineButtonClicked();
    void underlineButtonClicked();
    void newlineButtonClicked();
    void previewButtonClicked(bool on);
    void checkButtonClicked();
    // True when it handled `command` ("insertNewline:" in the description: "<br />" and a
    // line feed in place of the selection).
    bool doCommandBySelector(QObject *view, const QString &command);
    void controlTextDidChange();
    void textDidChange();

protected:
    void viewDidLoad() override;

private:
    void loadConfigurationSets();
    void saveConfigurationSets();
    void showSetsProblem(const QString &problem);
    void refreshCounters();
    OptionTables optionTables() const;
    // Runs `fn` on the main thread while the controller and its window exist.
    void onWindow(std::function<void()> fn);
    void showSequenceState(bool running, const QString &status);
    // Starts a reading of the edit-stream page on a thread of its own (none while one is on
    // its way); its answer comes back to the main thread (takeEditStream()). In a look (a
    // screenshot: the services keep no files) it reads at once instead.
    void readEditStreamInBackground();
    // Keeps `page` and its tables; fills the pop-ups when they have not been filled from a
    // page yet. Says on the window what came of it.
    void takeEditStream(const std::optional<QString> &page);
    void fillPopUps();
    // The line under the pop-ups (an empty key: nothing to say) and whether Retry shows.
    void showPageState(const QString &key, bool retry);
    QString text(const QString &key) const;

    PluginServices m_services;
    // Guards the agent, the option tables and `queue`, which the sequence thread reads.
    mutable std::mutex m_mutex;
    std::weak_ptr<CommentServerAgent> m_agent;
    std::shared_ptr<DispatchQueue> m_queue;
    std::unique_ptr<ConfigurationSetsFile> m_setsFile;
    QVariantMap m_configurationStes;
    std::optional<QString> m_editstreamResult;
    std::optional<OptionTable> m_communityVsOptions;
    std::optional<OptionTable> m_categoryVsOptions;
    // Posted window updates hold it weakly: they do nothing once the controller is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    QPointer<QWidget> m_checkWindow;
    ConfigurationControls m_controls;
    DescriptionEditor m_editor;

    QPointer<QComboBox> m_popupCurrentConfigurationName;
    QPointer<QLineEdit> m_txtfldNewConfigurationName;
    QPointer<QLabel> m_labelRemainTitleCharactor;
    QPointer<QLabel> m_labelRemainDescCharactor;
    QPointer<QLineEdit> m_txtfldHTMLColorCode;
    QPointer<QAbstractButton> m_buttonStartStreaming;
    QPointer<QComboBox> m_popupColor;
    QPointer<QComboBox> m_popupSize;
    QPointer<QLabel> m_labelConfigurationStatus;
    QPointer<QLabel> m_labelStartStatus;
    QPointer<QAbstractButton> m_buttonCancelStart;
    QPointer<QLabel> m_labelPageStatus;
    QPointer<QAbstractButton> m_buttonRetryPage;
    int m_pageReadings = 0; // main thread
    std::thread m_pageReader;
    bool m_popUpsFromPage = false; // main thread
    // Last: destroyed first, it finishes a running sequence (cancelled) before the rest goes.
    std::unique_ptr<SequenceRunner> m_runner;
};

} // namespace varnhold
