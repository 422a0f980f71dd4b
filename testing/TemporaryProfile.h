#pragma once
// A private HOME and XDG data/config folders for one test: the user defaults, the
// support folder and everything below it live in a temporary folder removed afterwards.
// Sets the environment of the whole process; restores it on destruction.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace varnhold::testkit {

class TemporaryProfile {
public:
    TemporaryProfile();
    ~TemporaryProfile();
    TemporaryProfile(const TemporaryProfile &) = delete;
    TemporaryProfile &operator=(const TemporaryProfile &) = delete;

    QString root() const { return m_dir.path(); }
    QString home() const;
    // Full path of `relative` below the profile's root, folders created.
    QString path(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

} // namespace varnhold::testkit
