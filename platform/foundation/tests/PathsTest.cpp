/*
 * Checks where Paths puts temporary files, how it clears away those of dead runs, and how it
 * judges and reads files whose names or contents come from elsewhere. The temporary tests share
 * one process-wide setting: each points the root at a folder of its own and sets it back at the
 * end. Run folders are marked as alive by a lock on their owner file, which the system drops when
 * the process ends. The reading tests set up links, pipes and oversized files and expect a refusal
 * with a reason.
 */
#include "foundation/Paths.h"

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Paths, PrivateTemporaryFolderIsOwnerOnlyAndUniquePerCall)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    Paths::setTemporaryRootForTesting(root.path());
    const QString folder = Paths::privateTemporaryFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask leaves just the permission bits: full rights for the owner, none for group and
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The same name twice must give two folders, both below the private one, so two users of that
    // name don't share files.
    const QString a = Paths::newTemporaryFolder(QStringLiteral("GNRPackages"));
    const QString b = Paths::newTemporaryFolder(QStringLiteral("GNRPackages"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(folder));
    EXPECT_TRUE(QFileInfo(a).isDir());
    Paths::setTemporaryRootForTesting(QString());
}

// A folder of that name that is a link, or that others can write into, is never used: the user's
// own cache holds the temporary files instead, in a folder only the user can enter.
TEST(Paths, SharedOrLinkedTemporaryFolderFallsBackToThePrivateCache)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    // Must be set before the first call to Paths below, so that the fallback lands in the test's
    // folder and not in the real cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    const QString fallback = cache.path() + QStringLiteral("/Genorra/tmp/");
    for (const char* squat : {"link", "writable by others"}) {
        SCOPED_TRACE(squat);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        QTemporaryDir elsewhere;
        const QString taken = root.filePath(QStringLiteral("genorra"));
        if (QByteArray(squat) == "link") {
            ASSERT_TRUE(QFile::link(elsewhere.path(), taken));
        } else {
            ASSERT_TRUE(QDir().mkdir(taken));
            // Done separately because the umask takes bits away from the mode that mkdir gives.
            ASSERT_EQ(chmod(QFile::encodeName(taken).constData(), 0777), 0);
        }
        Paths::setTemporaryRootForTesting(root.path());
        EXPECT_EQ(Paths::privateTemporaryFolder(), fallback);
        const QString run = Paths::newTemporaryFolder(QStringLiteral("x"));
        EXPECT_TRUE(run.startsWith(fallback)) << run.toStdString();
        struct stat st {};
        ASSERT_EQ(lstat(QFile::encodeName(fallback).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Falling back isn't enough: nothing may have been created behind the link or in the open
        // folder before the refusal.
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
        EXPECT_TRUE(QDir(taken).isEmpty());
        Paths::setTemporaryRootForTesting(QString());
    }
    // A cache folder that is itself not private is refused too: then there is no temporary folder.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QFile::link(cache.path(), root.filePath(QStringLiteral("genorra"))));
    // Now both places are unfit, the first a link and the fallback open to others. The answer has
    // to be an empty string, not a less private folder, so a caller must be ready for one.
    ASSERT_EQ(chmod(QFile::encodeName(fallback).constData(), 0777), 0);
    Paths::setTemporaryRootForTesting(root.path());
    EXPECT_TRUE(Paths::privateTemporaryFolder().isEmpty());
    Paths::setTemporaryRootForTesting(QString());
    chmod(QFile::encodeName(fallback).constData(), 0700);
    qputenv("XDG_CACHE_HOME", oldCache);
}

TEST(Paths, OwnFolderReadableByOthersIsClosedAndKept)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString own = root.filePath(QStringLiteral("genorra"));
    ASSERT_TRUE(QDir().mkdir(own));
    ASSERT_EQ(chmod(QFile::encodeName(own).constData(), 0755), 0);
    Paths::setTemporaryRootForTesting(root.path());
    // Others could read this folder but not write into it, so nobody else can have put files
    // there. It is kept and narrowed to 0700, unlike the 0777 folder of the test before.
    EXPECT_EQ(Paths::privateTemporaryFolder(), own + QLatin1Char('/'));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    Paths::setTemporaryRootForTesting(QString());
}

// A run folder as a run leaves it: an owner file, locked while its process lives.
int makeRunFolder(const QString& path, bool locked)
{
    // Returns the open descriptor of the owner file, or -1 on failure. The caller closes it, and
    // with that gives up the lock: while the descriptor is open, the folder counts as in use.
    if (!QDir().mkpath(path) || !QDir().mkpath(path + QStringLiteral("/GNRPackages/a")))
        return -1;
    const int fd = ::open(QFile::encodeName(path + QStringLiteral("/.owner")).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // Without LOCK_NB a lock held elsewhere would make the test wait instead of fail.
    if (fd >= 0 && locked && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(Paths, RunFoldersOfGoneProcessesAreRemovedAtStart)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = root.filePath(QStringLiteral("genorra/"));
    ASSERT_TRUE(QDir().mkpath(base));
    ASSERT_EQ(chmod(QFile::encodeName(base).constData(), 0700), 0);

    // The owner file exists but nobody holds its lock, which is how a run that has ended looks.
    const int dead = makeRunFolder(base + QStringLiteral("run-dead"), false);
    ASSERT_GE(dead, 0);
    ::close(dead);
    // Stays open until further down. An flock belongs to the open file and not to the process, so
    // this lock also stops an attempt made from within the test itself.
    const int alive = makeRunFolder(base + QStringLiteral("run-alive"), true);
    ASSERT_GE(alive, 0);
    // The name fits but there is no owner file to judge by, so it has to stay.
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("run-without-owner")));
    // Has an unlocked owner file like the dead run, but its name doesn't begin with "run-".
    const int notRun = makeRunFolder(base + QStringLiteral("other"), false);
    ASSERT_GE(notRun, 0);
    ::close(notRun);
    QTemporaryDir outside;
    const int linked = makeRunFolder(outside.filePath(QStringLiteral("target")), false);
    ASSERT_GE(linked, 0);
    ::close(linked);
    // Leads to a folder that would count as dead. Neither the link nor what lies behind it may be
    // removed.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("target")), base + QStringLiteral("run-link")));
    // Only root can give a folder to another user, so this part is left out otherwise.
    const bool asRoot = getuid() == 0;
    if (asRoot) {
        const int foreign = makeRunFolder(base + QStringLiteral("run-foreign"), false);
        ASSERT_GE(foreign, 0);
        ::close(foreign);
        ASSERT_EQ(chown(QFile::encodeName(base + QStringLiteral("run-foreign")).constData(), 65534, 65534), 0);
    }

    Paths::setTemporaryRootForTesting(root.path());
    // This call does the clearing as well: the checks that follow find the dead folder gone
    // without a separate request.
    ASSERT_EQ(Paths::privateTemporaryFolder(), base);
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("run-dead")));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("run-alive/GNRPackages/a")));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("run-without-owner")));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("other/.owner")));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("run-link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("target/GNRPackages/a"))));
    if (asRoot) {
        EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("run-foreign/.owner")));
    }

    // This run's own folder stays; once its owner is gone, it goes too.
    const QString own = Paths::runTemporaryFolder();
    ASSERT_TRUE(own.startsWith(base + QStringLiteral("run-")));
    // Called in the very process that owns the folder, which must recognise it as in use.
    Paths::removeStaleRunFolders();
    EXPECT_TRUE(QFileInfo(own).isDir());
    ::close(alive);
    // The lock of "run-alive" went with its descriptor, so the same folder that was spared before
    // is removed now.
    Paths::removeStaleRunFolders();
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("run-alive")));
    EXPECT_TRUE(QFileInfo(own).isDir());
    Paths::setTemporaryRootForTesting(QString());
}

TEST(Paths, KilledRunLeavesAFolderTheNextStartRemoves)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    Paths::setTemporaryRootForTesting(root.path());
    // Carries the name of the child's run folder to the parent, which can't work it out by itself.
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The newline marks the end of the name for the reader. The child then sleeps with its
        // folder in use until it is killed; _exit would end it without running the parent's exit
        // handlers.
        const QByteArray folder = QFile::encodeName(Paths::runTemporaryFolder()) + '\n';
        [[maybe_unused]] const ssize_t written = ::write(channel[1], folder.constData(), size_t(folder.size()));
        pause();
        _exit(0);
    }
    // A failed check must not leave the child waiting.
    struct Reaper
    {
        pid_t pid;
        ~Reaper()
        {
            // Does nothing once the pid is set to 0, which the test does after collecting the
            // child itself.
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{child};
    ::close(channel[1]);
    QByteArray received;
    char buffer[512];
    // A pipe may hand the name over in pieces, so reading goes on until the newline. The parent
    // has closed its own writing end, so if the child dies early, read returns 0 and the loop ends
    // instead of hanging.
    for (ssize_t n; !received.contains('\n') && (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, n);
    ::close(channel[0]);
    const QString folder = QFile::decodeName(received.trimmed());
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QFileInfo(folder).isDir());

    // The child is still alive and its folder must survive a clearing by another process.
    Paths::removeStaleRunFolders();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // SIGKILL can't be caught, so the child gets no chance to tidy up.
    kill(child, SIGKILL);
    // Once the child has been collected its descriptors are closed and its lock is gone; without
    // this wait the clearing below could still find it held.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    // The number may be given to a new process from here on, and the Reaper must not kill that
    // one.
    reaper.pid = 0;
    // Shows that the folder outlives its process and that the next call is what removes it.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    Paths::removeStaleRunFolders();
    EXPECT_FALSE(QFileInfo::exists(folder));
    Paths::setTemporaryRootForTesting(QString());
}

TEST(Paths, SafeFileNameKeepsOneComponent)
{
    EXPECT_EQ(Paths::safeFileName(QStringLiteral("photo.jpg")), QStringLiteral("photo.jpg"));
    // Both kinds of slash and the null character become an underscore each and nothing is dropped,
    // so the result is one name that can't lead to another folder.
    EXPECT_EQ(Paths::safeFileName(QStringLiteral("../../etc/passwd")), QStringLiteral(".._.._etc_passwd"));
    EXPECT_EQ(Paths::safeFileName(QStringLiteral("a\\b")), QStringLiteral("a_b"));
    // A name of one or two dots would mean a folder, so the result is empty and the caller has to
    // choose another name.
    EXPECT_EQ(Paths::safeFileName(QStringLiteral("..")), QString());
    EXPECT_EQ(Paths::safeFileName(QStringLiteral(".")), QString());
    EXPECT_EQ(Paths::safeFileName(QString(QChar(0)) + QStringLiteral("x")), QStringLiteral("_x"));
}

TEST(Paths, IsInsideResolvesDotsAndLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("resources/pictures"));
    const QString res = dir.filePath(QStringLiteral("resources"));
    // The picture doesn't exist: a path is judged by where it would lie, so it can be checked
    // before the file is made.
    EXPECT_TRUE(Paths::isInside(res + QStringLiteral("/pictures/a.png"), res));
    EXPECT_FALSE(Paths::isInside(res + QStringLiteral("/pictures/../../x"), res));
    // "resources2" begins with the same letters as "resources". A plain comparison of the
    // beginnings would wrongly accept it.
    EXPECT_FALSE(Paths::isInside(dir.filePath(QStringLiteral("resources2/a")), res));
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), res + QStringLiteral("/pictures/link")));
    // By its text this path lies inside; only following the link shows that it leads out.
    EXPECT_FALSE(Paths::isInside(res + QStringLiteral("/pictures/link/file"), res));

    // A package under a linked folder, whose category folder is not made yet.
    const QString linked = outside.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QFile::link(dir.path(), linked));
    const QString viaLink = linked + QStringLiteral("/resources");
    // Both sides go through the link "home" and the folders at the end don't exist yet. The
    // existing part has to be resolved the same way on both sides, or a real path would be
    // compared with a linked one.
    EXPECT_TRUE(Paths::isInside(viaLink + QStringLiteral("/documents/new/a.pdf"), viaLink));
    EXPECT_TRUE(Paths::isInside(viaLink + QStringLiteral("/pictures/a.png"), viaLink));
    EXPECT_FALSE(Paths::isInside(viaLink + QStringLiteral("/pictures/link/file"), viaLink));
    EXPECT_FALSE(Paths::isInside(linked + QStringLiteral("/resources2/a"), viaLink));
}

TEST(Paths, ApplicationSupportFolderExists)
{
    const QString folder = Paths::applicationSupportFolder();
    // The name ends with a slash, so a file name can be appended directly.
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Genorra/")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

} // namespace

// Only regular files are read, and never past their cap: nothing here blocks or fills memory.
TEST(Paths, ReadRegularFileRefusesWhatIsNoFileOrTooLarge)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString small = dir.filePath(QStringLiteral("small"));
    {
        QFile file(small);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("0123456789");
    }
    const QString empty = dir.filePath(QStringLiteral("empty"));
    // Opening for writing creates the file, and the temporary object closes it at the end of the
    // statement.
    ASSERT_TRUE(QFile(empty).open(QIODevice::WriteOnly));
    const QString sparse = dir.filePath(QStringLiteral("sparse"));
    {
        QFile file(sparse);
        // Sets the length without storing data, so the file takes hardly any space. It can be
        // refused quickly only by its size, before its contents are read. The first factor is 64
        // bits wide because the product, 64 GiB, doesn't fit an int.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(qint64(64) * 1024 * 1024 * 1024));
    }
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir.filePath(QStringLiteral("zero"));
    // A device that yields bytes without end, so reading up to its end would never finish.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    const QString linkToSmall = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(small, linkToSmall));

    // Null contents mean that reading must fail, and then says must occur in the message. An empty
    // says fits whatever message there is.
    struct Case { const char* name; QString path; qint64 cap; const char* contents; const char* says; };
    // The cap is inclusive: ten bytes pass with 10 and fail with 9, and an empty file passes even
    // with 0.
    const Case cases[] = {
        {"regular", small, 10, "0123456789", nullptr},
        {"link to a regular file", linkToSmall, 100, "0123456789", nullptr},
        {"empty", empty, 0, "", nullptr},
        {"over the cap", small, 9, nullptr, "too large"},
        {"64 GB sparse", sparse, 1024 * 1024, nullptr, "too large"},
        {"FIFO", fifo, 1024, nullptr, "not a regular file"},
        {"link to /dev/zero", device, 1024, nullptr, "not a regular file"},
        {"folder", dir.path(), 1024, nullptr, "not a regular file"},
        {"missing", dir.filePath(QStringLiteral("none")), 1024, nullptr, ""},
    };
    for (const Case& c : cases) {
        QString failure;
        const std::optional<QByteArray> data = Paths::readRegularFile(c.path, c.cap, &failure);
        ASSERT_EQ(data.has_value(), c.contents != nullptr) << c.name << ": " << failure.toStdString();
        if (data) {
            EXPECT_EQ(*data, QByteArray(c.contents)) << c.name;
            // An empty file gives an empty array that is not null, so it can be told from a
            // default one.
            EXPECT_FALSE(data->isNull()) << c.name;
        } else {
            EXPECT_TRUE(failure.contains(QLatin1String(c.says))) << c.name << ": " << failure.toStdString();
        }
        // Opening must accept and refuse exactly what reading does under the same cap.
        // isRegularFile below takes no cap, so the sparse file counts as regular for it.
        EXPECT_EQ(bool(Paths::openRegularFile(c.path, c.cap)), c.contents != nullptr) << c.name;
        EXPECT_EQ(Paths::isRegularFile(c.path), QList<QString>({small, linkToSmall, empty, sparse}).contains(c.path)) << c.name;
    }
    // Without a cap a large regular file opens for streaming.
    const std::unique_ptr<QFile> stream = Paths::openRegularFile(sparse);
    ASSERT_TRUE(stream);
    // The unwritten parts of a sparse file read as zero bytes.
    EXPECT_EQ(stream->read(4), QByteArray(4, '\0'));
}

// Below a folder every component is opened without following a link: a link in place of a folder or
// of the file itself is refused and told, never read through.
TEST(Paths, ReadBelowAFolderNeverFollowsALink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString package = dir.filePath(QStringLiteral("package"));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/resources/pictures")) && QDir().mkpath(outside + QStringLiteral("/pictures")));
    const auto write = [](const QString& file, const QByteArray& data) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
    };
    ASSERT_TRUE(write(package + QStringLiteral("/metadata"), "OURS"));
    ASSERT_TRUE(write(package + QStringLiteral("/resources/pictures/a.jpg"), "PICTURE"));
    ASSERT_TRUE(write(outside + QStringLiteral("/secret"), "SECRET"));
    // Has the same name as a picture in the package but other contents. Following the linked
    // folder would therefore find a file and return "SECRET", not merely fail.
    ASSERT_TRUE(write(outside + QStringLiteral("/pictures/a.jpg"), "SECRET"));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/secret"), package + QStringLiteral("/linked-file")));
    ASSERT_TRUE(QFile::link(outside, package + QStringLiteral("/linked-folder")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/pictures"), package + QStringLiteral("/resources/other")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(package + QStringLiteral("/fifo")).constData(), 0600), 0);

    // link tells whether a link is the reason for the refusal. The way out through "..", the FIFO
    // and the missing file are refused too, but must not be reported as links.
    struct Case { const char* relative; const char* contents; bool link; };
    for (const Case& c : {Case{"metadata", "OURS", false}, Case{"resources/pictures/a.jpg", "PICTURE", false},
                          Case{"linked-file", nullptr, true}, Case{"linked-folder/secret", nullptr, true},
                          Case{"resources/other/a.jpg", nullptr, true}, Case{"../outside/secret", nullptr, false},
                          Case{"fifo", nullptr, false}, Case{"missing", nullptr, false}}) {
        QString failure;
        // Starts with the opposite of the expected answer, so the check below fails if the
        // function leaves it unset, on success as well.
        bool isLink = !c.link;
        const std::optional<QByteArray> data =
            Paths::readRegularFileBelow(package, QString::fromLatin1(c.relative), 1024, &failure, &isLink);
        EXPECT_EQ(data.has_value(), c.contents != nullptr) << c.relative << ": " << failure.toStdString();
        if (data)
            EXPECT_EQ(*data, QByteArray(c.contents)) << c.relative;
        EXPECT_EQ(isLink, c.link) << c.relative;
        if (c.link)
            EXPECT_EQ(failure, Paths::linkRefusedText()) << c.relative;
        // The separate query has to agree with the reading, whether the link is the file itself or
        // a folder on the way to it.
        EXPECT_EQ(Paths::isLinkBelow(package, QString::fromLatin1(c.relative)), c.link) << c.relative;
    }
}
