// The store of viewers as a file: what a later run reads back, its bound, and a file it
// cannot read, which is kept aside rather than overwritten.

#include "TemporaryProfile.h"

#include "ViewerStore.h"

#include <varnhold/foundation/PropertyList.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/time/ManualClock.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace varnhold;
using namespace varnhold::testkit;

namespace {

const QDateTime kStart = QDateTime::fromString(QStringLiteral("2026-03-14T11:00:00Z"), Qt::ISODate);

CommentArrived by(const QString &id, qint64 secondsIn, const QString &text = QStringLiteral("こんにちは"))
{
    CommentArrived c;
    c.comment.comment = text;
    c.comment.rawDate = kStart.addSecs(secondsIn);
    c.user.userId = id;
    return c;
}

unsigned bitsOf(ViewerStore &store, CommentArrived c)
{
    EXPECT_TRUE(store.apply(c));
    return unsigned(c.user.acquaintance);
}

TEST(ViewerStore, NewcomersHandlesFromCommentsAndWhatALaterRunReads)
{
    TemporaryProfile profile;
    const QString file = profile.path(QStringLiteral("share/viewers.plist"));
    auto defaults = std::make_shared<UserDefaults>();
    auto clock = std::make_shared<ManualClock>();
    {
        ViewerStore store(file, defaults, clock);
        store.startProgram();
        EXPECT_EQ(bitsOf(store, by("1", 1)), 4U);
        EXPECT_EQ(bitsOf(store, by("1", 2)), 4U) << "a newcomer for the whole program";
        EXPECT_EQ(bitsOf(store, by("2", 3, QStringLiteral("よろしく@はなこ"))), 5U);
        defaults->setObject(false, PrefKeyStoreHandlesFromComments);
        EXPECT_EQ(bitsOf(store, by("3", 4, QStringLiteral("よろしく@じろう"))), 4U) << "the setting is off";
        defaults->setObject(true, PrefKeyStoreHandlesFromComments);
        store.startProgram();
        EXPECT_EQ(bitsOf(store, by("1", 100)), 0U) << "seen in an earlier program";
    }
    ViewerStore again(file, defaults, clock);
    again.startProgram();
    CommentArrived named = by("2", 200);
    EXPECT_TRUE(again.apply(named));
    EXPECT_EQ(named.user.acquaintance, 1U);
    EXPECT_EQ(named.user.handlename, QStringLiteral("はなこ"));
    EXPECT_EQ(again.viewer("1")->firstSeen, kStart.addSecs(1));
    EXPECT_EQ(again.viewer("1")->lastSeen, kStart.addSecs(100));
    EXPECT_FALSE(again.viewer("3")->handle);

    // Read-only (a replay): it learns in memory, the file stays as it was.
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    again.setWritable(false);
    again.setHandle("1", QStringLiteral("たろう"));
    again.setMuted("9", true);
    EXPECT_TRUE(again.isMuted("9"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST(ViewerStore, KeepsTheLatestSeenWithinItsBound)
{
    TemporaryProfile profile;
    const QString file = profile.path(QStringLiteral("viewers.plist"));
    {
        ViewerStore store(file, nullptr, nullptr, 3);
        for (int i = 1; i <= 5; ++i)
            bitsOf(store, by(QString::number(i), i));
        EXPECT_TRUE(store.save());
        EXPECT_EQ(store.size(), 3);
    }
    const QVariantMap viewers
        = readPropertyListFile(file).value_or(QVariant()).toMap().value(QStringLiteral("Viewers")).toMap();
    EXPECT_EQ(viewers.keys(), (QStringList { "3", "4", "5" }));
    EXPECT_EQ(ViewerStore(file, nullptr, nullptr, 2).size(), 2) << "a bigger file is cut as it is read";
}

TEST(ViewerStore, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty)
{
    TemporaryProfile profile;
    const QString file = profile.path(QStringLiteral("viewers.plist"));
    for (const QByteArray &content : { QByteArray("not a property list"), QByteArray(R"(<?xml version="1.0"?>
<plist version="1.0"><array><string>x</string></array></plist>)") }) {
        QDir(profile.root()).removeRecursively();
        QDir().mkpath(profile.root());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(content) == content.size());
        out.close();
        auto clock = std::make_shared<ManualClock>();
        ViewerStore store(file, nullptr, clock);
        EXPECT_EQ(store.size(), 0);
        EXPECT_FALSE(QFile::exists(file));
        const QString aside = file + QStringLiteral(".unreadable-20260101T000000Z");
        QFile kept(aside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << aside.toStdString();
        EXPECT_EQ(kept.readAll(), content);
        store.setHandle("1", QStringLiteral("たろう"));
        EXPECT_TRUE(QFile::exists(file)) << "a new file is written beside the one kept";
    }
}

} // namespace
