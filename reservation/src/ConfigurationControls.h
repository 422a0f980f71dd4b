#pragma once
// The reservation window's configuration as properties of its controls: method, title,
// factor number, description, community, category, six tags with locks, four options. They
// hold no value of their own: every read goes to its control, every write to the control.
// Before bind() (or with a control missing from the layout) reads are empty or off and
// writes do nothing.
//
// Threads: main thread.

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTextEdit;
class QWidget;

namespace varnhold {

class ConfigurationControls {
public:
    // Finds the controls in the loaded layout by their object names.
    void bind(QWidget *root);

    bool streamingMethod() const;
    void setStreamingMethod(bool value);
    QString streamingTitle() const;
    void setStreamingTitle(const QString &value);
    qint64 streamingFactorNumber() const;
    void setStreamingFactorNumber(qint64 value);
    QString streamingDescription() const;
    void setStreamingDescription(const QString &value);
    std::optional<QString> streamingCommunity() const;
    void setStreamingCommunity(const QString &value);
    std::optional<QString> streamingCategory() const;
    void setStreamingCategory(const QString &value);
    QString tagValue(int tag) const;
    void setTagValue(int tag, const QString &value);
    bool tagLocked(int tag) const;
    void setTagLocked(int tag, bool value);
    bool enableTimeshift() const;
    void setEnableTimeshift(bool value);
    bool communityOnly() const;
    void setCommunityOnly(bool value);
    bool useNicoAd() const;
    void setUseNicoAd(bool value);
    bool useNicoMarket() const;
    void setUseNicoMarket(bool value);

    QVariantMap currentConfigurationDict() const;
    // The keys it has, in the order the dictionary is built; others are ignored.
    void restoreConfiguration(const QVariantMap &configuration);

    // The controls the window wires and localises (null before bind() or when missing).
    QComboBox *methodPopUp() const;
    QLineEdit *titleField() const;
    QLineEdit *factorNumberField() const;
    QTextEdit *descriptionView() const;
    QComboBox *communityPopUp() const;
    QComboBox *categoryPopUp() const;

private:
    QLineEdit *tagField(int tag) const;
    QCheckBox *tagCheckBox(int tag) const;

    QPointer<QWidget> m_root;
    QPointer<QComboBox> m_poppupStremaingMethod;
    QPointer<QLineEdit> m_txtfldProgramTitle;
    QPointer<QLineEdit> m_txtfldFactorNumber;
    QPointer<QTextEdit> m_txtviewProgramDescription;
    QPointer<QComboBox> m_popupStreamingCommunity;
    QPointer<QComboBox> m_popupStremingCategory;
    QPointer<QCheckBox> m_chkboxEnableTimeshift;
    QPointer<QCheckBox> m_chkboxFollowersOnly;
    QPointer<QCheckBox> m_chkboxUseNicoAd;
    QPointer<QCheckBox> m_chkboxUseMarket;
};

} // namespace varnhold
