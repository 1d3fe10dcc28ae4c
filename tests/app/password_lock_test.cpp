/*
 * Checks the password lock over a machine store in which FileMachineStore maps a key path to
 * nested folders and keeps each value as a file inside them. PasswordLock counts as locked only
 * when the lock key folder exists. Verify matches typed text exactly against the encoded ps value
 * and also accepts the master password. StoreOnDisk puts the real layout on a temporary root and
 * lists every entry, so tests can prove that checking only reads. Encoding is a byte-wise XOR with
 * kLockEncodingKey, which undoes itself.
 */
#include "app/core/lock/password_lock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "tests/support/fixtures.h"
#include "tests/support/platform_fakes.h"

namespace zorvex::app {
namespace {

// The store's real layout on a temporary root.
struct StoreOnDisk {
    // The root ends in HKEY_LOCAL_MACHINE, so KeyFolder mirrors the default layout checked in
    // KeyPathMapsToFolders, only under the temp folder.
    StoreOnDisk() : store(QString::fromStdString(dir.Path()) + "/HKEY_LOCAL_MACHINE") {}
    QString KeyFolder() const { return store.KeyFolder(kLockKeyPath); }
    void AddKey() const { ASSERT_TRUE(QDir().mkpath(KeyFolder())); }
    // Creates the key folder first, then writes the raw bytes as the ps value file.
    void SetPs(const QByteArray& bytes) const {
        AddKey();
        test::WriteFile((KeyFolder() + "/ps").toStdString(), bytes.toStdString());
    }
    // Lists all entries under the temp root recursively; comparing lists taken before and after a
    // call shows whether anything was created.
    QStringList Entries() const {
        QStringList all;
        QDirIterator it(QString::fromStdString(dir.Path()), QDir::AllEntries | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) all << it.next();
        return all;
    }
    test::TempDir dir;
    FileMachineStore store;
};

TEST(PasswordLockTest, KeyPathMapsToFolders) {
    // A default store roots at a fixed system folder, and each segment of the key path becomes one
    // folder.
    EXPECT_EQ(FileMachineStore().KeyFolder(kLockKeyPath),
              "/etc/zorvex/registry/HKEY_LOCAL_MACHINE/Software/Microsoft/Windows/CurrentVersion/"
              "Check_PsP");
}

TEST(PasswordLockTest, WithoutTheKeyThereIsNoLockAndNothingIsCreated) {
    StoreOnDisk disk;
    const PasswordLock lock(disk.store);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_FALSE(lock.Verify("anything"));
    EXPECT_TRUE(lock.Verify(""));  // reads as a missing value; only ever asked with the key present
    // Neither query created the key folder or any file.
    EXPECT_TRUE(disk.Entries().isEmpty());
}

TEST(PasswordLockTest, StoredPasswordsAndTheMasterPassword) {
    struct Case {
        const char* name;
        bool hasValue;
        QByteArray stored;  // encoded bytes
        QString typed;
        bool unlocks;
    };
    const QByteArray secret = EncodeLockPassword(QStringLiteral("Secret"));
    // A key without a ps value behaves like an empty stored password. Matching is exact in letter
    // case and spacing. The master password works only in lower case, whether or not a value is
    // stored.
    const Case cases[] = {
        {"key without ps, empty field", false, {}, "", true},
        {"key without ps, some text", false, {}, "Secret", false},
        {"right password", true, secret, "Secret", true},
        {"differs in letter case", true, secret, "secret", false},
        {"trailing space", true, secret, "Secret ", false},
        {"empty field", true, secret, "", false},
        {"master password", true, secret, "wexqim", true},
        {"master password in capitals", true, secret, "WEXQIM", false},
        {"master password, no value", false, {}, "wexqim", true},
        {"non-ASCII password", true, EncodeLockPassword(QStringLiteral("密码1")), "密码1", true},
        {"empty stored value", true, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreOnDisk disk;
        if (c.hasValue)
            disk.SetPs(c.stored);
        else
            disk.AddKey();
        const QStringList before = disk.Entries();
        const PasswordLock lock(disk.store);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_EQ(lock.Verify(c.typed), c.unlocks);
        EXPECT_EQ(disk.Entries(), before);  // verifying only reads
    }
}

TEST(PasswordLockTest, AnUnreadableValueMatchesOnlyTheMasterPassword) {
    StoreOnDisk disk;
    disk.AddKey();
    // A folder named ps makes the value exist but fail to read, giving the Unreadable status.
    ASSERT_TRUE(QDir().mkpath(disk.KeyFolder() + "/ps"));  // not a file
    const PasswordLock lock(disk.store);
    EXPECT_EQ(disk.store.ReadValue(kLockKeyPath, "ps").status, StoredValue::Status::Unreadable);
    // Unlike a missing value, an unreadable one does not match empty text.
    EXPECT_FALSE(lock.Verify(""));
    EXPECT_TRUE(lock.Verify("wexqim"));

    // The in-memory store reaches the same result through its own unreadable flag.
    MemoryMachineStore memory;
    memory.AddKey(kLockKeyPath);
    memory.SetUnreadable(kLockKeyPath, kLockValueName);
    EXPECT_FALSE(PasswordLock(memory).Verify(""));
}

TEST(PasswordLockTest, EncodingIsAByteWiseXorWithoutZeroBytes) {
    const QByteArray plain = QStringLiteral("Ab 密").toUtf8();
    const QByteArray encoded = EncodeLockPassword(plain);
    ASSERT_EQ(encoded.size(), plain.size());
    for (qsizetype i = 0; i < plain.size(); ++i) {
        // Each encoded byte equals the plain byte XOR the key, and no byte of this sample encodes
        // to zero.
        EXPECT_EQ(static_cast<unsigned char>(encoded[i]),
                  static_cast<unsigned char>(plain[i]) ^ kLockEncodingKey);
        EXPECT_NE(encoded[i], '\0');
    }
    // Encoding the encoded bytes gives the plain bytes back, since XOR with the same key cancels
    // out.
    EXPECT_EQ(EncodeLockPassword(encoded), plain);
    EXPECT_TRUE(EncodeLockPassword(QString()).isEmpty());
}

}  // namespace
}  // namespace zorvex::app
