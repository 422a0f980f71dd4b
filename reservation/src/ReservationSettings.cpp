/*
 * Defines the texts of the settings and configuration keys and builds the ordered list of a
 * configuration's keys. The tag keys are made from a number, so the list and its users get the
 * same spelling from one place.
 */
#include "ReservationSettings.h"

namespace varnhold {

const QString PrefKeyContinuasStreaming = QStringLiteral("ReservationContinuasStreaming");
const QString PrefKeyCurrentConfiguration = QStringLiteral("ReservationCurrentConfiguration");
const QString PrefKeyStreamingFactorNumber = QStringLiteral("ReservationStreamingFactorNumber");
const QString PrefKeyServiceDomain = QStringLiteral("ReservationServiceDomain");
const QString KeyReservationTimer = QStringLiteral("ReservationReservationTimer");

// Map lookups are case-sensitive, and the first letters here differ: streamingMethod and
// streamingFactorNumber start small, the others don't.
const QString KeyStreamingMethod = QStringLiteral("streamingMethod");
const QString KeyStreamingTitle = QStringLiteral("StreamingTitle");
// This number is part of a configuration; the running count of a series is kept apart, under
// PrefKeyStreamingFactorNumber.
const QString KeyStreamingFactorNumber = QStringLiteral("streamingFactorNumber");
const QString KeyStreamingDescription = QStringLiteral("StreamingDescription");
const QString KeyStreamingCommunity = QStringLiteral("StreamingCommunity");
const QString KeyStreamingCategory = QStringLiteral("StreamingCategory");
const QString KeyEnableTimeshift = QStringLiteral("EnableTimeshift");
const QString KeyCommunityOnly = QStringLiteral("CommunityOnly");
const QString KeyUseNicoAd = QStringLiteral("UseNicoAd");
const QString KeyUseNicoMarket = QStringLiteral("UseNicoMarket");

QString tagValueKey(int tag)
{
    return QStringLiteral("Tag%1Value").arg(tag);
}

QString tagLockedKey(int tag)
{
    return QStringLiteral("Tag%1Locked").arg(tag);
}

const QStringList &configurationKeys()
{
    // Built on the first call and then shared; C++ makes this initialisation safe when threads
    // race for it.
    static const QStringList keys = [] {
        QStringList list { KeyStreamingMethod,      KeyStreamingTitle,     KeyStreamingFactorNumber,
                           KeyStreamingDescription, KeyStreamingCommunity, KeyStreamingCategory };
        // A tag's value comes right before its lock: Tag1Value, Tag1Locked, Tag2Value and so on.
        // With six tags the list holds 6 + 12 + 4 = 22 keys.
        for (int tag = 1; tag <= kTagCount; ++tag)
            list << tagValueKey(tag) << tagLockedKey(tag);
        list << KeyEnableTimeshift << KeyCommunityOnly << KeyUseNicoAd << KeyUseNicoMarket;
        return list;
    }();
    return keys;
}

} // namespace varnhold
