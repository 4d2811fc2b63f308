/*
 * Keeps named sets of inputs as one JSON file each in folder_, under the file name FileNameOf
 * derives from the set's name. ReadSet is shared by Names and Load. It rejects a file that does
 * not open, does not parse, is not an object, or has no string "name". A missing platform, cities
 * or keywords field reads as empty. An empty folder_ turns every method into a no-op or a failure.
 */
#include "app/main_window/input_sets.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

// Writes each text as a JSON string, in order.
QJsonArray ArrayOf(const QStringList& texts) {
  QJsonArray array;
  for (const QString& text : texts) array.append(text);
  return array;
}

// A value that is not an array gives an empty list. An item that is not a string becomes an empty
// string.
QStringList TextsOf(const QJsonValue& value) {
  QStringList texts;
  for (const auto& item : value.toArray()) texts.push_back(item.toString());
  return texts;
}

std::optional<InputSet> ReadSet(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  if (!object.value(u"name"_s).isString()) return std::nullopt;
  return InputSet{.name = object.value(u"name"_s).toString(),
                  .platform = object.value(u"platform"_s).toString(),
                  .cityLines = TextsOf(object.value(u"cities"_s)),
                  .keywords = TextsOf(object.value(u"keywords"_s))};
}

}  // namespace

QString InputSets::FileNameOf(const QString& name) {
  // Characters no file system takes in a name (or Windows refuses), "%"
  // itself, control characters and a leading dot (a hidden file) become %XX
  // of their UTF-8 bytes, so that every name has a file of its own.
  QString file;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    // Every character tested here is ASCII, so each one encodes to a single UTF-8 byte.
    const bool unsafe = c.unicode() < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' ||
                        c == u'?' || c == u'"' || c == u'<' || c == u'>' || c == u'|' ||
                        c == u'%' || c.unicode() == 0x7F || (i == 0 && c == u'.');
    if (!unsafe) {
      file += c;
      continue;
    }
    // For example, "a/b" becomes "a%2Fb.json" and a leading "." becomes "%2E". Encoding "%" itself
    // as "%25" keeps a typed "a%2Fb" from landing on the same file as "a/b".
    for (const char byte : QString(c).toUtf8()) {
      file +=
          u'%' +
          QString::number(static_cast<unsigned char>(byte), 16).toUpper().rightJustified(2, u'0');
    }
  }
  return file + u".json"_s;
}

QString InputSets::PathOf(const QString& name) const { return folder_ + u'/' + FileNameOf(name); }

QStringList InputSets::Names() const {
  QStringList names;
  if (folder_.isEmpty()) return names;
  const QDir dir(folder_);
  // Files copied or renamed by hand hold names that do not match their file names, and the check
  // below skips them.
  for (const QString& file : dir.entryList({u"*.json"_s}, QDir::Files)) {
    const std::optional<InputSet> set = ReadSet(dir.filePath(file));
    // A file is the set it says only when it sits under that set's name.
    if (set && FileNameOf(set->name) == file) names.push_back(set->name);
  }
  // Sorted in QString order, that is, by UTF-16 code units.
  std::sort(names.begin(), names.end());
  return names;
}

bool InputSets::Contains(const QString& name) const {
  // Only tests that the file exists. Whether it reads is left to Load.
  return !folder_.isEmpty() && QFile::exists(PathOf(name));
}

std::optional<InputSet> InputSets::Load(const QString& name) const {
  if (folder_.isEmpty()) return std::nullopt;
  std::optional<InputSet> set = ReadSet(PathOf(name));
  // A file that sits under this name but holds another name is not taken.
  if (!set || set->name != name) return std::nullopt;
  return set;
}

bool InputSets::Save(const InputSet& set, QString* error) const {
  auto fail = [error](const QString& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (folder_.isEmpty()) return fail(u"没有保存方案的文件夹"_s);
  // The folder is created on the first save.
  if (!QDir().mkpath(folder_)) return fail(u"无法创建文件夹 "_s + folder_);
  QJsonObject object;
  object.insert(u"name"_s, set.name);
  object.insert(u"platform"_s, set.platform);
  object.insert(u"cities"_s, ArrayOf(set.cityLines));
  object.insert(u"keywords"_s, ArrayOf(set.keywords));
  // QSaveFile writes to a temporary file, and commit swaps it in. A failure at open or commit
  // leaves an older set of the same name untouched.
  QSaveFile file(PathOf(set.name));
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  file.write(QJsonDocument(object).toJson());
  if (!file.commit()) return fail(file.errorString());
  return true;
}

}  // namespace varnelo
