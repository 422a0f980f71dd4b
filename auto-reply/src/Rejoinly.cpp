/*
 * Answers comments on the owner's connection: a first comment gets a welcome and an NG comment an
 * announcement, each built from a stored template. processCommentWithClass decides which of the
 * two applies and hands over to the posting methods. They read the settings anew on each call, so
 * a changed setting counts from the next comment on. Welcomes also pass the flood cap; for those
 * it holds back, the cap later calls back with their number and postWelcomeSummary posts one line
 * instead.
 */
#include "Rejoinly.h"

#include "RejoinlyPreferencesViewController.h"
#include "RejoinlySettings.h"

#include <varnhold/PluginEntry.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/UserDefaults.h>

#include <algorithm>

namespace varnhold {
namespace {

// Written before a welcome that the viewer's name would make start with "/": the
// service reads such a broadcaster comment as a command.
constexpr QChar kZeroWidthSpace(0x200B);

// Characters that show nothing besides white space and the format and control
// characters: fillers, variation selectors and the other default-ignorable code points.
bool isOtherInvisible(char32_t c)
{
    struct Range {
        char32_t first, last;
    };
    // Both ends belong to the range, so a single code point is written twice. U+FE0F falls in FE00
    // to FE0F and counts as invisible.
    static constexpr Range kRanges[] = {
        { 0x034F, 0x034F }, { 0x115F, 0x1160 },   { 0x17B4, 0x17B5 },   { 0x180B, 0x180F },
        { 0x2060, 0x206F }, { 0x3164, 0x3164 },   { 0xFE00, 0xFE0F },   { 0xFFA0, 0xFFA0 },
        { 0xFFF0, 0xFFF8 }, { 0x1BCA0, 0x1BCA3 }, { 0x1D173, 0x1D17A }, { 0xE0000, 0xE0FFF },
    };
    for (const Range &range : kRanges) {
        if (c >= range.first && c <= range.last)
            return true;
    }
    return false;
}

// A viewer's name can put white space or invisible characters before a "/"; what the
// comment shows first is what counts.
bool showsSlashFirst(const QString &text)
{
    // Goes by whole code points: a tag character such as U+E0041 is two surrogates in a QString
    // and would match no range if taken by halves.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (QChar::isSpace(c) || category == QChar::Other_Format || category == QChar::Other_Control
            || isOtherInvisible(c))
            continue;
        // The first visible character decides: " /reset" gives true, "a/reset" false.
        return c == U'/';
    }
    // Reached when the text is empty or nothing in it shows.
    return false;
}

} // namespace

Rejoinly::Rejoinly(std::shared_ptr<Bundle>, const PluginServices &services)
    : m_defaults(services.defaults)
    , m_welcomeCap(services.clock, QStringLiteral("Rejoinly"))
{
}

std::optional<QVariantMap> Rejoinly::defaultsDictionary(const std::shared_ptr<Bundle> &bundle)
{
    return readDefaultsResource(bundle.get(), QStringLiteral("RejoinlyDefaults"));
}

const PreferencePaneClass *Rejoinly::pluginPreferenceClassName() const
{
    // Static because the caller gets a plain pointer, which must stay valid after this call
    // returns.
    static const PreferencePaneClass paneClass { QStringLiteral("RejoinlyPreferencesViewController"),
                                                 [](const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                                    const PluginServices &services) -> std::unique_ptr<PreferencePane> {
                                                     return std::make_unique<RejoinlyPreferencesViewController>(
                                                         nibName, bundle, services);
                                                 } };
    return &paneClass;
}

void Rejoinly::processCommentWithClass(const std::shared_ptr<CommentVector> &vector,
                                       const std::shared_ptr<NicoLiveComment> &comment, bool owner)
{
    if (!owner || !vector || !comment)
        return;
    // The two checks are independent: a comment that is both first and NG gets its welcome, then
    // its announcement. The connection is passed twice, as a reference for posting now and as a
    // shared pointer for a summary that may come later.
    if (comment->firstComment() && m_defaults->boolForKey(PrefKeyReplyFirstComment))
        autoWelcomeWithComment(*comment, *vector, vector);
    if (comment->NG() && m_defaults->boolForKey(PrefKeyNotifyNGMessage))
        autoNGWithCommentNumber(comment->no(), *vector);
}

void Rejoinly::autoWelcomeWithComment(const NicoLiveComment &comment, CommentVector &vector,
                                      const std::shared_ptr<CommentVector> &kept)
{
    const qint64 premium = comment.premium();
    // Values 2 to 7 get no welcome; -1, 0, 1 and 8 do. The NG announcement doesn't look at this
    // value.
    if (premium >= 2 && premium <= 7)
        return;
    // Only the low byte counts, so 0x104 is treated as 4. Without a user it is 0, which leads to
    // the known-user template and the comment number.
    const quint64 acquaintance = comment.user() ? (comment.user()->acquaintance() & 0xFF) : 0;
    const std::optional<QString> handlename = comment.user() ? comment.user()->handlename() : std::nullopt;
    // An anonymous comment is never addressed by its handle name, even when the name is known.
    const bool named = (acquaintance & AcquaintanceHandleNameKnown) && !comment.anonymous();
    if (m_defaults->boolForKey(PrefKeyOnlyHaveHande) && !named)
        return;

    const QString &templateKey
        = (acquaintance & (AcquaintanceNewcomer4 | AcquaintanceNewcomer8)) ? PrefKeyNewbieMessage : PrefKeyKnownMessage;
    const std::optional<QString> welcomeTemplate = m_defaults->stringForKey(templateKey);
    // Returns before the cap is asked, so a welcome without a template doesn't use up a place in
    // the minute.
    if (!welcomeTemplate)
        return;
    // Comment 57 without a usable name becomes "57コメ".
    const QString namePart
        = named ? handlename.value_or(QString()) : QString::number(comment.no()) + QStringLiteral("コメ");
    QString text = QString(*welcomeTemplate).replace(QStringLiteral("#user#"), namePart);
    // A template that is itself a command is the broadcaster's own to send.
    if (showsSlashFirst(text) && !showsSlashFirst(*welcomeTemplate))
        text.prepend(kZeroWidthSpace);

    // Clamped while still 64 bits wide, so that narrowing to int can't change the value. A
    // negative setting becomes 0, which means no cap.
    const int cap = int(std::clamp<qint64>(m_defaults->integerForKey(PrefKeyMaxWelcomesPerMinute), 0, 1000000));
    // The summary keeps the connection it answers alive until it is posted.
    const std::shared_ptr<CommentVector> target = kept;
    if (!m_welcomeCap.admit(cap, [this, target](int held) {
            if (target)
                postWelcomeSummary(held, *target);
        }))
        return;

    vector.posOwnertVIPComment(text, m_defaults->stringForKey(PrefKeyWelcomeVIPName).value_or(QString()),
                               m_defaults->stringForKey(PrefKeyWelcomeColor).value_or(QString()).toLower());
}

void Rejoinly::postWelcomeSummary(int held, CommentVector &vector)
{
    QString summary = m_defaults->stringForKey(PrefKeySummaryMessage).value_or(QString());
    if (summary.isEmpty())
        summary = defaultSummaryMessage();
    // Works on the stored text and the default alike, since both carry the placeholder.
    summary.replace(QStringLiteral("#count#"), QString::number(held));
    vector.posOwnertVIPComment(summary, m_defaults->stringForKey(PrefKeyWelcomeVIPName).value_or(QString()),
                               m_defaults->stringForKey(PrefKeyWelcomeColor).value_or(QString()).toLower());
}

// The argument put in for %1 is the placeholder itself, so the result still contains "#count#" for
// postWelcomeSummary to fill in.
QString defaultSummaryMessage()
{
    // Posted to the program's viewers, so in Japanese whatever the user's language, like
    // the other templates' defaults.
    return QStringLiteral("ほか %1 人、いらっしゃい！").arg(QStringLiteral("#count#"));
}

void Rejoinly::autoNGWithCommentNumber(quint64 number, CommentVector &vector)
{
    const std::optional<QString> ngTemplate = m_defaults->stringForKey(PrefKeyNGMessage);
    if (!ngTemplate)
        return;
    const QString text = QString(*ngTemplate).replace(QStringLiteral("#no#"), QString::number(number));
    vector.posOwnertVIPComment(text, m_defaults->stringForKey(PrefKeyNGVIPName).value_or(QString()),
                               m_defaults->stringForKey(PrefKeyNGColor).value_or(QString()).toLower());
}

} // namespace varnhold

VARNHOLD_PLUGIN(varnhold::Rejoinly)
