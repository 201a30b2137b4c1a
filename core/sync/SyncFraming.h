#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

// The byte layer shared by the writer and the reader of a sync connection: every item is one kind
// byte, a four-byte little-endian payload length and the payload.
namespace SyncFraming {

inline constexpr quint8 KindMessage = 1;
inline constexpr quint8 KindFile = 2;
inline constexpr qint64 HeaderSize = 5;
// The writer hands the stream at most this much at a time, header included.
inline constexpr qint64 UnitSize = 4096;
// A message is kept whole in memory on both sides; nothing the conversation sends comes near this.
inline constexpr quint32 MaximumMessageLength = 16u * 1024u * 1024u;
// Before a computer is paired it may only ask to pair and for name and type: a few hundred bytes. Its
// messages are refused at the length field, before anything is buffered.
inline constexpr quint32 MaximumUntrustedMessageLength = 64u * 1024u;
// The length field is 32 bits and the header counts towards the progress total.
inline constexpr quint64 MaximumFileLength = 0xFFFFFFFFull - HeaderSize;

// Classes a message may contain: dictionaries, arrays and sets of plain values.
[[nodiscard]] QStringList allowedMessageClasses();

// What the other computer calls itself, cleaned of hidden and reordering characters and cut to 80.
[[nodiscard]] QString shownPeerName(const QVariant& value);

// A text of the string table "LocalizedGNRCoreSync" (empty when the key is missing).
[[nodiscard]] QString localizedSyncText(const QString& key);

} // namespace SyncFraming

uint32_t uint32FromLittleEndianData(const unsigned char* bytes);
void createLittleEndianCharArrayFromUINT32(unsigned char* bytes, uint32_t value);
