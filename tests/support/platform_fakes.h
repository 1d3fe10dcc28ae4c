// Stand-ins for the platform services of app/platform/: each records what it
// was asked and answers as the test sets it, so tests and the scripted tools
// run without a desktop, a network, a sound device or the machine-wide store.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <vector>

#include "app/platform/camera_sound.h"
#include "app/platform/desktop_notifier.h"
#include "app/platform/downloader.h"
#include "app/platform/launcher_entry.h"
#include "app/platform/machine_store.h"
#include "app/platform/power.h"
#include "app/platform/settings_store.h"
#include "app/platform/shell.h"

namespace zorvex::app {

// Records the calls instead of opening anything.
class RecordingShell : public Shell {
public:
    bool OpenUrl(const QUrl& url) override {
        opened.append(url);
        return result;
    }
    QList<QUrl> opened;
    bool result = true;
};

// Writes a fixed body or fails, recording the URLs it was asked for.
class FakeDownloader : public Downloader {
public:
    DownloadResult DownloadToFile(const QUrl& url, const QString& filePath) override;

    QList<QUrl> requested;
    bool succeed = true;
    QByteArray body;
};

// Records the requests.
class FakeCameraSound : public CameraSound {
public:
    void Play(const QString& wavPath) override { played.append(wavPath); }
    QStringList played;
};

// The machine-wide store in memory.
class MemoryMachineStore : public MachineStore {
public:
    void AddKey(const QString& keyPath) { keys_.insert(keyPath); }
    void SetValue(const QString& keyPath, const QString& name, const QByteArray& bytes);
    void SetUnreadable(const QString& keyPath, const QString& name);

    bool KeyExists(const QString& keyPath) const override { return keys_.contains(keyPath); }
    StoredValue ReadValue(const QString& keyPath, const QString& name) const override;

private:
    QSet<QString> keys_;
    QMap<QString, StoredValue> values_;
};

// system.ini in memory; it exists once a value has been written.
class MemorySettingsStore : public SettingsStore {
public:
    bool Exists() const override { return exists_; }
    QString ReadString(const QString& section, const QString& key) const override;
    bool WriteString(const QString& section, const QString& key, const QString& value) override;
    void SetWritable(bool writable) { writable_ = writable; }

private:
    bool exists_ = false;
    bool writable_ = true;
    QMap<QString, QString> values_;
};

// Records the notifications instead of showing them.
class RecordingDesktopNotifier : public DesktopNotifier {
public:
    void Notify(const QString& summary, const QString& body) override {
        shown << summary + "|" + body;
    }
    QStringList shown;
};

// Records the updates.
class RecordingLauncherEntry : public LauncherEntry {
public:
    struct Update {
        double fraction;
        int remaining;
        bool visible;
    };
    void ShowProgress(double fraction, int remaining) override {
        updates.push_back({fraction, remaining, true});
    }
    void HideProgress() override { updates.push_back({0, 0, false}); }
    std::vector<Update> updates;
};

// Counts the calls instead of powering off.
class RecordingPowerControl : public PowerControl {
public:
    bool PowerOff(QString* error) override {
        ++calls;
        if (!result && error != nullptr) *error = QStringLiteral("refused");
        return result;
    }
    int calls = 0;
    bool result = true;
};

}  // namespace zorvex::app
