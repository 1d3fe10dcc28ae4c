/*
 * Fetches one http or https body into a local file and blocks until it is done. A local QEventLoop
 * runs until the reply finishes. Three checks can each abort the reply: a single-shot deadline
 * timer, the Content-Length header and the running size count in the readyRead handler. Only the
 * first reason is kept. Bytes go through a QSaveFile, which is committed only when nothing failed,
 * the reply has no network error and the status is 2xx; otherwise writing is cancelled and the
 * target keeps its old content.
 */
#include "app/platform/downloader.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace zorvex::app {

namespace {

// Passed to setMaximumRedirectsAllowed; a chain longer than this ends the reply with a network
// error, and that error's text becomes the failure.
constexpr int kMaxRedirects = 5;

}  // namespace

bool IsWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

HttpDownloader::HttpDownloader(int timeoutMs, qint64 maxBytes)
    : timeoutMs_(timeoutMs), maxBytes_(maxBytes) {}

DownloadResult HttpDownloader::DownloadToFile(const QUrl& url, const QString& filePath) {
    // Checked before the QSaveFile is opened, so a rejected address never touches filePath.
    if (!IsWebUrl(url)) return {false, "not an http or https address: " + url.toString()};

    // The body goes to a temporary file that replaces filePath only when the
    // whole download succeeded.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) return {false, "cannot write " + filePath};

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(timeoutMs_);
    // A cached or compressed body would make the size cap count the wrong bytes.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);

    QNetworkReply* reply = network.get(request);
    QString failure;
    // Only the first reason is kept. abort() itself ends the reply with an error, and the check at
    // the end would otherwise report that error instead of the real cause.
    auto fail = [&](const QString& why) {
        if (failure.isEmpty()) failure = why;
        reply->abort();
    };
    auto store = [&] {
        const QByteArray chunk = reply->readAll();
        // The cap is checked before writing, so an oversized chunk is never stored. With the
        // default cap of 262144 and 262000 bytes already written, a 200-byte chunk gives 262200
        // and aborts.
        if (file.size() + chunk.size() > maxBytes_) {
            fail(QString("larger than %1 bytes").arg(maxBytes_));
            return;
        }
        if (file.write(chunk) != chunk.size()) fail("cannot write " + filePath);
    };

    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop,
                     [&] { fail(QString("no answer within %1 ms").arg(timeoutMs_)); });
    // Rejects a body the server announces as too large before any of it arrives. Without a
    // Content-Length header, only the running count in store applies.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes_) {
            fail(QString("larger than %1 bytes").arg(maxBytes_));
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, store);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs_);
    // A reply that has already finished will not emit finished again, and exec() would then wait
    // for the deadline.
    if (!reply->isFinished()) loop.exec();
    deadline.stop();

    // Collects bytes still buffered after the last readyRead; this is skipped once the reply has
    // an error.
    if (failure.isEmpty() && reply->error() == QNetworkReply::NoError) store();
    if (failure.isEmpty() && reply->error() != QNetworkReply::NoError) {
        failure = reply->errorString();
    }
    // A reply with no HTTP status reads as 0, so it fails here as "HTTP status 0".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (failure.isEmpty() && (status < 200 || status > 299)) {
        failure = QString("HTTP status %1").arg(status);
    }
    if (!failure.isEmpty()) {
        file.cancelWriting();
        return {false, failure};
    }
    if (!file.commit()) return {false, "cannot write " + filePath};
    return {true, {}};
}

}  // namespace zorvex::app
