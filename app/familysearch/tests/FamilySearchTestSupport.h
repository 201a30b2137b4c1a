/*
 * Lets tests send one request through a coordinator and see what came back. RawRequestJob turns
 * its public fields into a connection's request when start() runs, so they have to be set before
 * the job is queued. RecordingDelegate writes down the callbacks and spins the event loop until
 * enough of them are in. The settings from seamsFor() point the coordinator at a single base
 * address.
 */
#pragma once

#include "FakeFamilySearchService.h"
#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/FamilySearchCoordinator.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

// A job that sends one request and keeps what came back.
class RawRequestJob : public BaseFamilySearchJob
{
public:
    QString function;
    QVariantMap parameters;
    QByteArray body;
    QString type;
    bool wantsCache = true;
    std::shared_ptr<const XmlDocument> cached;
    std::shared_ptr<const XmlDocument> document;

    using BaseFamilySearchJob::BaseFamilySearchJob;
    void start() override
    {
        BaseFamilySearchJob::start();
        FamilySearchConnection* connection = newConnection();
        // Null and empty differ here: a null body leaves a plain retrieval, while an empty but
        // non-null one is still handed over for a POST.
        if (!body.isNull())
            connection->setHTTPBodyForPost(body);
        connection->retrieveFunction(function, parameters);
    }
    QString jobTypeIdentifierForContingents() const override { return type; }
    bool wantsCachedDocuments() const override { return wantsCache; }
    void retrievedXMLDocumentFromCache(const std::shared_ptr<const XmlDocument>& doc, FamilySearchConnection*) override
    {
        cached = doc;
        callDidFoundResponseInCacheSelector();
    }
    void retrievedXMLDocument(const std::shared_ptr<const XmlDocument>& doc, FamilySearchConnection*) override
    {
        document = doc;
        completed();
    }
};

// Hears a job's callbacks, in order.
class RecordingDelegate : public QObject, public FamilySearchJobDelegate
{
public:
    QStringList calls;
    std::optional<Error> lastError;
    void familySearchJobCompleted(BaseFamilySearchJob*) override { record(QStringLiteral("completed")); }
    void familySearchJobFailed(BaseFamilySearchJob*, const std::optional<Error>& error) override
    {
        // Stored before the callback is recorded, so the error is in place once waitFor() sees the
        // entry.
        lastError = error;
        record(QStringLiteral("failed"));
    }
    void familySearchJobDidFoundCacheResponse(BaseFamilySearchJob*) override { record(QStringLiteral("cache")); }

    // Waits until `count` callbacks have come.
    bool waitFor(int count, int timeoutMs = TestSupport::HangGuardMs)
    {
        return QTest::qWaitFor([&] { return calls.size() >= count; }, timeoutMs);
    }

private:
    void record(const QString& call) { calls.append(call); }
};

inline FamilySearchCoordinatorSeams seamsFor(const QString& baseURL)
{
    FamilySearchCoordinatorSeams seams;
    seams.baseURLs = {baseURL};
    seams.requestTimeoutMs = 3000;
    return seams;
}
