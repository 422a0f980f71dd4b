#pragma once
// The Reservation plug-in's settings keys and the keys of a configuration dictionary.
// The constant names carry the PrefKey prefix; the key texts they hold are fixed by the
// settings files and scripts that store them, misspellings included.

#include <QString>
#include <QStringList>

namespace varnhold {

extern const QString PrefKeyContinuasStreaming;
extern const QString PrefKeyCurrentConfiguration;
extern const QString PrefKeyStreamingFactorNumber;
extern const QString PrefKeyServiceDomain;

// The host value store's key of the reservation timer.
extern const QString KeyReservationTimer;

// Configuration dictionary keys.
extern const QString KeyStreamingMethod;
extern const QString KeyStreamingTitle;
extern const QString KeyStreamingFactorNumber;
extern const QString KeyStreamingDescription;
extern const QString KeyStreamingCommunity;
extern const QString KeyStreamingCategory;
extern const QString KeyEnableTimeshift;
extern const QString KeyCommunityOnly;
extern const QString KeyUseNicoAd;
extern const QString KeyUseNicoMarket;

inline constexpr int kTagCount = 6;
QString tagValueKey(int tag); // "Tag1Value"
QString tagLockedKey(int tag); // "Tag1Locked"

// Every key of a configuration in the order the window builds and restores them.
const QStringList &configurationKeys();

} // namespace varnhold
