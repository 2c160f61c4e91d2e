// The update check: the descriptor, the version comparison, the download, the questions and the
// start of the updater.
#include "PublisherFixture.h"
#include "TestFiles.h"
#include "publisher/IniFile.h"
#include "publisher/UpdateCheck.h"
#include "util/HttpClient.h"

#include <QDir>
#include <QLocale>
#include <QTcpServer>
#include <QTest>

namespace {

// Expected messages are written as icon, buttons and text joined by bars, the form in which
// ShownMessages returns them. The tests compare these strings whole, so a change of one character
// in the program's wording fails the rows that use it.
const QString NoUpdates = "Information|OK|There's no new updates for this application!";
// Takes the version as text, not as a number, because the question must show what the descriptor
// says: "2.10" has to appear as 2.10, although it compares as 2.1.
QString NewUpdate(const QString& Version)
{
    return "Information|OKCancel|There is a new update: (version " + Version +
           ") available for your application!. Do you want download this update now?";
}
const QString UpdaterMissing = "Warning|OK|The updater module is missing. Please reinstall again the current version!";
const QString CloseToUpdate = "Information|OKCancel|To update your software the application will close to\n\r"
                              "replace some files. Do you want to update now?";

// Builds a well-formed descriptor with CRLF line ends. The version is inserted unchecked, so
// callers can also pass junk such as "soon".
QByteArray Descriptor(const QByteArray& Version)
{
    return "[APPLICATION]\r\nName=Vantorel\r\nVersion=" + Version + "\r\n";
}

// Stands in for the updater: writes its arguments, one a line, beside itself.
const QByteArray FakeUpdater = "#!/bin/sh\n"
                               "out=\"$(dirname \"$0\")/updater-args\"\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                               "mv \"$out.tmp\" \"$out.txt\"\n";

// Hidden and system entries are included so that a leftover temporary file or a dangling link also
// shows up. Subfolders are not listed. An empty list therefore means that no file of any kind is
// left in the folder.
QStringList FilesIn(const QString& Folder)
{
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestUpdateCheck : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each row, also after a failed one, so a test that stops early
    // cannot pass its base URL or locale on to the next.
    void cleanup()
    {
        SetUpdateBaseURL({});
        QLocale::setDefault(QLocale::c());
    }

    void defaultBaseUrl()
    {
        QVERIFY(UpdateBaseURL().startsWith("http://"));
        QVERIFY(UpdateBaseURL().endsWith("/liveupdate/vantorel/"));
        // The start and end checks alone would accept an address without a host, because they may
        // share a slash. The literal is 28 characters long, sizeof counts its closing NUL as well,
        // and only an address longer than 28 has something between the two parts.
        QVERIFY(UpdateBaseURL().size() > int(sizeof("http:///liveupdate/vantorel/")) - 1);
        SetUpdateBaseURL("http://127.0.0.1:1/x/");
        QCOMPARE(UpdateBaseURL(), QByteArray("http://127.0.0.1:1/x/"));
    }

    void versions_data()
    {
        // The rows are judged against the program's own version, which versions() checks to be
        // 2.0. "number" is the value expected from parsing, "newer" the verdict of the comparison.
        QTest::addColumn<QByteArray>("remote");
        QTest::addColumn<float>("number");
        QTest::addColumn<bool>("newer");
        QTest::newRow("same") << QByteArray("2.0") << 2.0f << false;
        QTest::newRow("newer") << QByteArray("2.1") << 2.1f << true;
        // Compared as texts, "10" would sort before "2.0", since 1 comes before 2. As numbers, 10
        // is greater than 2.
        QTest::newRow("numbers, not texts") << QByteArray("10") << 10.0f << true;
        QTest::newRow("older") << QByteArray("1.9") << 1.9f << false;
        QTest::newRow("exponent") << QByteArray("1e1") << 10.0f << true;
        QTest::newRow("negative") << QByteArray("-3") << -3.0f << false;
        // From here on, text that is not a plain number in float range has to give 0. Since 0 is
        // below 2.0, an unreadable version needs no error path: it simply is no update.
        QTest::newRow("empty") << QByteArray() << 0.0f << false;
        QTest::newRow("dotted") << QByteArray("2.0.1") << 0.0f << false;
        QTest::newRow("junk") << QByteArray("new!") << 0.0f << false;
        // Under a German locale "2,5" would read as 2.5 and count as newer. It must be refused
        // whatever the locale is.
        QTest::newRow("decimal comma") << QByteArray("2,5") << 0.0f << false;
        QTest::newRow("thousands") << QByteArray("1,000") << 0.0f << false;
        QTest::newRow("infinity") << QByteArray("inf") << 0.0f << false;
        QTest::newRow("not a number") << QByteArray("nan") << 0.0f << false;
        // The largest float is about 3.4e38, so 1e39 does not fit. It must give 0 and not
        // infinity, which would be newer than everything.
        QTest::newRow("beyond a float") << QByteArray("1e39") << 0.0f << false;
        // Held in single precision: a difference below its resolution is no update.
        QTest::newRow("below float resolution") << QByteArray("2.0000001") << 2.0f << false;
        // Floats near 2 are about 0.00000024 apart. The 0.0000001 of the row above rounds away to
        // 2.0, while 0.00001 here spans some 42 steps and survives.
        QTest::newRow("above float resolution") << QByteArray("2.00001") << 2.00001f << true;
    }
    void versions()
    {
        QFETCH(QByteArray, remote);
        QFETCH(float, number);
        QFETCH(bool, newer);
        // QCOMPARE on floats allows a relative difference of about 0.00001, so this line cannot
        // tell 2.00001 from 2.0. The exact verdict comes from the "newer" column in the next line.
        QCOMPARE(RemoteVersionNumber(remote), number);
        QCOMPARE(IsNewerVersion(remote, AppVersion), newer);

        // The user's locale plays no part.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The same checks again, now with a default locale that uses the comma as decimal sign and
        // the point for thousands. Both results have to stay as they were; cleanup puts the C
        // locale back.
        QCOMPARE(RemoteVersionNumber(remote), number);
        QCOMPARE(IsNewerVersion(remote, AppVersion), newer);
        QCOMPARE(LocalVersionNumber(AppVersion), 2.0);
    }

    void descriptors_data()
    {
        // In each row "name" and "version" are the values expected from the text. An empty value
        // stands for a key that was not found, as there is no separate error result.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("version");

        QTest::newRow("plain") << Descriptor("2.1") << QByteArray("Vantorel") << QByteArray("2.1");
        QTest::newRow("other letter case")
            << QByteArray("[application]\nNAME=n\nversion=3\n") << QByteArray("n") << QByteArray("3");
        // Blanks are dropped around the section line, inside its brackets, around the key and
        // around the value, and the quotes are taken off the value.
        QTest::newRow("blanks and quotes")
            << QByteArray("  [ APPLICATION ]  \r\n Version = \"2.5\" \r\n") << QByteArray() << QByteArray("2.5");
        QTest::newRow("lone CR line ends")
            << QByteArray("[APPLICATION]\rVersion=4\rName=x") << QByteArray("x") << QByteArray("4");
        // The neighbouring sections carry versions of their own, so a reader that took the first
        // or the last Version in the text would return 1 or 6 instead of 5.
        QTest::newRow("other sections around")
            << QByteArray("[A]\nVersion=1\n[APPLICATION]\nVersion=5\n[B]\nVersion=6\n") << QByteArray()
            << QByteArray("5");
        QTest::newRow("duplicate key: first wins")
            << QByteArray("[APPLICATION]\nVersion=7\nVersion=8\n") << QByteArray() << QByteArray("7");
        // The second section matches too, as case is ignored, but it is not merged into the first.
        // Its Version=9 is lost and the version stays empty.
        QTest::newRow("duplicate section: first wins")
            << QByteArray("[APPLICATION]\nName=one\n[Application]\nName=two\nVersion=9\n") << QByteArray("one")
            << QByteArray();
        QTest::newRow("key before any section")
            << QByteArray("Version=9\n[APPLICATION]\n") << QByteArray() << QByteArray();
        QTest::newRow("comment") << QByteArray("[APPLICATION]\n;Version=9\n") << QByteArray() << QByteArray();
        QTest::newRow("missing section") << QByteArray("[OTHER]\nVersion=9\n") << QByteArray() << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
        // The section still opens without its bracket, so Version=2.2 on the following line is
        // found.
        QTest::newRow("no closing bracket")
            << QByteArray("[APPLICATION\nVersion=2.2\n") << QByteArray() << QByteArray("2.2");
        // The length is passed because the constructor would otherwise stop at the NUL inside the
        // literal: 14 bytes for the section line, 6 for Name=a, 1 for the NUL and 10 for the
        // version line make 31.
        QTest::newRow("text ends at NUL")
            << QByteArray("[APPLICATION]\nName=a\0Version=9\n", 31) << QByteArray("a") << QByteArray();

        // 16384 bytes that run from 255 down to 0, 64 times over. Each byte value occurs, and the
        // first NUL comes only at index 255, after the other 255 values have been read.
        QByteArray binary(256 * 64, '\0');
        for (int i = 0; i < binary.size(); ++i) binary[i] = char(255 - i % 256);
        QTest::newRow("binary") << binary << QByteArray() << QByteArray();

        // About 4.8 MB of sections, each with a Version of its own, stand before the one that
        // counts. The row also shows that the reader has no size or section limit below this.
        QByteArray huge;
        for (int i = 0; i < 200000; ++i)
            huge += "[S" + QByteArray::number(i) + "]\nVersion=" + QByteArray::number(i) + "\n";
        QTest::newRow("huge") << huge + Descriptor("11") << QByteArray("Vantorel") << QByteArray("11");
    }
    void descriptors()
    {
        QFETCH(QByteArray, text);
        const TUpdateDescriptor descriptor = ReadUpdateDescriptor(text);
        // QTEST compares with the value in the named column of the current row.
        QTEST(descriptor.Name, "name");
        QTEST(descriptor.Version, "version");
    }

    // ---- the download -------------------------------------------------------------------------

    // An earlier descriptor is removed first, so only a complete download leaves one; a link under
    // the descriptor's name is removed itself, never written through.
    void downloadRemovesTheEarlierDescriptor_data()
    {
        QTest::addColumn<int>("failure"); // 0 none, 1 error status, 2 dropped, 3 unreachable
        QTest::addColumn<bool>("linked"); // the earlier descriptor is a link to a decoy outside the folder
        QTest::newRow("complete") << 0 << false;
        QTest::newRow("error status") << 1 << false;
        QTest::newRow("dropped in the middle") << 2 << false;
        QTest::newRow("unreachable") << 3 << false;
        QTest::newRow("complete, over a link") << 0 << true;
        QTest::newRow("error status, over a link") << 1 << true;
    }
    void downloadRemovesTheEarlierDescriptor()
    {
        QFETCH(int, failure);
        QFETCH(bool, linked);
        TPublisherFixture fixture;
        const QByteArray good = Descriptor("1.0");
        const QByteArray fresh = Descriptor("3.0") + QByteArray(100000, ';');
        QTemporaryDir outside;
        const QString decoy = outside.filePath("decoy");
        QVERIFY(WriteBytes(linked ? decoy : fixture.PathOf("mainappupdate.inf"), good));
        if (linked) QVERIFY(QFile::link(decoy, fixture.PathOf("mainappupdate.inf")));

        LoopbackHttpServer::Response answer = LoopbackHttpServer::Response::Ok(fresh);
        if (failure == 1) answer = LoopbackHttpServer::Response::Error(503, fresh);
        if (failure == 2) answer.DropAfter = 5000;
        fixture.Server->Route("/up/mainappupdate.inf", answer);
        QByteArray url = fixture.Server->Url("/up/mainappupdate.inf");
        if (failure == 3) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/mainappupdate.inf";
        }

        const TDownloadResult downloaded = fixture.Main->DownloadToFile(url, fixture.PathOf("mainappupdate.inf"));
        QCOMPARE(downloaded.Ok, failure == 0);
        QVERIFY(downloaded.Kind != TDownloadFailure::LocalFile); // the network's failures are not the file's
        QCOMPARE(FilesIn(fixture.Folder.path()), failure == 0 ? QStringList{"mainappupdate.inf"} : QStringList());
        if (failure == 0) {
            QCOMPARE(EntryType(fixture.PathOf("mainappupdate.inf")), mode_t(S_IFREG));
            QCOMPARE(ReadBytes(fixture.PathOf("mainappupdate.inf")), fresh);
        }
        if (linked) QCOMPARE(ReadBytes(decoy), good);
    }

    // The local file's failures are told apart from the network's, with the file's name and why.
    void downloadIntoAFolderThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("target"); // relative to the program folder
        QTest::addColumn<int>("obstacle");   // 0 none, 1 folder read-only for the user, 2 file size limit
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("missing folder") << QStringLiteral("missing-folder/mainappupdate.inf") << 0
                                        << QStringLiteral("Cannot create file");
        QTest::newRow("read-only folder")
            << QStringLiteral("mainappupdate.inf") << 1 << QStringLiteral("Cannot create file");
        QTest::newRow("write cut short") << QStringLiteral("mainappupdate.inf") << 2
                                         << QStringLiteral("Cannot write file");
    }
    void downloadIntoAFolderThatCannotBeWritten()
    {
        QFETCH(QString, target);
        QFETCH(int, obstacle);
        QFETCH(QString, errorStart);

        TPublisherFixture fixture;
        fixture.Server->Route("/mainappupdate.inf",
                              LoopbackHttpServer::Response::Ok(Descriptor("3") + QByteArray(100000, ';')));
        const QString path = fixture.PathOf(target);
        const QByteArray url = fixture.Server->Url("/mainappupdate.inf");
        TDownloadResult downloaded;
        if (obstacle == 1) {
            QVERIFY(QFile::setPermissions(fixture.Folder.path(), QFileDevice::Permissions(0x7555))); // r-xr-xr-x
            const TUnprivileged user;
            downloaded = fixture.Main->DownloadToFile(url, path);
        } else if (obstacle == 2) {
            const TFileSizeLimit limit(1000);
            downloaded = fixture.Main->DownloadToFile(url, path);
        } else {
            downloaded = fixture.Main->DownloadToFile(url, path);
        }

        QVERIFY(!downloaded.Ok);
        QVERIFY2(downloaded.Kind == TDownloadFailure::LocalFile, qPrintable(downloaded.ErrorText));
        QVERIFY2(downloaded.ErrorText.startsWith(errorStart + " \"" + QDir::toNativeSeparators(path) + "\". "),
                 qPrintable(downloaded.ErrorText));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(FilesIn(fixture.Folder.path()), QStringList());
    }

    // ---- the whole check ----------------------------------------------------------------------

    void checkForUpdates_data()
    {
        // "answers" holds the replies in the order of the questions, and "messages" everything
        // shown in the same order. A row with fewer answers than the full path needs ends the
        // dialogue early.
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("updaterPresent");
        QTest::addColumn<QList<int>>("answers"); // 1 OK, 0 Cancel
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("updaterStarted");

        const QList<int> none;
        QTest::newRow("2.0, button") << 200 << Descriptor("2.0") << false << true << none << QStringList{NoUpdates}
                                     << false;
        QTest::newRow("2.0, silent") << 200 << Descriptor("2.0") << true << true << none << QStringList{} << false;
        QTest::newRow("missing version") << 200 << QByteArray("[APPLICATION]\nName=x\n") << false << true << none
                                         << QStringList{NoUpdates} << false;
        QTest::newRow("2.0.1") << 200 << Descriptor("2.0.1") << false << true << none << QStringList{NoUpdates}
                               << false;
        QTest::newRow("junk version") << 200 << Descriptor("soon") << false << true << none << QStringList{NoUpdates}
                                      << false;
        QTest::newRow("binary descriptor") << 200 << QByteArray("\x89PNG\r\n\x1a\n\0\0\xff[APP", 15) << false << true
                                           << none << QStringList{NoUpdates} << false;
        QTest::newRow("empty descriptor")
            << 200 << QByteArray() << false << true << none << QStringList{NoUpdates} << false;
        // The error body carries version 9, which would be an update. A check that ignored the
        // status and read the body would ask a question and fail this row.
        QTest::newRow("not found, button")
            << 404 << Descriptor("9") << false << true << none << QStringList{NoUpdates} << false;
        QTest::newRow("not found, silent") << 404 << Descriptor("9") << true << true << none << QStringList{} << false;
        QTest::newRow("unreachable, button")
            << 0 << QByteArray() << false << true << none << QStringList{NoUpdates} << false;
        QTest::newRow("unreachable, silent") << 0 << QByteArray() << true << true << none << QStringList{} << false;

        // 2.10 is newer than 2.0 and is shown with its zero. Cancel at the first question ends the
        // check, so the second question never comes.
        QTest::newRow("2.1 shown as written, cancelled")
            << 200 << Descriptor("2.10") << false << true << QList<int>{0} << QStringList{NewUpdate("2.10")} << false;
        QTest::newRow("10, both accepted") << 200 << Descriptor("10") << false << true << QList<int>{1, 1}
                                           << QStringList{NewUpdate("10"), CloseToUpdate} << true;
        QTest::newRow("10, second cancelled") << 200 << Descriptor("10") << false << true << QList<int>{1, 0}
                                              << QStringList{NewUpdate("10"), CloseToUpdate} << false;
        // Silent only suppresses the message that there is nothing new. A real update asks the
        // same two questions as the button does.
        QTest::newRow("silent still asks") << 200 << Descriptor("2.1") << true << true << QList<int>{1, 1}
                                           << QStringList{NewUpdate("2.1"), CloseToUpdate} << true;
        // The updater is looked for after the first question is accepted and before the second
        // one. The warning therefore takes the place of the second question.
        QTest::newRow("updater missing") << 200 << Descriptor("2.1") << false << false << QList<int>{1}
                                         << QStringList{NewUpdate("2.1"), UpdaterMissing} << false;
        QTest::newRow("updater missing, first cancelled")
            << 200 << Descriptor("2.1") << false << false << QList<int>{0} << QStringList{NewUpdate("2.1")} << false;
    }
    void checkForUpdates()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, descriptor);
        QFETCH(bool, silent);
        QFETCH(bool, updaterPresent);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, messages);
        QFETCH(bool, updaterStarted);

        TPublisherFixture fixture;
        if (status == 0) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            SetUpdateBaseURL("http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/liveupdate/vantorel/");
        } else {
            SetUpdateBaseURL(fixture.Server->Url("/liveupdate/vantorel/"));
            fixture.Server->Route("/liveupdate/vantorel/mainappupdate.inf",
                                  status == 200 ? LoopbackHttpServer::Response::Ok(descriptor)
                                                : LoopbackHttpServer::Response::Error(status, descriptor));
        }
        if (updaterPresent) {
            QVERIFY(WriteBytes(fixture.PathOf("Updater.exe"), FakeUpdater));
            QFile(fixture.PathOf("Updater.exe")).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QList<TModalResult> scripted;
        for (int answer : answers) scripted << (answer ? TModalResult::mrOk : TModalResult::mrCancel);
        // The answers must be queued before the check starts, since the questions come up while
        // the call below is still running.
        TMessageBox::SetNextAnswers(scripted);
        // The window is shown first because its visibility is part of the result: it has to vanish
        // when the updater starts and stay in all other cases.
        fixture.Main->show();

        if (silent)
            fixture.Main->CheckForUpdates(true);
        else
            fixture.Main->btnUpdateClick();

        QCOMPARE(TPublisherFixture::ShownMessages(), messages);
        QCOMPARE(fixture.Main->isVisible(), !updaterStarted);
        if (updaterStarted) {
            // The updater is a process of its own, so its output is polled for. It writes to a
            // .tmp file and renames it at the end, so once the .txt file exists it is complete and
            // can be read at once.
            QTRY_VERIFY(QFile::exists(fixture.PathOf("updater-args.txt")));
            // The updater gets three arguments in this order: the base URL, the program's own
            // version and the letter A. It is not given the new version.
            QCOMPARE(ReadBytes(fixture.PathOf("updater-args.txt")),
                     UpdateBaseURL() + "\n" + QByteArray(AppVersion) + "\nA\n");
        } else {
            // That something does not happen cannot be polled for. The short wait gives an updater
            // started by mistake time to leave its file.
            QTest::qWait(50);
            QVERIFY(!QFile::exists(fixture.PathOf("updater-args.txt")));
        }
        // The descriptor stays in place after a completed download.
        if (status == 200) QCOMPARE(ReadBytes(fixture.PathOf("mainappupdate.inf")), descriptor);
        // Neither an error body nor an empty file may remain under the descriptor's name.
        if (status != 200) QVERIFY(!QFile::exists(fixture.PathOf("mainappupdate.inf")));
    }

    // A descriptor that cannot be stored is an error, also for the silent check, and the earlier
    // descriptor is neither read nor removed.
    void descriptorThatCannotBeStored_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("button") << false;
        QTest::newRow("silent") << true;
    }
    void descriptorThatCannotBeStored()
    {
        QFETCH(bool, silent);
        TPublisherFixture fixture;
        // Both the stored version 99 and the served version 9 are newer than 2.0. If either one
        // were used, a question would appear and the message count below would be wrong.
        QVERIFY(WriteBytes(fixture.PathOf("mainappupdate.inf"), Descriptor("99")));
        SetUpdateBaseURL(fixture.Server->Url("/liveupdate/vantorel/"));
        fixture.Server->Route("/liveupdate/vantorel/mainappupdate.inf",
                              LoopbackHttpServer::Response::Ok(Descriptor("9")));
        QVERIFY(QFile::setPermissions(fixture.Folder.path(), QFileDevice::Permissions(0x7555))); // r-xr-xr-x
        {
            const TUnprivileged user;
            if (silent)
                fixture.Main->CheckForUpdates(true);
            else
                fixture.Main->btnUpdateClick();
        }
        // Gives the owner full access again and takes it from all others, once the block has ended
        // the unprivileged part.
        QVERIFY(QFile::setPermissions(fixture.Folder.path(), QFileDevice::Permissions(0x7700)));

        const QStringList shown = TPublisherFixture::ShownMessages();
        // Exactly one message: the error is not followed by the one about no new updates, and no
        // question is asked.
        QCOMPARE(shown.size(), 1);
        const QString start =
            "Error|OK|Cannot create file \"" + QDir::toNativeSeparators(fixture.PathOf("mainappupdate.inf")) + "\". ";
        QVERIFY2(shown[0].startsWith(start), qPrintable(shown[0]));
        // Here the earlier descriptor survives, unlike after a network failure, because the folder
        // that refuses a new file also refuses the removal of the old one.
        QCOMPARE(ReadBytes(fixture.PathOf("mainappupdate.inf")), Descriptor("99"));
        QCOMPARE(FilesIn(fixture.Folder.path()), QStringList{"mainappupdate.inf"});
    }

    // If the old file were still read after the failure, its version 99 would bring up a question
    // instead of the message about no updates.
    void failedDownloadLeavesNoDescriptor()
    {
        TPublisherFixture fixture;
        QVERIFY(WriteBytes(fixture.PathOf("mainappupdate.inf"), Descriptor("99")));
        SetUpdateBaseURL(fixture.Server->Url("/liveupdate/vantorel/"));
        fixture.Server->Route("/liveupdate/vantorel/mainappupdate.inf", LoopbackHttpServer::Response::Error(503));
        fixture.Main->btnUpdateClick();
        // The earlier descriptor was removed before the download: no descriptor came, so no update.
        QCOMPARE(TPublisherFixture::ShownMessages(), QStringList{NoUpdates});
        QCOMPARE(FilesIn(fixture.Folder.path()), QStringList());
    }

    // A descriptor that never ends is cut off: no update, and no part of it is left behind.
    void endlessDescriptorIsNoUpdate()
    {
        TPublisherFixture fixture;
        SetUpdateBaseURL(fixture.Server->Url("/u/"));
        // The endless body begins with a complete descriptor for 2.5. Reading what had arrived
        // before the cut would offer an update, so the message below proves that the partial data
        // is discarded.
        fixture.Server->Route("/u/mainappupdate.inf", LoopbackHttpServer::Response::EndlessBody(Descriptor("2.5")));
        fixture.Main->btnUpdateClick();
        QCOMPARE(TPublisherFixture::ShownMessages(), QStringList{NoUpdates});
        QCOMPARE(FilesIn(fixture.Folder.path()), QStringList());
    }

    // The counterpart to the endless descriptor: a large body that does end must be accepted
    // whole, so the cut-off has to lie above 10 MB.
    void tenMegabyteDescriptor()
    {
        TPublisherFixture fixture;
        // One line of 10485760 letters stands before the section, so the reader must get past a
        // very long line that is neither a section nor a key.
        const QByteArray huge = QByteArray(10 * 1024 * 1024, 'z') + "\n" + Descriptor("2.5");
        SetUpdateBaseURL(fixture.Server->Url("/u/"));
        fixture.Server->Route("/u/mainappupdate.inf", LoopbackHttpServer::Response::Ok(huge));
        // Cancel ends the check at the first question, so this test needs no updater in the
        // folder.
        TMessageBox::SetNextAnswers({TModalResult::mrCancel});
        fixture.Main->CheckForUpdates(true);
        QCOMPARE(TPublisherFixture::ShownMessages(), QStringList{NewUpdate("2.5")});
        // 10485760 letters, the line feed and the 43 bytes of the descriptor make 10485804 bytes,
        // and all of them have to be on the disk.
        QCOMPARE(QFileInfo(fixture.PathOf("mainappupdate.inf")).size(), huge.size());
    }
};

// Creates the application object that the fixture's window needs and runs the tests. The .moc file
// is included after it because a Q_OBJECT class declared in a .cpp file needs its generated code
// in the same unit.
QTEST_MAIN(TestUpdateCheck)
#include "TestUpdateCheck.moc"
