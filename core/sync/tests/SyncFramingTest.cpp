/*
 * Sends sync messages and files through CommunicationOutputDelegate, and checks both the bytes it
 * writes and what CommunicationInputDelegate makes of them. An item on the wire is one kind byte
 * (1 for a message, 2 for a file), a four-byte little-endian payload length, and the payload.
 * Round-trip tests let wireBytes() collect a writer's output and feed it to a reader, whose
 * callbacks a Recorder notes in order. The limit tests build items by hand instead, because they
 * need headers and payloads that break the rules.
 */
#include "sync/CommunicationInputDelegate.h"
#include "sync/CommunicationMessageDelegate.h"
#include "sync/CommunicationOutputDelegate.h"
#include "sync/SyncFraming.h"

#include "plist/KeyedArchiver.h"

#include <QBuffer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Remembers everything a reader or writer reports.
struct Recorder : CommunicationMessageDelegate
{
    // Messages and files go into the one events list, so a test can compare the order across both
    // kinds; the full map is kept apart for content checks.
    void handleIncomingMessage(const QVariantMap& message) override { events << QStringLiteral("message:") + message.value(QStringLiteral("type")).toString(); messages << message; }
    void handleIncomingFile(const QString& path) override
    {
        // The reader has a single path for received files, so the content must be read during this
        // callback; the next file in the stream replaces it.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        files << file.readAll();
        events << QStringLiteral("file:%1").arg(files.last().size());
    }
    void incomingFileIsStillInProgress(float fraction) override { incoming << fraction; }
    void outgoingFileIsStillInProgress(float fraction) override { outgoing << fraction; }
    // Counted rather than flagged, so that a test can demand exactly one close and notice a
    // second.
    void closeConnection() override { ++closed; }
    void stopSyncModeWithError(const QString&) override { ++errors; }
    void stopSyncModeWithoutError() override {}
    void outgoingFileCouldNotBeSent(const QString& path, const QString&) override { unsent << path; }

    QStringList events;
    QList<QVariantMap> messages;
    QList<QByteArray> files;
    QList<float> incoming;
    QList<float> outgoing;
    QStringList unsent;
    int closed = 0;
    int errors = 0;
};

// A write-only device that records the size of every write.
class RecordingDevice : public QIODevice
{
public:
    // Opened at construction because QIODevice refuses writes while it is closed.
    RecordingDevice() { open(QIODevice::WriteOnly); }
    QByteArray bytes;
    QList<qint64> writes;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Takes the whole block each time, so the writer never has to deal with a partial write, and
    // the recorded sizes show how it cuts a file into units.
    qint64 writeData(const char* data, qint64 len) override
    {
        bytes.append(data, len);
        writes << len;
        return len;
    }
};

QVariantMap message(const QString& type, const QVariantMap& content = {})
{
    // The contentDict key is left out when there is no content, so message("a") is a map with the
    // type alone.
    QVariantMap m{{QStringLiteral("type"), type}};
    if (!content.isEmpty())
        m.insert(QStringLiteral("contentDict"), content);
    return m;
}

// Builds one raw item. A negative announcedLength means the true payload size; any other value
// goes into the header as it is, so an item can claim more than it carries: an empty payload
// announced as 16 MiB + 1 is still just five bytes long.
QByteArray item(quint8 kind, const QByteArray& payload, qint64 announcedLength = -1)
{
    unsigned char header[5];
    header[0] = kind;
    createLittleEndianCharArrayFromUINT32(header + 1, quint32(announcedLength < 0 ? payload.size() : announcedLength));
    return QByteArray(reinterpret_cast<const char*>(header), 5) + payload;
}

QByteArray archived(const QVariant& root)
{
    // A root that cannot be archived gives an empty payload, which the reader would see as a
    // message of length zero.
    return KeyedArchiver::archivedDataWithRootObject(root).value_or(QByteArray());
}

class SyncFramingTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }

    // What a writer puts on the wire for the given queue.
    QByteArray wireBytes(const std::function<void(CommunicationOutputDelegate&)>& queue, Recorder* recorder = nullptr)
    {
        // The bytes are returned as soon as queue() is done and no event loop runs in between, so
        // these tests rely on the writer sending within sendDict() and sendFile().
        RecordingDevice device;
        CommunicationOutputDelegate writer(&device);
        Recorder local;
        writer.setMessageDelegate(recorder ? recorder : &local);
        queue(writer);
        return device.bytes;
    }

    // The reader is given the address of the recorder, so the recorder has to outlive it; the
    // tests declare it first. The path is needed for any file to be accepted, as the
    // file_without_path case below shows.
    std::unique_ptr<CommunicationInputDelegate> reader(Recorder& recorder)
    {
        auto r = std::make_unique<CommunicationInputDelegate>();
        r->setMessageDelegate(&recorder);
        r->setFilePathForReceivedFiles(m_dir.filePath(QStringLiteral("received_file.temp")));
        return r;
    }

    QTemporaryDir m_dir;
};

TEST_F(SyncFramingTest, littleEndianLengthField)
{
    unsigned char bytes[4];
    // The least significant byte comes first: 0x12345678 is stored as 78 56 34 12. The all-ones
    // value then checks that a set top bit survives the way back without turning negative.
    createLittleEndianCharArrayFromUINT32(bytes, 0x12345678u);
    EXPECT_EQ(bytes[0], 0x78);
    EXPECT_EQ(bytes[3], 0x12);
    EXPECT_EQ(uint32FromLittleEndianData(bytes), 0x12345678u);
    createLittleEndianCharArrayFromUINT32(bytes, 0xFFFFFFFFu);
    EXPECT_EQ(uint32FromLittleEndianData(bytes), 0xFFFFFFFFu);
}

// A message and a file, split into two reads at every offset, arrive whole and in order.
TEST_F(SyncFramingTest, twoItemStreamSplitAtEveryOffset)
{
    QByteArray fileContent;
    // Since 7 and 256 share no factor, the first 256 steps give every byte value once. The content
    // therefore includes zeros and bytes equal to the kind markers, and the reader can find the
    // end of the file by its length alone.
    for (int i = 0; i < 300; ++i)
        fileContent.append(char(i * 7));
    const QString path = writeFile(QStringLiteral("media.jpg"), fileContent);
    const QVariantMap ping = message(QStringLiteral("sync_send_resource_with_resource_id"),
                                     {{QStringLiteral("resourceID"), QStringLiteral("pictures/a.jpg")}});
    const QByteArray wire = wireBytes([&](CommunicationOutputDelegate& w) {
        w.sendDict(ping);
        w.sendFile(path);
    });
    ASSERT_GT(wire.size(), 300);
    // Both ends are included: at split 0 the first read is empty and at wire.size() the second one
    // is, and an empty read must change nothing.
    for (qsizetype split = 0; split <= wire.size(); ++split) {
        Recorder recorder;
        auto r = reader(recorder);
        r->readBytes(wire.constData(), split);
        r->readBytes(wire.constData() + split, wire.size() - split);
        ASSERT_EQ(recorder.events, (QStringList{QStringLiteral("message:sync_send_resource_with_resource_id"),
                                                QStringLiteral("file:300")}))
            << "split at " << split;
        EXPECT_EQ(recorder.messages.first(), ping);
        EXPECT_EQ(recorder.files.first(), fileContent);
        EXPECT_EQ(recorder.closed, 0);
        // Shows that the reader took the last item to its end and is not waiting for more of it.
        EXPECT_TRUE(r->isBetweenItems());
    }
    // One byte per read as well.
    Recorder recorder;
    auto r = reader(recorder);
    // Here even the five-byte header arrives in five pieces, so the reader must keep a partial
    // length between calls.
    for (const char byte : wire)
        r->readBytes(&byte, 1);
    EXPECT_EQ(recorder.events.size(), 2);
}

TEST_F(SyncFramingTest, severalItemsInOneReadInQueueOrder)
{
    const QString path = writeFile(QStringLiteral("f"), QByteArray(10, 'x'));
    const QByteArray wire = wireBytes([&](CommunicationOutputDelegate& w) {
        w.sendDict(message(QStringLiteral("a")));
        w.sendFile(path);
        w.sendDict(message(QStringLiteral("b"), {{QStringLiteral("set"), QVariant::fromValue(QSet<QString>{QStringLiteral("x"), QStringLiteral("y")})}}));
        w.sendFile(path);
    });
    Recorder recorder;
    auto r = reader(recorder);
    r->readBytes(wire.constData(), wire.size());
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("message:a"), QStringLiteral("file:10"),
                                            QStringLiteral("message:b"), QStringLiteral("file:10")}));
    // Sets travel as sets and arrive as lists of their members.
    QStringList members = recorder.messages.at(1).value(QStringLiteral("contentDict")).toMap().value(QStringLiteral("set")).toStringList();
    // A QSet has no fixed order, so the members are sorted before they are compared.
    members.sort();
    EXPECT_EQ(members, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

TEST_F(SyncFramingTest, fileUnitsAndProgressCountTheHeader)
{
    struct Case { const char* name; qint64 size; QList<qint64> writes; };
    // The header shares the first 4096-byte unit with the content. 4091 + 5 bytes fill one unit
    // exactly, 4092 + 5 leave one byte for a second write, 8197 + 5 make two full units and 10
    // bytes, and an empty file is the header alone.
    const Case cases[] = {
        {"fits_first_unit", 4091, {4096}},
        {"one_byte_more", 4092, {4096, 1}},
        {"three_units", 4091 + 4096 + 10, {4096, 4096, 10}},
        {"empty", 0, {5}},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(QStringLiteral("file_%1").arg(QLatin1String(c.name)), QByteArray(c.size, 'q'));
        RecordingDevice device;
        CommunicationOutputDelegate writer(&device);
        Recorder recorder;
        writer.setMessageDelegate(&recorder);
        writer.sendFile(path);
        EXPECT_EQ(device.writes, c.writes) << c.name;
        EXPECT_EQ(device.bytes.size(), c.size + 5) << c.name;
        ASSERT_FALSE(recorder.outgoing.isEmpty()) << c.name;
        // The last unit reports 1.0, and the end of the file 1.0 once more.
        EXPECT_EQ(recorder.outgoing.last(), 1.0f) << c.name;
        EXPECT_EQ(recorder.outgoing.at(recorder.outgoing.size() - 2), 1.0f) << c.name;
        // Progress is measured against content plus header: for 4092 bytes the first report is
        // 4096 / 4097, and for the empty file it is 5 / 5.
        EXPECT_FLOAT_EQ(recorder.outgoing.first(), float(qMin<qint64>(4096, c.size + 5)) / float(c.size + 5)) << c.name;
        EXPECT_TRUE(writer.isIdle());
    }
}

TEST_F(SyncFramingTest, incomingProgressEndsAtOneAndEmptyFileReplacesOldContent)
{
    // Stands for the remains of an earlier transfer. A reader that touched the file only when
    // content arrived would deliver these 11 bytes for the empty file.
    writeFile(QStringLiteral("received_file.temp"), "old content");
    const QString empty = writeFile(QStringLiteral("empty"), QByteArray());
    const QString big = writeFile(QStringLiteral("big"), QByteArray(9000, 'b'));
    const QByteArray wire = wireBytes([&](CommunicationOutputDelegate& w) {
        w.sendFile(empty);
        w.sendFile(big);
    });
    Recorder recorder;
    auto r = reader(recorder);
    // The wire is 5 + 9005 bytes, so the first read holds the whole empty file and the start of
    // the big one, and the last read brings the remaining 10 bytes.
    for (qsizetype at = 0; at < wire.size(); at += 1000)
        r->readBytes(wire.constData() + at, qMin<qsizetype>(1000, wire.size() - at));
    EXPECT_EQ(recorder.events, (QStringList{QStringLiteral("file:0"), QStringLiteral("file:9000")}));
    ASSERT_FALSE(recorder.incoming.isEmpty());
    EXPECT_EQ(recorder.incoming.last(), 1.0f);
    for (qsizetype i = 1; i < recorder.incoming.size(); ++i) {
        // A fraction of 1.0 ends a file, and the next file may start lower again; within one file
        // the fraction must not fall.
        if (recorder.incoming.at(i - 1) != 1.0f) {
            EXPECT_LE(recorder.incoming.at(i - 1), recorder.incoming.at(i));
        }
    }
}

TEST_F(SyncFramingTest, unsendableFilesAreReportedAndSkipped)
{
    Recorder recorder;
    const QString missing = m_dir.filePath(QStringLiteral("missing.jpg"));
    // Neither file may leave a byte on the wire: a lone header would make the reader take the
    // following message for file content.
    const QByteArray wire = wireBytes([&](CommunicationOutputDelegate& w) {
        w.sendFile(missing);
        w.sendFile(m_dir.path()); // a folder
        w.sendDict(message(QStringLiteral("after")));
    }, &recorder);
    EXPECT_EQ(recorder.unsent, (QStringList{missing, m_dir.path()}));
    Recorder received;
    auto r = reader(received);
    r->readBytes(wire.constData(), wire.size());
    EXPECT_EQ(received.events, QStringList{QStringLiteral("message:after")});
}

// Every breach closes the connection once and delivers nothing after it.
TEST_F(SyncFramingTest, limitBreachesCloseTheConnection)
{
    const QByteArray good = item(1, archived(message(QStringLiteral("ok"))));
    // The defaults switch each limit out of the way (largest possible free space, a path set, the
    // usual maximum), so a case breaks just the rule it names.
    struct Case { const char* name; QByteArray wire; quint64 freeSpace = ~0ull; bool noPath = false;
                  quint32 maximum = SyncFraming::MaximumMessageLength; };
    const Case cases[] = {
        {"message_over_16MiB", item(1, QByteArray(), 16u * 1024u * 1024u + 1)},
        // A computer that is not paired yet: refused at the length field, nothing buffered.
        {"message_over_the_lower_maximum", item(1, QByteArray(), SyncFraming::MaximumUntrustedMessageLength + 1), ~0ull, false,
         SyncFraming::MaximumUntrustedMessageLength},
        {"message_of_length_zero", item(1, QByteArray())},
        {"undecodable_message", item(1, QByteArray("not an archive at all"))},
        {"root_not_a_dictionary", item(1, archived(QStringLiteral("type")))},
        {"root_without_text_type", item(1, archived(QVariantMap{{QStringLiteral("type"), 3}}))},
        {"root_without_type", item(1, archived(QVariantMap{{QStringLiteral("kind"), QStringLiteral("x")}}))},
        {"date_class_not_allowed", item(1, archived(QVariantMap{{QStringLiteral("type"), QStringLiteral("x")}, {QStringLiteral("d"), QDateTime::currentDateTimeUtc()}}))},
        {"unknown_first_kind", QByteArray("\x07\x01\x00\x00\x00z", 6)},
        {"unknown_kind_after_an_item", good + QByteArray("\x09", 1)},
        {"file_larger_than_free_space", item(2, QByteArray(100, 'f')), 99},
        {"file_without_path", item(2, QByteArray(4, 'f')), ~0ull, true},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        auto r = reader(recorder);
        // Replaces the real disk figure, so that 100 announced bytes against 99 free ones give the
        // same result on any machine.
        r->setFreeSpaceProvider([&c](const QString&) { return c.freeSpace; });
        if (c.noPath)
            r->setFilePathForReceivedFiles(QString());
        r->setMaximumMessageLength(c.maximum);
        r->readBytes(c.wire.constData(), c.wire.size());
        // A sound message after the breach: a reader that went on would deliver "message:ok" or
        // close a second time.
        r->readBytes(good.constData(), good.size());
        EXPECT_EQ(recorder.closed, 1) << c.name;
        // Only this case has a complete item before the breach, and what was delivered by then
        // stays delivered.
        const QStringList expected = QString::fromLatin1(c.name) == QStringLiteral("unknown_kind_after_an_item")
            ? QStringList{QStringLiteral("message:ok")}
            : QStringList{};
        EXPECT_EQ(recorder.events, expected) << c.name;
    }

    // A lower maximum: the last length taken, the first refused.
    const qsizetype payload = good.size() - SyncFraming::HeaderSize;
    for (const bool fits : {true, false}) {
        Recorder recorder;
        auto r = reader(recorder);
        // The maximum is compared with the payload length, without the header, and is itself
        // allowed: a payload equal to it passes, one byte more closes the connection.
        r->setMaximumMessageLength(quint32(fits ? payload : payload - 1));
        r->readBytes(good.constData(), good.size());
        EXPECT_EQ(recorder.closed, fits ? 0 : 1);
        EXPECT_EQ(recorder.events, fits ? QStringList{QStringLiteral("message:ok")} : QStringList{});
    }
}

TEST_F(SyncFramingTest, tooLargeFileIsRefusedBeforeAnyByteIsSent)
{
    // A file of exactly MaximumFileLength is already too large, whereas a message of exactly its
    // maximum is still taken.
    const QString path = m_dir.filePath(QStringLiteral("huge"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A sparse file: no disk space is used.
    ASSERT_TRUE(file.resize(qint64(SyncFraming::MaximumFileLength)));
    file.close();
    Recorder recorder;
    const QByteArray wire = wireBytes([&](CommunicationOutputDelegate& w) {
        w.sendFile(path);
        w.sendDict(message(QStringLiteral("next")));
    }, &recorder);
    EXPECT_EQ(recorder.unsent, QStringList{path});
    // Comparing the whole wire with a hand-built item proves that not even a header was written
    // for the refused file, and that the queue went on to the next entry.
    EXPECT_EQ(wire, item(1, archived(message(QStringLiteral("next")))));
}

} // namespace
