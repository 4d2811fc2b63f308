#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "store/collection_store.h"

namespace varnelo {

// The window's journal: every collection of this session of the program is kept
// in a store file of its own, in a folder that belongs to the session and is
// locked while the program runs. A normal end removes the folder; a folder
// whose lock is free belongs to a session that ended otherwise (a crash, a
// kill, a power cut), and its collections can be taken over.
class SessionJournal {
 public:
  // folder: where the sessions' folders are kept; empty keeps nothing.
  explicit SessionJournal(QString folder);
  ~SessionJournal();
  SessionJournal(const SessionJournal&) = delete;
  SessionJournal& operator=(const SessionJournal&) = delete;

  bool enabled() const { return lock_ != nullptr; }
  const QString& folder() const { return sessionFolder_; }

  // The sessions that did not end normally, oldest first, and the rows their
  // collections hold; their locks are held from here on, so no other program
  // takes them too.
  struct Abandoned {
    QStringList folders;
    std::vector<std::filesystem::path> collections;  // in the order they were made
    int64_t rows = 0;
  };
  Abandoned FindAbandoned();
  // Moves the abandoned collections into this session; their new paths, in order.
  std::vector<std::filesystem::path> Adopt(const Abandoned& abandoned);
  void Remove(const Abandoned& abandoned);

  // A store for a new collection of this session; path, when given, gets its file.
  StoreOpening NewCollection(const CollectionSetup& setup, std::filesystem::path* path = nullptr);
  // Removes the session's collection files except the one given (in use).
  void Forget(const std::filesystem::path& keep = {});
  // The program ends normally: the session's folder goes.
  void EndNormally();

 private:
  std::filesystem::path NextCollectionPath();
  void Release(const Abandoned& abandoned);

  QString root_;
  QString sessionFolder_;
  std::unique_ptr<QLockFile> lock_;
  std::vector<std::unique_ptr<QLockFile>> takenLocks_;
  int nextCollection_ = 1;
};

}  // namespace varnelo
