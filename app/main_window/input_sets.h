#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace varnelo {

// A named set of the window's inputs: the platform, the city lines and the
// keywords, saved with 保存方案 and put back with 载入方案.
struct InputSet {
  QString name{};
  QString platform{};  // "baidu" or "amap"
  QStringList cityLines{};
  QStringList keywords{};

  bool operator==(const InputSet&) const = default;
};

// The saved sets: one JSON file each in a folder of the user's data
// (~/.local/share/Varnelo/sets), named after the set, with the characters a
// file name cannot hold written as %XX.
class InputSets {
 public:
  // An empty folder keeps nothing: Names() is empty and Save fails.
  explicit InputSets(QString folder) : folder_(std::move(folder)) {}

  const QString& folder() const { return folder_; }
  // The names of the saved sets, sorted.
  QStringList Names() const;
  bool Contains(const QString& name) const;
  // The set of that name, or nothing (none, or a file that does not read).
  std::optional<InputSet> Load(const QString& name) const;
  // Saves the set under its name, replacing one of the same name; the file
  // is replaced only once it is whole. False with the reason when it cannot.
  bool Save(const InputSet& set, QString* error) const;

  // The file name a set's name is kept under.
  static QString FileNameOf(const QString& name);

 private:
  QString PathOf(const QString& name) const;

  QString folder_;
};

}  // namespace varnelo
