/*
 * Out-of-line members of the platform fakes. The downloader writes a fixed body or fails on
 * demand. The machine store and the settings store keep their values in maps, each keyed by one
 * string.
 */
#include "tests/support/platform_fakes.h"

#include <QIODevice>
#include <QSaveFile>

namespace zorvex::app {

DownloadResult FakeDownloader::DownloadToFile(const QUrl& url, const QString& filePath) {
    // The URL is recorded before the success check, so failed requests are listed too.
    requested.append(url);
    if (!succeed) return {false, "fake failure"};
    // QSaveFile writes to a temporary file and replaces filePath only on commit, so a failed or
    // short write leaves no partial file.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.commit()) {
        return {false, "cannot write " + filePath};
    }
    return {true, {}};
}

namespace {

// Joins the key path and the name into one map key, with a newline between them.
QString ValueId(const QString& keyPath, const QString& name) {
    return keyPath + '\n' + name;
}

}  // namespace

void MemoryMachineStore::SetValue(const QString& keyPath, const QString& name,
                                  const QByteArray& bytes) {
    values_[ValueId(keyPath, name)] = StoredValue{StoredValue::Status::Present, bytes};
}

void MemoryMachineStore::SetUnreadable(const QString& keyPath, const QString& name) {
    values_[ValueId(keyPath, name)] = StoredValue{StoredValue::Status::Unreadable, {}};
}

StoredValue MemoryMachineStore::ReadValue(const QString& keyPath, const QString& name) const {
    // A value is found only if its key was added with AddKey. Otherwise, and for names never set,
    // a default StoredValue is returned.
    if (!keys_.contains(keyPath)) return {};
    return values_.value(ValueId(keyPath, name));
}

QString MemorySettingsStore::ReadString(const QString& section, const QString& key) const {
    // A missing entry reads as kNotSet.
    return values_.value(section + "/" + key, kNotSet);
}

bool MemorySettingsStore::WriteString(const QString& section, const QString& key,
                                      const QString& value) {
    // While not writable, nothing is stored and Exists keeps its earlier answer.
    if (!writable_) return false;
    values_[section + "/" + key] = value;
    // The first successful write makes the store exist.
    exists_ = true;
    return true;
}

}  // namespace zorvex::app
