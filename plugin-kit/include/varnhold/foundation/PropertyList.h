#pragma once
// Property-list values as QVariant, read from and written to files through libplist.
//
// Mapping: dictionary <-> QVariantMap, array <-> QVariantList, string <-> QString,
// integer <-> qlonglong (unsigned values above INT64_MAX <-> qulonglong), real <-> double,
// boolean <-> bool, date <-> QDateTime (UTC), data <-> QByteArray.
// Reading accepts XML and binary property lists; writing produces XML 1.0 that any strict
// XML reader takes: strings and keys lose the characters XML cannot carry (C0 controls but
// TAB, LF and CR, unpaired surrogates, U+FFFE, U+FFFF), a CR is kept as "&#13;". Arrays and
// dictionaries nest at most kPropertyListMaxDepth (256) levels: a deeper file is refused
// before it is parsed, and a deeper value is not written.

#include <varnhold/foundation/PropertyListLimits.h>

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace varnhold {

// Nullopt when the bytes are not a property list this system reads; `error`, when given,
// then says why ("nested deeper than 256 levels", ...).
std::optional<QVariant> parsePropertyList(const QByteArray &bytes, QString *error = nullptr);
std::optional<QVariant> readPropertyListFile(const QString &path, QString *error = nullptr);

// Nullopt when the value holds a type a property list cannot carry.
std::optional<QByteArray> serializePropertyList(const QVariant &value);
// Written whole and atomically; false leaves any old file as it was.
bool writePropertyListFile(const QString &path, const QVariant &value);

} // namespace varnhold
