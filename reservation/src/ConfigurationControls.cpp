/*
 * Carries a configuration between a dictionary and the controls of a window. bind() looks most
 * controls up once by object name, and the getters and setters then work on the widgets directly;
 * tag controls are looked up by a numbered name at each access. currentConfigurationDict()
 * collects what the getters return, and restoreConfiguration() passes the entries of such a
 * dictionary to the matching setters. bind() has to come first, and the pop-ups need their entries
 * before a restore can select one.
 */
#include "ConfigurationControls.h"

#include "DescriptionEditor.h"
#include "FormBody.h"
#include "PopUpTags.h"
#include "ReservationSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>

namespace varnhold {
namespace {

std::optional<QString> selectedTitle(QComboBox *popup)
{
    // Index -1 means nothing is selected. Returning nullopt keeps that apart from a selected entry
    // whose text is empty.
    if (!popup || popup->currentIndex() < 0)
        return std::nullopt;
    return popup->currentText();
}

// A mixed state counts as off.
bool isOn(QCheckBox *box)
{
    return box && box->checkState() == Qt::Checked;
}

void setOn(QCheckBox *box, bool value)
{
    // Writes one of the two definite states, so a mixed box loses its mixed state.
    if (box)
        box->setCheckState(value ? Qt::Checked : Qt::Unchecked);
}

template<class T> QPointer<T> child(QWidget *root, const char *name)
{
    // findChild searches the whole tree below root and needs the class to match as well as the
    // name, so a control of another class gives null. The QPointer turns null when its widget is
    // destroyed, which the null checks in the accessors rely on.
    return QPointer<T>(root->findChild<T *>(QString::fromLatin1(name)));
}

} // namespace

// root must not be null, since the lookups go through it. A second call replaces each pointer,
// with null for a control the new layout lacks.
void ConfigurationControls::bind(QWidget *root)
{
    m_root = root;
    // These strings must equal the object names in the layout letter for letter, odd spellings
    // included. A name changed on one side only leaves the pointer null, and its setting then
    // drops out without an error.
    m_poppupStremaingMethod = child<QComboBox>(root, "poppupStremaingMethod");
    m_txtfldProgramTitle = child<QLineEdit>(root, "txtfldProgramTitle");
    m_txtfldFactorNumber = child<QLineEdit>(root, "txtfldFactorNumber");
    m_txtviewProgramDescription = child<QTextEdit>(root, "txtviewProgramDescription");
    m_popupStreamingCommunity = child<QComboBox>(root, "popupStreamingCommunity");
    m_popupStremingCategory = child<QComboBox>(root, "popupStremingCategory");
    m_chkboxEnableTimeshift = child<QCheckBox>(root, "chkboxEnableTimeshift");
    m_chkboxFollowersOnly = child<QCheckBox>(root, "chkboxFollowersOnly");
    m_chkboxUseNicoAd = child<QCheckBox>(root, "chkboxUseNicoAd");
    m_chkboxUseMarket = child<QCheckBox>(root, "chkboxUseMarket");
}

QComboBox *ConfigurationControls::methodPopUp() const
{
    return m_poppupStremaingMethod;
}

QLineEdit *ConfigurationControls::titleField() const
{
    return m_txtfldProgramTitle;
}

QLineEdit *ConfigurationControls::factorNumberField() const
{
    return m_txtfldFactorNumber;
}

QTextEdit *ConfigurationControls::descriptionView() const
{
    return m_txtviewProgramDescription;
}

QComboBox *ConfigurationControls::communityPopUp() const
{
    return m_popupStreamingCommunity;
}

QComboBox *ConfigurationControls::categoryPopUp() const
{
    return m_popupStremingCategory;
}

bool ConfigurationControls::streamingMethod() const
{
    // Read from the tag of the selected entry, not its text: tag 1 is true, another tag is false.
    // setStreamingMethod() writes the same two tags, so the entries must keep them.
    return m_poppupStremaingMethod && selectedTag(m_poppupStremaingMethod) == 1;
}

void ConfigurationControls::setStreamingMethod(bool value)
{
    if (m_poppupStremaingMethod)
        selectTag(m_poppupStremaingMethod, value ? 1 : 0);
}

QString ConfigurationControls::streamingTitle() const
{
    return m_txtfldProgramTitle ? m_txtfldProgramTitle->text() : QString();
}

void ConfigurationControls::setStreamingTitle(const QString &value)
{
    // setText() emits textChanged but not textEdited, so a slot on textChanged also runs during a
    // restore.
    if (m_txtfldProgramTitle)
        m_txtfldProgramTitle->setText(value);
}

qint64 ConfigurationControls::streamingFactorNumber() const
{
    // The number exists only as the field's text and is parsed at each read; without the field it
    // is 0.
    return m_txtfldFactorNumber ? parseFactorNumber(m_txtfldFactorNumber->text()) : 0;
}

void ConfigurationControls::setStreamingFactorNumber(qint64 value)
{
    // QString::number() writes plain digits without group separators: 1200 becomes "1200".
    if (m_txtfldFactorNumber)
        m_txtfldFactorNumber->setText(QString::number(value));
}

QString ConfigurationControls::streamingDescription() const
{
    // Plain text only: formatting in the view does not reach the configuration.
    return m_txtviewProgramDescription ? m_txtviewProgramDescription->toPlainText() : QString();
}

void ConfigurationControls::setStreamingDescription(const QString &value)
{
    if (m_txtviewProgramDescription)
        setDescriptionText(m_txtviewProgramDescription, value);
}

std::optional<QString> ConfigurationControls::streamingCommunity() const
{
    return selectedTitle(m_popupStreamingCommunity);
}

void ConfigurationControls::setStreamingCommunity(const QString &value)
{
    // findText() looks for the exact text, case included, and gives -1 when no entry has it;
    // setCurrentIndex(-1) then clears the selection. A stored title that is no longer listed
    // therefore leaves nothing chosen, and does not keep the former choice.
    if (m_popupStreamingCommunity)
        m_popupStreamingCommunity->setCurrentIndex(m_popupStreamingCommunity->findText(value));
}

std::optional<QString> ConfigurationControls::streamingCategory() const
{
    return selectedTitle(m_popupStremingCategory);
}

void ConfigurationControls::setStreamingCategory(const QString &value)
{
    // As with the community, an unlisted title clears the selection, and the next dictionary then
    // has no category.
    if (m_popupStremingCategory)
        m_popupStremingCategory->setCurrentIndex(m_popupStremingCategory->findText(value));
}

QLineEdit *ConfigurationControls::tagField(int tag) const
{
    // Width 2, base 10, padded with '0': tag 3 looks for txtfldTag03. A number without such a
    // field gives null, which tagValue() and setTagValue() check for.
    return m_root ? m_root->findChild<QLineEdit *>(QStringLiteral("txtfldTag%1").arg(tag, 2, 10, QLatin1Char('0')))
                  : nullptr;
}

QCheckBox *ConfigurationControls::tagCheckBox(int tag) const
{
    // Same numbering as tagField(): tag 3 looks for chkboxTag03. The null of a missing box is
    // handled in isOn() and setOn().
    return m_root ? m_root->findChild<QCheckBox *>(QStringLiteral("chkboxTag%1").arg(tag, 2, 10, QLatin1Char('0')))
                  : nullptr;
}

QString ConfigurationControls::tagValue(int tag) const
{
    QLineEdit *field = tagField(tag);
    return field ? field->text() : QString();
}

void ConfigurationControls::setTagValue(int tag, const QString &value)
{
    if (QLineEdit *field = tagField(tag))
        field->setText(value);
}

bool ConfigurationControls::tagLocked(int tag) const
{
    return isOn(tagCheckBox(tag));
}

void ConfigurationControls::setTagLocked(int tag, bool value)
{
    setOn(tagCheckBox(tag), value);
}

bool ConfigurationControls::enableTimeshift() const
{
    return isOn(m_chkboxEnableTimeshift);
}

void ConfigurationControls::setEnableTimeshift(bool value)
{
    setOn(m_chkboxEnableTimeshift, value);
}

bool ConfigurationControls::communityOnly() const
{
    // The names differ between the two sides: KeyCommunityOnly is backed by the box
    // chkboxFollowersOnly.
    return isOn(m_chkboxFollowersOnly);
}

void ConfigurationControls::setCommunityOnly(bool value)
{
    setOn(m_chkboxFollowersOnly, value);
}

bool ConfigurationControls::useNicoAd() const
{
    return isOn(m_chkboxUseNicoAd);
}

void ConfigurationControls::setUseNicoAd(bool value)
{
    setOn(m_chkboxUseNicoAd, value);
}

bool ConfigurationControls::useNicoMarket() const
{
    return isOn(m_chkboxUseMarket);
}

void ConfigurationControls::setUseNicoMarket(bool value)
{
    setOn(m_chkboxUseMarket, value);
}

QVariantMap ConfigurationControls::currentConfigurationDict() const
{
    QVariantMap configuration;
    configuration.insert(KeyStreamingMethod, streamingMethod());
    configuration.insert(KeyStreamingTitle, streamingTitle());
    configuration.insert(KeyStreamingFactorNumber, qlonglong(streamingFactorNumber()));
    configuration.insert(KeyStreamingDescription, streamingDescription());
    // Without a selection the key is left out, not stored empty. A restore from this dictionary
    // then leaves the pop-up alone, where an empty title would be searched for like any other.
    if (const auto community = streamingCommunity())
        configuration.insert(KeyStreamingCommunity, *community);
    if (const auto category = streamingCategory())
        configuration.insert(KeyStreamingCategory, *category);
    // Tags count from 1, and kTagCount is included. Each adds two keys, its text and its lock.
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

void ConfigurationControls::restoreConfiguration(const QVariantMap &configuration)
{
    // In the order the dictionary is built.
    for (const QString &key : configurationKeys()) {
        const auto found = configuration.constFind(key);
        // An absent key leaves its control as it is, so a partial dictionary changes only what it
        // names. Reading with value() would instead reset the control to empty, 0 or off.
        if (found == configuration.cend())
            continue;
        const QVariant &value = *found;
        // The QVariant conversions do not report failure here: a number that cannot be read
        // becomes 0.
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
            // The tag number is not parsed out of the key. The key of each tag is built and
            // compared, so tagValueKey() and tagLockedKey() alone define the format.
            for (int tag = 1; tag <= kTagCount; ++tag) {
                if (key == tagValueKey(tag))
                    setTagValue(tag, value.toString());
                else if (key == tagLockedKey(tag))
                    setTagLocked(tag, value.toBool());
            }
        }
    }
}

} // namespace varnhold
