/*
 * Turns text into the pages of the site and hands them to the workers. Markup collects in
 * m_currentPageString, while side bar, footer and deferred texts are only noted with their
 * position in it. writePageStringToFile() cuts the text at these positions, encodes the pieces as
 * UTF-8 into shared memory blocks and packs them into a job that joins pieces and blocks and
 * writes the file. With workers, jobs gather in a batch that flushPageBatch() sends off. The page
 * buffer belongs to the thread that builds the pages; the jobs see only their own pieces, and the
 * list of free blocks has a mutex.
 */
#include "website/classic/WebSiteExport.h"

#include "model/BaseMedia.h"
#include "model/MediaContainer.h"
#include "model/MediaPicture.h"
#include "model/MediaURL.h"
#include "model/Note.h"
#include "model/NoteContainer.h"

#include "foundation/Format.h"

#include <QLocale>
#include <QVarLengthArray>
#include <QUrl>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>

// ---------------------------------------------------------------------------------------------------------------
// Escaping

QString WebSiteExport::html(const QString& text)
{
    // Works character by character, so the "&" of an entity just written is not escaped again.
    // Calling it twice on the same text would do that: "&" becomes "&amp;" and then "&amp;amp;".
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        // The page writer turns "^" into a quote; data keep theirs.
        case '^': out += QLatin1String("&#94;"); break;
        default: out += c;
        }
    }
    return out;
}

QString WebSiteExport::htmlWithBreaks(const QString& text)
{
    // Escaping comes first; the other way round the "<br>" tags would themselves be escaped and
    // show up as text.
    QString out = html(text);
    out.replace(QLatin1Char('\r'), QLatin1String("<br>"));
    out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return out;
}

// Returns the address escaped and ready for an href attribute, or a null string if it is no link
// to a web page. Callers test for empty and then show plain text.
QString WebSiteExport::safeWebLink(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    // Text without a scheme has no host, and neither has a "mailto:" address; both end here. An
    // "ftp" address has a host and is turned away by the scheme test below.
    if (!parsed.isValid() || parsed.host().isEmpty())
        return {};
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    // First percent-encoded, then escaped for HTML: the "&" between query parameters stays in the
    // encoded address and must become "&amp;" in the attribute.
    return html(QString::fromUtf8(parsed.toEncoded()));
}

// ---------------------------------------------------------------------------------------------------------------
// Page text

namespace {

#if defined(__SSE2__)
// Tells whether the eight UTF-16 units from `at` on are all below 0x80. All eight must be
// readable, so callers check the remaining length first; no alignment is needed.
bool eightAscii(const char16_t* at)
{
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // The mask keeps the bits that ASCII never has. A unit without them compares equal to zero and
    // sets two bits of the result, so eight ASCII units give 0xFFFF. "é" (0x00E9) leaves 0x0080
    // and clears its two bits.
    return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(chars, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128()))
        == 0xFFFF;
}
#endif

// The UTF-8 length of `text`; -1 when it has a surrogate, which Qt then encodes.
qsizetype utf8Size(QStringView text)
{
    const char16_t* source = text.utf16();
    const qsizetype length = text.size();
    qsizetype size = 0;
    bool surrogates = false;
    qsizetype i = 0;
    const auto add = [&](char16_t c) {
        // One byte, plus one from 0x80, plus one from 0x800: "A" counts 1, "é" 2 and "€" (0x20AC)
        // 3.
        size += 1 + (c >= 0x80) + (c >= 0x800);
        // A single comparison for the range 0xD800 to 0xDFFF: smaller values wrap around in 16
        // bits and become large. "A" gives 0x2841 and 0xE000 gives 0x800, both outside.
        surrogates |= char16_t(c - 0xD800) < 0x800;
    };
#if defined(__SSE2__)
    for (; i + 8 <= length; i += 8) {
        if (eightAscii(source + i)) {
            size += 8;
            continue;
        }
        for (qsizetype k = i; k < i + 8; ++k)
            add(source[k]);
    }
#endif
    // Counts the fewer than eight units left over, or the whole text where there is no SSE2.
    for (; i < length; ++i)
        add(source[i]);
    return surrogates ? -1 : size;
}

// Writes the UTF-8 of `text` (no surrogates) to `target`.
void encodeUtf8(QStringView text, char* target)
{
    // The target needs room for exactly utf8Size() bytes; nothing here checks it. Both functions
    // must therefore agree on the length of each character.
    const char16_t* source = text.utf16();
    const qsizetype length = text.size();
    qsizetype i = 0;
    while (i < length) {
#if defined(__SSE2__)
        // Tried again after every single character, so one umlaut does not cost the fast path for
        // the rest of the text.
        while (i + 8 <= length && eightAscii(source + i)) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
            // Narrows eight units to eight bytes, unchanged because all are below 0x80. Only the
            // lower half of the register is stored, so nothing is written beyond these eight
            // bytes.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(chars, chars));
            i += 8;
            target += 8;
        }
        // The fast path may end exactly at the end of the text; without this test the next line
        // would read one unit too far.
        if (i == length)
            break;
#endif
        // One character in one, two or three bytes. "€" (0x20AC) takes the last branch and becomes
        // E2 82 AC.
        const char16_t c = source[i++];
        if (c < 0x80) {
            *target++ = char(c);
        } else if (c < 0x800) {
            *target++ = char(0xC0 | (c >> 6));
            *target++ = char(0x80 | (c & 0x3F));
        } else {
            *target++ = char(0xE0 | (c >> 12));
            *target++ = char(0x80 | ((c >> 6) & 0x3F));
            *target++ = char(0x80 | (c & 0x3F));
        }
    }
}

// `text` as UTF-8 appended to `data`. Pages are nearly all ASCII: eight characters at a time while
// they are. A piece with a surrogate goes through Qt, so that odd data come out exactly as Qt writes
// them.
void appendUtf8(QByteArray& data, QStringView text)
{
    const qsizetype size = utf8Size(text);
    if (size < 0) {
        data += text.toUtf8();
        return;
    }
    const qsizetype at = data.size();
    // Grown to the exact size first; the write address is taken afterwards, because growing may
    // move the data.
    data.resize(at + size);
    encodeUtf8(text, data.data() + at);
}

} // namespace

// For text that is encoded once and then shared by many pages, such as side bar and footer.
QByteArray WebSiteExport::utf8(QStringView text)
{
    QByteArray out;
    appendUtf8(out, text);
    return out;
}

namespace {

// Both places that fill the free list use this size, and pagePiece() relies on it: it takes any
// free block without asking how large it is.
constexpr qsizetype kBlockSize = 1024 * 1024;

} // namespace

void WebSiteExport::warmPageByteBlocks(qsizetype bytes)
{
    // Memory touched for the first time is slow to get (far more so in a virtual machine): idle
    // workers touch the blocks the pages will need, and the main thread finds them ready.
    if (m_workerThreadCount <= 0 || bytes <= 0)
        return;
    // The pool must run before tasks can be given to it below.
    startPool();
    if (!m_pageByteBlocks)
        m_pageByteBlocks = std::make_shared<PageByteBlocks>();
    // At most half of what may wait for the workers: person chart drawings take about the other half.
    const qsizetype blocks = std::min<qsizetype>(bytes / kBlockSize, qsizetype(kQueueBudgetKiB) * 1024 / 2 / kBlockSize);
    // Eight blocks to a task: 20 blocks make tasks of 8, 8 and 4. Below one megabyte the division
    // gives 0 and no task starts.
    for (qsizetype i = 0; i < blocks; i += 8) {
        // The task holds its own reference to the list, so the list lives until the last task is
        // done.
        m_pool->start([pool = m_pageByteBlocks, count = std::min<qsizetype>(8, blocks - i)] {
            for (qsizetype k = 0; k < count; ++k) {
                // Allocated and zeroed before the lock is taken, so the slow part does not hold up
                // pagePiece() on the same mutex.
                auto block = std::make_unique<char[]>(std::size_t(kBlockSize)); // zeroed: touched
                QMutexLocker lock(&pool->mutex);
                pool->free.push_back(std::move(block));
            }
        });
    }
}

// Copies the text as UTF-8 into memory that the returned piece keeps alive. The caller may reuse
// its buffer at once, and the piece may be released on another thread.
WebSiteExport::PagePiece WebSiteExport::pagePiece(QStringView text)
{
    // Filled only when the text has surrogates. Its being null later tells which way to fill the
    // memory: encode directly or copy what Qt made.
    QByteArray odd;
    qsizetype size = utf8Size(text);
    if (size < 0) {
        odd = text.toUtf8();
        size = odd.size();
    }
    // Page bytes wait for the workers in shared blocks of a megabyte: a few large allocations
    // rather than several per page, freed later on other threads (costly for the allocator).
    if (size > kBlockSize / 4) {
        // Above 256 KiB a piece gets memory of its own. So less than a quarter of a block is given
        // up when a smaller piece does not fit any more.
        auto own = std::shared_ptr<char[]>(new char[std::size_t(std::max<qsizetype>(size, 1))]);
        if (odd.isNull())
            encodeUtf8(text, own.get());
        else
            std::memcpy(own.get(), odd.constData(), std::size_t(size));
        // Points to the bytes but shares ownership of the whole array, so the array goes when the
        // last copy of the piece does.
        return {std::shared_ptr<const char>(own, own.get()), size};
    }
    // A piece is never split. With 900 KiB used, a piece of 200 KiB no longer fits in 1024, so a
    // new block begins and the last 124 KiB stay unused.
    if (!m_pageBytes || m_pageBytesUsed + size > kBlockSize) {
        // Blocks the workers are done with come back: memory touched for the first time costs
        // far more than the encoding (more so in a virtual machine).
        if (!m_pageByteBlocks)
            m_pageByteBlocks = std::make_shared<PageByteBlocks>();
        std::unique_ptr<char[]> block;
        {
            // The lock must end with this scope. Replacing m_pageBytes below can release the
            // previous block, whose deleter locks the same mutex; still holding it there would be
            // a deadlock.
            QMutexLocker lock(&m_pageByteBlocks->mutex);
            if (!m_pageByteBlocks->free.empty()) {
                block = std::move(m_pageByteBlocks->free.back());
                m_pageByteBlocks->free.pop_back();
            }
        }
        if (!block)
            block.reset(new char[kBlockSize]);
        // The deleter puts the block back in the list instead of freeing it, once neither the
        // exporter nor any piece uses it. It holds the list itself, so this works even after the
        // exporter has let go of it.
        m_pageBytes = std::shared_ptr<char[]>(block.release(), [blocks = m_pageByteBlocks](char* done) {
            QMutexLocker lock(&blocks->mutex);
            blocks->free.emplace_back(done);
        });
        m_pageBytesUsed = 0;
    }
    char* target = m_pageBytes.get() + m_pageBytesUsed;
    if (odd.isNull())
        encodeUtf8(text, target);
    else
        std::memcpy(target, odd.constData(), std::size_t(size));
    // The next piece starts behind this one. Finished pieces are not written again, so workers can
    // read them without a lock while this block fills up.
    m_pageBytesUsed += size;
    return {std::shared_ptr<const char>(m_pageBytes, target), size};
}

// Starts an empty page. Text still there from a page that was never written is dropped with a
// warning; writePageStringToFile() clears m_hasPage, so the normal order stays silent.
void WebSiteExport::newPageString()
{
    if (m_hasPage && !m_currentPageString.isEmpty())
        qWarning("Page String %s not written while allocating a new one", qPrintable(m_currentPageString.left(200)));
    // The buffer stays from page to page.
    m_currentPageString.resize(0);
    // Their positions refer to the old text and would cut the new page in the wrong places.
    m_deferredBlocks.clear();
    m_currentPageString.reserve(16 * 1024);
    m_hasPage = true;
}

// Adds a piece of markup to the current page; see appendFormattedText() for tabs, quotes and line
// ends.
void WebSiteExport::appendToPageString(const QString& text, bool returnAtEnd, int tabLevel, bool correctApostroph)
{
    appendFormattedText(m_currentPageString, text, returnAtEnd, tabLevel, correctApostroph);
}

void WebSiteExport::appendFormattedText(QString& page, const QString& text, bool returnAtEnd, int tabLevel,
                                        bool correctApostroph)
{
    // Empty text adds no tabs and no line end either, so callers can pass an optional value
    // without testing it.
    if (text.isEmpty())
        return;
    // Where the text itself begins, behind the tabs. The search for "^" starts here, so earlier
    // pieces are left as they were.
    const qsizetype start = page.size() + std::max(tabLevel, 0);
    // At least doubles the capacity, so a long list page built from thousands of small pieces is
    // not copied again for each of them.
    if (page.capacity() < start + text.size() + 2)
        page.reserve(std::max(page.capacity() * 2, start + text.size() + 1));
    if (tabLevel > 0)
        page.resize(start, QLatin1Char('\t'));
    page += text;
    if (correctApostroph) {
        // Most pieces have no "^": found with the vectorised search, then replaced in place.
        qsizetype at = QStringView(page).sliced(start).indexOf(QLatin1Char('^'));
        if (at >= 0) {
            // Fetched once for the loop. One character replaces another, so the length stays:
            // class=^x^ becomes class="x".
            QChar* data = page.data();
            for (qsizetype i = start + at; i < page.size(); ++i) {
                if (data[i] == QLatin1Char('^'))
                    data[i] = QLatin1Char('"');
            }
        }
    }
    if (returnAtEnd)
        page += QLatin1String("\r\n");
}

// Notes a text to be made later, at the current end of the page. The function runs inside the job,
// possibly on a worker, so whatever it uses must still be valid and readable there. Its result
// must contain real quotes: "^" is not replaced in it.
void WebSiteExport::appendDeferredToPageString(std::function<QString()> makeText, bool returnAtEnd, int tabLevel)
{
    m_deferredBlocks.append({m_currentPageString.size(), std::move(makeText), returnAtEnd, tabLevel, {}});
}

// Puts finished UTF-8 at the current end of the page without converting it. QByteArray shares its
// data, so a page holds a reference, not a copy.
void WebSiteExport::appendSharedBytes(const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        m_deferredBlocks.append({m_currentPageString.size(), {}, false, 0, bytes});
}

// Ends the current page and passes it on. True means accepted, not written: an error while writing
// turns up later through takeWorkerError(). False means there was no page or the run had already
// failed.
bool WebSiteExport::writePageStringToFile(const QString& localPath)
{
    if (!m_hasPage)
        return false;
    // Page state is cleared before anything can fail, so the next newPageString() starts properly
    // in either case.
    m_hasPage = false;
    QList<DeferredBlock> blocks = std::exchange(m_deferredBlocks, {});
    // A page that failed in the background stops the run here rather than at its end.
    takeWorkerError();
    if (failed()) {
        m_currentPageString.resize(0);
        return false;
    }
    // The page waits for its worker as UTF-8, cut where the deferred blocks go in: half the memory
    // of the text, and the page buffer is kept for the next page.
    QVarLengthArray<PagePiece, 3> pieces;
    qsizetype bytes = 0;
    qsizetype from = 0;
    // Only a view: the buffer must not change until the loop has copied all pieces.
    const QStringView page(m_currentPageString);
    // One round more than there are blocks, for the text behind the last one. A page of 5000
    // characters with blocks at 300 and 4800 gives pieces of 300, 4500 and 200. Positions count
    // UTF-16 units, not bytes, so the cut has to come before the encoding.
    for (qsizetype i = 0; i <= blocks.size(); ++i) {
        const qsizetype to = i < blocks.size() ? blocks.at(i).offset : page.size();
        pieces.append(pagePiece(page.sliced(from, to - from)));
        bytes += pieces.back().size;
        from = to;
    }
    // An estimate of what the waiting page occupies, for the batch limit and the queue. Shared
    // bytes are left out, because a page adds only a reference to them.
    bytes += 256 + blocks.size() * qsizetype(sizeof(DeferredBlock) + 64);
    // The buffer is kept for the next page, unless a list page made it large.
    if (m_currentPageString.capacity() > 1024 * 1024)
        m_currentPageString = QString();
    else
        m_currentPageString.resize(0);
    // Encoded and written by the workers when there are any: the main thread makes the next page.
    std::function<std::optional<Error>()> job = [pieces = std::move(pieces), blocks = std::move(blocks),
                                                 path = completePathForLocalWebSitePath(localPath)] {
        // A page without blocks is one piece and is written straight from its memory without a
        // copy. The job owns the piece, so the memory outlasts the call.
        if (blocks.isEmpty())
            return writeFileAtomically(QByteArray::fromRawData(pieces.front().data.get(), pieces.front().size), path);
        QByteArray data;
        qsizetype size = 0;
        bool made = false;
        for (const PagePiece& piece : pieces)
            size += piece.size;
        for (const DeferredBlock& block : blocks) {
            size += block.bytes.size();
            made = made || block.makeText;
        }
        // Pieces and shared bytes are known exactly; deferred text is not made yet, so it gets 64
        // KiB in advance.
        data.reserve(size + (made ? 64 * 1024 : 0));
        data.append(pieces.front().data.get(), pieces.front().size);
        // Alternates block and piece. There is always one piece more than blocks, so index i + 1
        // exists.
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            const DeferredBlock& block = blocks.at(i);
            if (block.makeText) {
                // Formatted as appendFormattedText() does, written straight into the page's bytes.
                const QString text = block.makeText();
                if (!text.isEmpty()) {
                    data.append(std::max(block.tabLevel, 0), '\t');
                    appendUtf8(data, text);
                    if (block.returnAtEnd)
                        data.append("\r\n");
                }
            } else {
                data += block.bytes;
            }
            data.append(pieces[i + 1].data.get(), pieces[i + 1].size);
        }
        return writeFileAtomically(data, path);
    };
    // Without workers there is no hand-over to save on, so each page goes on its own rather than
    // into a batch.
    if (workerThreadCount() <= 0) {
        runInBackground(std::move(job));
        return true;
    }
    // Small pages go to the workers a few at a time: handing one over costs about as much as writing it.
    m_pageBatch.append(std::move(job));
    m_pageBatchSize += bytes;
    // Sends the batch at eight pages or 256 KiB, whichever comes first. Fewer pages stay in
    // m_pageBatch, so flushPageBatch() must also be called after the last page or those files are
    // not written.
    if (m_pageBatch.size() >= 8 || m_pageBatchSize >= 256 * 1024)
        flushPageBatch();
    return true;
}

// Hands the collected pages over as one job and leaves an empty batch behind; with nothing
// collected it does nothing.
void WebSiteExport::flushPageBatch()
{
    if (m_pageBatch.isEmpty())
        return;
    runInBackground(
        [batch = std::exchange(m_pageBatch, {})]() -> std::optional<Error> {
            for (const auto& job : batch) {
                // The first error ends the job; the pages behind it in the batch are not written.
                if (auto error = job())
                    return error;
            }
            return std::nullopt;
        },
        m_pageBatchSize);
    m_pageBatchSize = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Frame

void WebSiteExport::addHeaderWithTitleToPageString(const QString& title, const QString& pathToRootPath)
{
    // Writes everything up to the opening of the content area. Must be the first thing on a page,
    // with addFooterToPageString() as the last.
    appendToPageString(QStringLiteral("<!DOCTYPE html PUBLIC '-//W3C//DTD HTML 4.01 //EN'>"), true, 0);
    appendToPageString(QStringLiteral("<html>"), true, 0);
    appendToPageString(QStringLiteral("<head>"), true, 1);
    appendToPageString(QStringLiteral("<meta http-equiv=^Content-Type^ content=^text/html; charset=UTF-8^ >"), true, 2);
    // The title goes in as it is: callers pass it escaped already.
    appendToPageString(QStringLiteral("<title>%1</title>").arg(title), true, 2);
    // Without a theme there is no style sheet to link.
    if (m_hasStyleSheet)
        appendToPageString(QStringLiteral("<link href=^%1ThemeStyle.css^ rel=^stylesheet^ type=^text/css^>").arg(pathToRootPath),
                           true, 2);
    appendToPageString(QStringLiteral("</head>"), true, 1);
    appendToPageString(QStringLiteral("<body>"), true, 1);
    // The side bar is the same on every page of a folder depth: made once per run for each.
    auto sideBar = m_sideBars.constFind(pathToRootPath);
    if (sideBar == m_sideBars.constEnd()) {
        // The page so far is set aside, because addFunctionWithName() writes to the page buffer.
        // Nothing in between may add shared or deferred blocks: their positions would refer to the
        // side bar, not to the page.
        QString page = std::exchange(m_currentPageString, QString());
        appendToPageString(QStringLiteral("<div class=^sidebar^>"), true, 1);

        addFunctionWithName(localizedStringForKey(QStringLiteral("_WebSiteExport_TopNavigationRootPage")),
                            QStringLiteral("index.html"), pathToRootPath, QStringLiteral("SideBarStartPageIcon.png"), -1);
        // The counts are fixed when the side bar is first made, so the export lists must be
        // complete before the first header.
        addFunctionWithName(localizedStringForKey(QStringLiteral("_WebSiteExport_TopNavigationPersonList")),
                            QStringLiteral("persons.html"), pathToRootPath, QStringLiteral("SideBarPersonIcon.png"),
                            qint32(personsToExport().size()));
        addFunctionWithName(localizedStringForKey(QStringLiteral("_WebSiteExport_TopNavigationFamilyList")),
                            QStringLiteral("families.html"), pathToRootPath, QStringLiteral("SideBarFamilyIcon.png"),
                            qint32(familiesToExport().size()));
        addFunctionWithName(localizedStringForKey(QStringLiteral("_WebSiteExport_TopNavigationSourcesList")),
                            QStringLiteral("sources.html"), pathToRootPath, QStringLiteral("SideBarSourcesIcon.png"),
                            qint32(sourcesToExport().size()));
        // The same condition as on the start page, so both offer the link to the charts or neither
        // does.
        if (intValue(QStringLiteral("exportGraphicsViews")) != 0 && !graphicsViewsToExport().isEmpty())
            addFunctionWithName(localizedStringForKey(QStringLiteral("_WebSiteExport_TopNavigationGraphicsViewsList")),
                                QStringLiteral("graphicsviews.html"), pathToRootPath, QStringLiteral("SideBarChartIcon.png"),
                                qint32(graphicsViewsToExport().size()));
        addFunctionWithName(localizedStringForKey(QStringLiteral("_WebSiteExport_TopNavigationStatistics")),
                            QStringLiteral("statistics.html"), pathToRootPath, QStringLiteral("SideBarStatisticIcon.png"), -1);
        // Takes the finished side bar out of the buffer and puts the page back in one step.
        sideBar = m_sideBars.insert(pathToRootPath, utf8(std::exchange(m_currentPageString, std::move(page))));
    }
    // Encoded once, shared by the pages.
    appendSharedBytes(*sideBar);
    appendToPageString(QStringLiteral("</div>"), true, 1);
    // Stays open for the body of the page; addFooterToPageString() closes it.
    appendToPageString(QStringLiteral("<div class=^content^>"), true, 1);
}

// Adds one entry of the side bar. Name and link are inserted unescaped.
void WebSiteExport::addFunctionWithName(const QString& name, const QString& link, const QString& pathToRootPath,
                                        const QString& icon, qint32 count)
{
    appendToPageString(QStringLiteral("<div class=^sidebarelement^>"), true, 2);
    // -1 means no number at all, while 0 is shown as a count.
    if (count != -1) {
        appendToPageString(QStringLiteral("<div style=^-moz-border-radius: 8px;-webkit-border-radius: 8px;float:right;"
                                          "color:white;font-size:12px;line-height:16px;height:16px;"
                                          "background-color:#8797BA;padding-left:5px;padding-right:5px;"
                                          "margin-right:10px;^>"),
                           true, 3);
        appendToPageString(QString::number(count), true, 4);
        appendToPageString(QStringLiteral("</div>"), true, 3);
    }
    // Both values go in with one arg() call, so a "%" in the first is not taken for a marker when
    // the second is inserted.
    appendToPageString(QStringLiteral("<a href=^%1%2^>").arg(pathToRootPath, link), true, 3);
    if (!icon.isEmpty())
        appendToPageString(QStringLiteral("<img border=^0^ src=^%1images/%2^ align=^top^>").arg(pathToRootPath, icon),
                           true, 4);
    appendToPageString(name, true, 4);
    appendToPageString(QStringLiteral("</a>"), true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);
}

void WebSiteExport::addFooterToPageString()
{
    // The same on every page: made once per run.
    if (m_footer) {
        appendSharedBytes(*m_footer);
        return;
    }
    // Set aside as for the side bar: the footer is built in the page buffer and then exchanged for
    // the page.
    QString page = std::exchange(m_currentPageString, QString());
    const QString productPage = productPageAddress();
    // The link appears only if the option is on and there is an address for it.
    if (boolValue(QStringLiteral("showAdvertisment")) && !productPage.isEmpty()) {
        appendToPageString(QStringLiteral("<div class=^advertisementfooter^>"), true, 2);
        appendToPageString(QStringLiteral("<a href=^%1^ target=^_blank^>").arg(html(productPage)), true, 3);
        appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_FooterText")), true, 4);
        appendToPageString(QStringLiteral("</a>"), true, 3);
        appendToPageString(QStringLiteral("</div>"), true, 2);
    }
    // Closes the content area that the header opened, then body and html.
    appendToPageString(QStringLiteral("</div>"), true, 1);
    appendToPageString(QStringLiteral("</body>"), true, 1);
    appendToPageString(QStringLiteral("</html>"), true, 0);
    m_footer = utf8(std::exchange(m_currentPageString, std::move(page)));
    appendSharedBytes(*m_footer);
}

// ---------------------------------------------------------------------------------------------------------------
// Shared blocks

void WebSiteExport::appendNotesForObject(const NoteContainer* object)
{
    // A null object or one without notes adds nothing; the heading is up to the caller.
    if (!object || !mayHaveRelated(object, QStringLiteral("notes")))
        return;
    QList<Note*> notes = object->notes();
    // The relation is unordered; the object ID keeps runs alike.
    std::sort(notes.begin(), notes.end(), [](const Note* a, const Note* b) { return a->primaryKey() < b->primaryKey(); });
    for (const Note* note : std::as_const(notes)) {
        const QString text = note->text();
        // Notes with a null text are skipped. An empty text that is not null still gets its pair
        // of div tags.
        if (text.isNull())
            continue;
        // The replacement of "^" is switched off: these tags have none, and htmlWithBreaks() has
        // already turned those in the note into an entity.
        appendToPageString(QStringLiteral("<div>"), true, 1, false);
        appendToPageString(htmlWithBreaks(text), true, 1, false);
        appendToPageString(QStringLiteral("</div>"), true, 1, false);
    }
}

void WebSiteExport::addMediaContainer(const MediaContainer* container, const QString& pathToSiteRoot)
{
    // Adds nothing for a null container, when media are not exported, or when mayHaveRelated()
    // rules them out.
    if (!container || intValue(QStringLiteral("exportMedia")) == 0 || !mayHaveRelated(container, QStringLiteral("mediaRelations")))
        return;
    const QList<BaseMedia*> media = container->allMedia();
    // Two rounds over the same list, so that all pictures stand before the web links whatever
    // their order in the list. Pictures that are not published are left out, as there would be
    // nothing to link to.
    for (const BaseMedia* m : media) {
        if (!dynamic_cast<const MediaPicture*>(m) || !isPicturePublished(m))
            continue;
        appendToPageString(QStringLiteral("<a href=^%1%2^>").arg(pathToSiteRoot, pathToPageForMedia(m)), true, 10);
        // All three values in one arg() call: a title such as "50 %1" is inserted as it is and not
        // filled in again.
        appendToPageString(QStringLiteral("<img border=^0^ src=^%1%2^ alt=^%3^>")
                               .arg(pathToSiteRoot, pathToThumbnailForMedia(m), html(m->title())),
                           true, 11);
        appendToPageString(QStringLiteral("</a>"), true, 10);
    }
    for (const BaseMedia* m : media) {
        const auto* link = dynamic_cast<const MediaURL*>(m);
        if (!link)
            continue;
        const QString url = link->url();
        if (url.isEmpty())
            continue;
        // A link without a title is shown by its host name.
        const QString title = link->title().isEmpty() ? QUrl(url.trimmed()).host() : link->title();
        const QString href = safeWebLink(url);
        if (href.isEmpty()) {
            // Not a web address: shown, never linked.
            appendToPageString(QStringLiteral("<p>"), true, 10);
            // The host is empty for text that is no full address; then the text itself is shown,
            // so the entry does not vanish.
            appendToPageString(html(title.isEmpty() ? url : title), true, 11);
            appendToPageString(QStringLiteral("</p>"), true, 10);
            continue;
        }
        // The address comes escaped from safeWebLink(); a second html() would spoil each "&amp;"
        // in it.
        appendToPageString(QStringLiteral("<p><a href=^%1^ target=^_blank^>").arg(href), true, 10);
        appendToPageString(html(title), true, 11);
        appendToPageString(QStringLiteral("</a></p>"), true, 10);
    }
}

// Adds only the localized notice, with nothing about the person it stands for.
void WebSiteExport::appendDataHiddenForPrivacySubsection()
{
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 1);
    appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_PersonEventsHidden")), true, 1);
    appendToPageString(QStringLiteral("</div>"), true, 1);
}

// The result contains "^" for quotes, so it must be added with the replacement switched on.
QString WebSiteExport::imageMarkup(const QString& imageName) const
{
    return QStringLiteral("<img border=^0^ src=^%1^ align=^absmiddle^ alt=^^>").arg(pathForImage(imageName));
}

// ---------------------------------------------------------------------------------------------------------------
// Start page

namespace {

QString mediumDate(const QDate& date)
{
    UErrorCode status = U_ZERO_ERROR;
    // The caller owns the format object; it can be null if ICU cannot make one, and Qt's short
    // format takes over.
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale(QLocale().name().toUtf8().constData())));
    if (!format)
        return QLocale().toString(date, QLocale::ShortFormat);
    // Noon in UTC, formatted in GMT below, so the day cannot shift. In a zone 13 hours ahead the
    // formatter would otherwise show 1:00 on the next day.
    const QDateTime moment(date, QTime(12, 0), Qt::UTC);
    format->setTimeZone(*icu::TimeZone::getGMT());
    icu::UnicodeString out;
    format->format(UDate(moment.toMSecsSinceEpoch()), out, status);
    if (U_FAILURE(status))
        return QLocale().toString(date, QLocale::ShortFormat);
    // Both strings are UTF-16, so the units are copied as they are. The length is given because
    // the ICU buffer need not end in a zero.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

} // namespace

// Builds index.html: title, optional creation date, links to the lists, then comment and contact
// details if there are any.
void WebSiteExport::createRootPage()
{
    newPageString();
    addHeaderWithTitleToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_RootPageTitle")), QString());
    appendToPageString(QStringLiteral("<div class=^headlinediv^>"), true, 2);
    appendToPageString(html(stringValue(QStringLiteral("title"))), true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    if (intValue(QStringLiteral("showCreationDate")) != 0) {
        // A valid m_today takes precedence over the clock, which makes the output repeatable.
        const QDate today = m_today.isValid() ? m_today : QDate::currentDate();
        appendToPageString(QStringLiteral("<div style=^font-size:12px;text-align:right;^>"), true, 3);
        appendToPageString(Format::stringWithFormat(localizedStringForKey(QStringLiteral("_WebSiteExport_CreatedDateText")),
                                                    html(mediumDate(today))),
                           true, 4);
        appendToPageString(QStringLiteral("</div>"), true, 3);
    }

    // One link of the start page; an entry that is not shown keeps its place in the table and is
    // skipped in the loop.
    struct Function
    {
        const char* link;
        const char* icon;
        const char* key;
        bool shown;
    };
    // The order here is the order on the page. Charts need the option and at least one chart; the
    // GEDCOM file needs only its option.
    const Function functions[] = {
        {"persons.html", "PersonListIcon.png", "_WebSiteExport_PersonsListLinkTitle", true},
        {"families.html", "FamilyListIcon.png", "_WebSiteExport_FamiliesListLinkTitle", true},
        {"sources.html", "SourcesListIcon.png", "_WebSiteExport_SourcesListLinkTitle", true},
        {"graphicsviews.html", "ChartListIcon.png", "_WebSiteExport_GraphicsViewsLinkTitle",
         intValue(QStringLiteral("exportGraphicsViews")) != 0 && !graphicsViewsToExport().isEmpty()},
        {"statistics.html", "StatisticsListIcon.png", "_WebSiteExport_StatisticsPageLinkTitle", true},
        {"GedcomFile.zip", "GedcomFileZipIcon.png", "_WebSiteExport_GedcomFileDownloadLinkTitle",
         intValue(QStringLiteral("exportGedcomFile")) != 0},
    };
    for (const Function& f : functions) {
        if (!f.shown)
            continue;
        appendToPageString(QStringLiteral("<div class=^functiondiv^>"), true, 2);
        appendToPageString(QStringLiteral("<a href=^%1^>").arg(QLatin1String(f.link)), true, 3);
        appendToPageString(QStringLiteral("<img border=^0^ style=^margin-right:10px^ src=^%1^ align=^absmiddle^ alt=^^>")
                               .arg(pathForImage(QLatin1String(f.icon))),
                           true, 4);
        appendToPageString(localizedStringForKey(QLatin1String(f.key)), true, 4);
        appendToPageString(QStringLiteral("</a>"), true, 3);
        appendToPageString(QStringLiteral("</div>"), true, 2);
    }

    const QString comment = stringValue(QStringLiteral("commentOnRootPage"));
    if (!comment.isEmpty()) {
        appendToPageString(QStringLiteral("<h2>"), true, 2);
        appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_CommentHeadline")), true, 3);
        appendToPageString(QStringLiteral("</h2>"), true, 2);
        appendToPageString(QStringLiteral("<div class=^rootpagecommentdiv^>"), true, 3);
        // Free text from the settings: escaped, with its line breaks kept.
        appendToPageString(htmlWithBreaks(comment), true, 4);
        appendToPageString(QStringLiteral("</div>"), true, 3);
    }

    const QString name = stringValue(QStringLiteral("contactInformationName"));
    const QString email = stringValue(QStringLiteral("contactInformationEmail"));
    const QString telephone = stringValue(QStringLiteral("contactInformationTelephone"));
    // One filled field is enough for the table; all three rows are then written, with blank cells
    // for the empty ones.
    if (!name.isEmpty() || !email.isEmpty() || !telephone.isEmpty()) {
        appendToPageString(QStringLiteral("<h2>"), true, 2);
        appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_ContactInfoHeadline")), true, 3);
        appendToPageString(QStringLiteral("</h2>"), true, 2);
        appendToPageString(QStringLiteral("<table class=^formattedtable^ cellpadding=^5^ cellspacing=^0^>"), true, 2);
        // `header` is the complete opening th tag, so the first row can set the column width.
        // `value` goes in as markup and must already be escaped.
        auto row = [this](const QString& header, const QString& key, const QString& value) {
            appendToPageString(QStringLiteral("<tr>"), true, 3);
            appendToPageString(header, true, 4);
            appendToPageString(localizedStringForKey(key), true, 5);
            appendToPageString(QStringLiteral("</th>"), true, 4);
            appendToPageString(QStringLiteral("<td>"), true, 4);
            appendToPageString(value, true, 5);
            appendToPageString(QStringLiteral("</td>"), true, 4);
            appendToPageString(QStringLiteral("</tr>"), true, 3);
        };
        row(QStringLiteral("<th style=^width:200px;^>"), QStringLiteral("_WebSiteExport_ContactInfoName"), html(name));
        QString mail;
        if (!email.isEmpty()) {
            // "@" and "+" stay readable; a space becomes "%20" and "?" becomes "%3F", so it cannot
            // begin the parameters of the mail link.
            const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(email.trimmed(), "@+"));
            // One arg() call for both values matters here: a comma in the address is encoded as
            // "%2C", and a second arg() call would take its "%2" for a marker.
            mail = QStringLiteral("<a href=^mailto:%1^>%2</a>").arg(html(encoded), html(email));
        }
        row(QStringLiteral("<th>"), QStringLiteral("_WebSiteExport_ContactInfoEmail"), mail);
        row(QStringLiteral("<th>"), QStringLiteral("_WebSiteExport_ContactInfoTelephone"), html(telephone));
        appendToPageString(QStringLiteral("</table>"), true, 2);
    }

    addFooterToPageString();
    writePageStringToFile(QStringLiteral("index.html"));
}
