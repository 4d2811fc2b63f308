/*
 * Keeps each collection of a session in a lock-guarded folder named by UTC time and process id.
 * FindAbandoned takes the locks of other sessions' unlocked folders and holds them until Adopt,
 * Remove or Release lets them go; the lock files sit beside the folders, so removing a folder
 * leaves its lock to unlock. EndNormally removes this session's own folder and lock. When the root
 * or the lock fails, enabled() is false and every call does nothing; NewCollection instead reports
 * kUnwritable.
 */
#include "app/journal/session_journal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <system_error>

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

std::filesystem::path PathOf(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

QString LockPathOf(const QString& sessionFolder) { return sessionFolder + u".lock"_s; }

// Makes the folder (and those above it) and keeps it to its owner.
bool MakePrivateFolder(const QString& folder) {
  // setPermissions is applied even when the folder already exists, so the owner-only rights do not
  // depend on the umask.
  return QDir().mkpath(folder) && QFile::setPermissions(folder, kOwnerFolder);
}

// A store file and the files SQLite keeps beside it.
void RemoveStoreFiles(const std::filesystem::path& path) {
  std::error_code ec;
  for (const std::filesystem::path& file : StoreFiles(path)) std::filesystem::remove(file, ec);
}

std::vector<std::filesystem::path> CollectionsIn(const QString& folder) {
  std::vector<std::filesystem::path> files;
  const QFileInfoList entries =
      QDir(folder).entryInfoList({u"collection-*.sqlite"_s}, QDir::Files, QDir::Name);
  for (const QFileInfo& entry : entries) files.push_back(PathOf(entry.absoluteFilePath()));
  return files;
}

// Moves a store, with the log SQLite may not yet have folded into it; all of
// it or nothing.
bool MoveStore(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  // A store is never moved over one that already exists.
  if (std::filesystem::exists(to, ec)) return false;
  std::filesystem::rename(from, to, ec);
  if (ec) return false;
  const std::filesystem::path fromLog(from.native() + "-wal");
  if (!std::filesystem::exists(fromLog, ec)) return true;
  // Should the log fail to follow, the store goes back to where it was, so a store is never
  // separated from its log.
  std::filesystem::rename(fromLog, std::filesystem::path(to.native() + "-wal"), ec);
  if (!ec) {
    // The index of the log is rebuilt from the log when missing.
    std::filesystem::remove(std::filesystem::path(from.native() + "-shm"), ec);
    return true;
  }
  std::filesystem::rename(to, from, ec);
  return false;
}

}  // namespace

SessionJournal::SessionJournal(QString folder) : root_(std::move(folder)) {
  // With no root, or one that cannot be made, sessionFolder_ stays empty and lock_ null.
  if (root_.isEmpty() || !MakePrivateFolder(root_)) return;
  // Sortable by time, unique by the process.
  sessionFolder_ = root_ + u"/session-"_s +
                   QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz"_s) + u"-"_s +
                   QString::number(QCoreApplication::applicationPid());
  auto lock = std::make_unique<QLockFile>(LockPathOf(sessionFolder_));
  lock->setStaleLockTime(0);
  // tryLock(0) returns at once rather than waiting. When locking or making the folder fails, the
  // lock is dropped, so enabled() stays false.
  if (!lock->tryLock(0) || !MakePrivateFolder(sessionFolder_)) return;
  QFile::setPermissions(lock->fileName(), kOwnerFile);
  lock_ = std::move(lock);
}

SessionJournal::~SessionJournal() = default;

SessionJournal::Abandoned SessionJournal::FindAbandoned() {
  Abandoned abandoned;
  if (!enabled()) return abandoned;
  const QFileInfoList sessions =
      QDir(root_).entryInfoList({u"session-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& session : sessions) {
    const QString path = session.absoluteFilePath();
    if (path == sessionFolder_) continue;
    auto lock = std::make_unique<QLockFile>(LockPathOf(path));
    lock->setStaleLockTime(0);
    // A lock that is held belongs to a program that still runs.
    if (!lock->tryLock(0)) continue;
    // The lock stays held in takenLocks_ until Adopt, Remove or Release.
    takenLocks_.push_back(std::move(lock));
    abandoned.folders.push_back(path);
    for (const std::filesystem::path& file : CollectionsIn(path)) {
      StoreOpening opening = OpenCollectionStore(file);
      if (opening.store) {
        abandoned.rows += opening.store->LiveRowCount();
        abandoned.collections.push_back(file);
      } else {
        abandoned.unreadable.push_back(file);
      }
    }
  }
  return abandoned;
}

std::vector<std::filesystem::path> SessionJournal::Adopt(const Abandoned& abandoned) {
  std::vector<std::filesystem::path> adopted;
  for (const std::filesystem::path& file : abandoned.collections) {
    const std::filesystem::path target = NextCollectionPath();
    // Each target number is used up even when the move fails, so collection names may skip a
    // number.
    if (MoveStore(file, target)) adopted.push_back(target);
  }
  RemoveEmptied(abandoned);
  Release(abandoned);
  return adopted;
}

void SessionJournal::Remove(const Abandoned& abandoned) {
  for (const std::filesystem::path& file : abandoned.collections) RemoveStoreFiles(file);
  RemoveEmptied(abandoned);
  Release(abandoned);
}

void SessionJournal::RemoveEmptied(const Abandoned& abandoned) {
  for (const QString& folder : abandoned.folders) {
    // A folder that still holds an unreadable or unmoved collection stays, for a later start to
    // offer.
    if (CollectionsIn(folder).empty()) QDir(folder).removeRecursively();
  }
}

void SessionJournal::Release(const Abandoned& abandoned) {
  std::erase_if(takenLocks_, [&](const std::unique_ptr<QLockFile>& lock) {
    for (const QString& folder : abandoned.folders) {
      if (lock->fileName() == LockPathOf(folder)) {
        // unlock also removes the lock file, which removeRecursively did not reach.
        lock->unlock();
        return true;
      }
    }
    return false;
  });
}

// When nextCollection_ is 7, this gives ".../collection-0007.sqlite", and the counter becomes 8.
std::filesystem::path SessionJournal::NextCollectionPath() {
  // Names sort in the order the collections were made.
  return PathOf(sessionFolder_ + u"/collection-"_s +
                QString::number(nextCollection_++).rightJustified(4, u'0') + u".sqlite"_s);
}

SessionOpening SessionJournal::NewCollection(const CollectionSetup& setup) {
  if (!enabled()) {
    return {nullptr, StoreStatus::Failed(StoreProblem::kUnwritable,
                                         "cannot make the journal folder " + root_.toStdString())};
  }
  return CollectionSession::Create(NextCollectionPath(), setup, StoreFileAccess::kOwnerOnly);
}

void SessionJournal::Forget(const std::filesystem::path& keep) {
  if (!enabled()) return;
  for (const std::filesystem::path& file : CollectionsIn(sessionFolder_)) {
    // With the default empty keep, no file matches, so every collection is removed.
    if (file != keep) RemoveStoreFiles(file);
  }
}

void SessionJournal::EndNormally() {
  if (!enabled()) return;
  // The folder goes first, and only then the lock that marked it as in use.
  QDir(sessionFolder_).removeRecursively();
  lock_->unlock();
  lock_.reset();
}

}  // namespace varnelo
