#include "app/journal/session_journal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <system_error>

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

std::filesystem::path PathOf(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

QString LockPathOf(const QString& sessionFolder) { return sessionFolder + u".lock"_s; }

// A store file and the two files SQLite keeps beside it in WAL mode.
void RemoveStoreFiles(const std::filesystem::path& path) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::filesystem::remove(std::filesystem::path(path.native() + suffix), ec);
  }
}

std::vector<std::filesystem::path> CollectionsIn(const QString& folder) {
  std::vector<std::filesystem::path> files;
  const QFileInfoList entries =
      QDir(folder).entryInfoList({u"collection-*.sqlite"_s}, QDir::Files, QDir::Name);
  for (const QFileInfo& entry : entries) files.push_back(PathOf(entry.absoluteFilePath()));
  return files;
}

}  // namespace

SessionJournal::SessionJournal(QString folder) : root_(std::move(folder)) {
  if (root_.isEmpty() || !QDir().mkpath(root_)) return;
  // Sortable by time, unique by the process.
  sessionFolder_ = root_ + u"/session-"_s +
                   QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz"_s) + u"-"_s +
                   QString::number(QCoreApplication::applicationPid());
  auto lock = std::make_unique<QLockFile>(LockPathOf(sessionFolder_));
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0) || !QDir().mkpath(sessionFolder_)) return;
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
    takenLocks_.push_back(std::move(lock));
    abandoned.folders.push_back(path);
    for (const std::filesystem::path& file : CollectionsIn(path)) {
      StoreOpening opening = OpenCollectionStore(file);
      if (opening.store) abandoned.rows += opening.store->RowCount();
      abandoned.collections.push_back(file);
    }
  }
  return abandoned;
}

std::vector<std::filesystem::path> SessionJournal::Adopt(const Abandoned& abandoned) {
  std::vector<std::filesystem::path> adopted;
  for (const std::filesystem::path& file : abandoned.collections) {
    const std::filesystem::path target = NextCollectionPath();
    std::error_code ec;
    // A log SQLite has not yet folded into the file moves along with it.
    std::filesystem::rename(file, target, ec);
    if (ec) continue;
    for (const char* suffix : {"-wal", "-shm"}) {
      std::filesystem::rename(std::filesystem::path(file.native() + suffix),
                              std::filesystem::path(target.native() + suffix), ec);
    }
    adopted.push_back(target);
  }
  Remove(abandoned);
  return adopted;
}

void SessionJournal::Remove(const Abandoned& abandoned) {
  for (const std::filesystem::path& file : abandoned.collections) RemoveStoreFiles(file);
  for (const QString& folder : abandoned.folders) QDir(folder).removeRecursively();
  Release(abandoned);
}

void SessionJournal::Release(const Abandoned& abandoned) {
  std::erase_if(takenLocks_, [&](const std::unique_ptr<QLockFile>& lock) {
    for (const QString& folder : abandoned.folders) {
      if (lock->fileName() == LockPathOf(folder)) {
        lock->unlock();
        return true;
      }
    }
    return false;
  });
}

std::filesystem::path SessionJournal::NextCollectionPath() {
  // Names sort in the order the collections were made.
  return PathOf(sessionFolder_ + u"/collection-"_s +
                QString::number(nextCollection_++).rightJustified(4, u'0') + u".sqlite"_s);
}

StoreOpening SessionJournal::NewCollection(const CollectionSetup& setup,
                                           std::filesystem::path* path) {
  if (!enabled()) return {nullptr, "no journal folder"};
  const std::filesystem::path file = NextCollectionPath();
  if (path) *path = file;
  return CreateCollectionStore(file, setup);
}

void SessionJournal::Forget(const std::filesystem::path& keep) {
  if (!enabled()) return;
  for (const std::filesystem::path& file : CollectionsIn(sessionFolder_)) {
    if (file != keep) RemoveStoreFiles(file);
  }
}

void SessionJournal::EndNormally() {
  if (!enabled()) return;
  QDir(sessionFolder_).removeRecursively();
  lock_->unlock();
  lock_.reset();
}

}  // namespace varnelo
