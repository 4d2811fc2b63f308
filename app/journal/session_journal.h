#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "collect/session/collection_session.h"

namespace varnelo {

// The window's journal: every collection of this session of the program is kept
// in a store file of its own, in a folder that belongs to the session and is
// locked while the program runs. A normal end removes the folder; a folder
// whose lock is free belongs to a session that ended otherwise (a crash, a
// kill, a power cut), and its collections can be taken over.
//
// Nothing is deleted that the user did not choose to delete: a collection that
// cannot be read, or cannot be moved, stays where it is. The folders and files
// are the user's alone (0700 and 0600), whatever the umask: they hold the
// collected rows.
class SessionJournal {
 public:
  // folder: where the sessions' folders are kept; empty keeps nothing.
  explicit SessionJournal(QString folder);
  ~SessionJournal();
  SessionJournal(const SessionJournal&) = delete;
  SessionJournal& operator=(const SessionJournal&) = delete;

  bool enabled() const { return lock_ != nullptr; }
  // A folder was asked for and could not be made or locked.
  bool failed() const { return !root_.isEmpty() && !enabled(); }
  const QString& root() const { return root_; }
  const QString& folder() const { return sessionFolder_; }

  // The sessions that did not end normally, oldest first, and the rows their
  // collections hold; their locks are held from here on, so no other program
  // takes them too.
  struct Abandoned {
    QStringList folders;
    std::vector<std::filesystem::path> collections;  // readable, in the order they were made
    std::vector<std::filesystem::path> unreadable;   // damaged, of a newer version, ...
    int64_t rows = 0;                                // of the readable ones, deleted rows left out
  };
  Abandoned FindAbandoned();
  // Moves the readable abandoned collections into this session; their new
  // paths, in order. One that cannot be moved stays where it was.
  std::vector<std::filesystem::path> Adopt(const Abandoned& abandoned);
  // Deletes the readable abandoned collections (the user chose so); what
  // cannot be read stays.
  void Remove(const Abandoned& abandoned);
  // Leaves the abandoned sessions as they are, for the next start to offer.
  void Release(const Abandoned& abandoned);

  // A new collection of this session, kept in a store file of its own.
  SessionOpening NewCollection(const CollectionSetup& setup);
  // Removes the session's collection files except the one given (in use).
  void Forget(const std::filesystem::path& keep = {});
  // The program ends normally: the session's folder goes.
  void EndNormally();

 private:
  std::filesystem::path NextCollectionPath();
  // Removes the folders of the abandoned sessions that hold no collection any more.
  void RemoveEmptied(const Abandoned& abandoned);

  QString root_;
  QString sessionFolder_;
  std::unique_ptr<QLockFile> lock_;
  std::vector<std::unique_ptr<QLockFile>> takenLocks_;
  int nextCollection_ = 1;
};

}  // namespace varnelo
