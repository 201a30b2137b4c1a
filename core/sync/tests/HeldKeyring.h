#pragma once

#include "sync/SyncDeviceIdentity.h"

#include <QStringList>

#include <gtest/gtest.h>

// A keyring that answers only when the test says so, or never (its password prompt left open). The
// plain calls, which would wait for it, fail the test.
class HeldKeyring : public SyncSecretStore
{
public:
    std::optional<QByteArray> readSecret(const QString&) override
    {
        ADD_FAILURE() << "waited for the keyring";
        return std::nullopt;
    }
    bool writeSecret(const QString&, const QByteArray&) override
    {
        ADD_FAILURE() << "waited for the keyring";
        return false;
    }
    void askForSecret(const QString& key, QObject*, AnswerHandler answer) override
    {
        asked.append(key);
        pendingAsk = std::move(answer);
    }
    void keepSecret(const QString& key, const QByteArray& secret, QObject*, AnswerHandler answer) override
    {
        kept.append(key);
        keptSecret = secret;
        pendingKeep = std::move(answer);
    }

    QStringList asked;
    QStringList kept;
    QByteArray keptSecret;
    AnswerHandler pendingAsk;
    AnswerHandler pendingKeep;
};
