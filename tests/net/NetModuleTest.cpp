#include "ExchangeStore.h"
#include "NetTestServers.h"
#include "core/MsgRecord.h"
#include "core/Settings.h"
#include "net/NetSync.h"
#include "net/PellNet.h"
#include "platform/Errors.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "support/ExchangeServer.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>

namespace pellora {
namespace {

using test::GetFile;
using test::PutFile;
using test::PutProgram;
using test::TempDir;

// A module with its own preferences file and log folder.
class NetModuleTest : public ::testing::Test {
protected:
    NetModuleTest() : Prefs(Dir / "prefs.ini") {}

    void SetBase(const std::string& base) {
        IniFile(Dir / "prefs.ini").WriteString("Internet", "Pellora Exchange", base);
    }
    std::string Log(const std::string& name) { return GetFile(Dir / "logs/" + name + ".log"); }
    bool HasLog(const std::string& name) { return FileExists(Dir / "logs/" + name + ".log"); }

    TempDir Dir;
    IniFile Prefs;
    TNetModule Module{Dir / "prefs.ini", Dir / "logs"};
};

// The exchange server's CGI programs over a database holding the shipped English library.
class RealExchange : public NetModuleTest {
protected:
    RealExchange() {
        ForceDirectories(Dir / "db");
        TSqliteStore store(Dir / "db/exchange.db", TSqliteStore::TOpenMode::Create);
        store.Import("EN", ReadTextLines(std::string(PELLORA_SOURCE_DIR) +
                                         "/share/pellora/Local/EN/Messages.cfg"));
        Server = std::make_unique<test::ExchangeServer>(Dir / "db/exchange.db");
        SetBase(Server->Base());
    }
    std::unique_ptr<test::ExchangeServer> Server;
};

// A download that keeps what it got in memory, as a library collection would on disk.
struct Stored {
    std::vector<std::vector<std::string>> Libraries;
    TStoreLibrary Store() {
        return [this](const std::vector<std::string>& lines) { Libraries.push_back(lines); };
    }
};

// Shell scripts in place of the exchange programs, answering what the test stores for them
// and keeping what they were sent.
class ScriptedExchange : public NetModuleTest {
protected:
    ScriptedExchange() {
        PutFile(Dir / "doc/index.html", "exchange");
        PutProgram(Dir / "cgi/edit.cgi", "#!/bin/sh\n"
                                         "cat > \"$STATE/edit.body\"\n"
                                         "cat \"$STATE/edit.reply\"\n");
        PutProgram(Dir / "cgi/retrieve.cgi",
                   "#!/bin/sh\n"
                   "printf '%s|%s|%s' \"$REQUEST_METHOD\" \"$CONTENT_LENGTH\" "
                   "\"$HTTP_IF_MODIFIED_SINCE\" > \"$STATE/retrieve.request\"\n"
                   "printf '%s|%s' \"$HTTP_CACHE_CONTROL\" \"$HTTP_PRAGMA\" > "
                   "\"$STATE/retrieve.cache\"\n"
                   "cat \"$STATE/retrieve.reply\"\n");
        SetEdit("Status: 200 OK\r\nPellora: access_id=17", "");
        SetRetrieve("Status: 200 OK", "");
        test::LighttpdOptions options;
        options.DocumentRoot = Dir / "doc";
        options.CgiPrefix = "/cgi-bin/pellora/";
        options.CgiFolder = Dir / "cgi";
        options.CgiEnvironment["STATE"] = Dir.Path();
        Server = std::make_unique<test::Lighttpd>(options);
        SetBase(Server->Url("cgi-bin/pellora/"));
    }
    void SetEdit(const std::string& headers, const std::string& body) {
        PutFile(Dir / "edit.reply", headers + "\r\n\r\n" + body);
    }
    void SetRetrieve(const std::string& headers, const std::string& body) {
        PutFile(Dir / "retrieve.reply", headers + "\r\n\r\n" + body);
    }
    // The access log is written a moment after the reply, so wait (bounded) for the count the
    // test expects before reading it.
    int Requests(const std::string& text, int expected) {
        return Server->WaitForRequests(text, expected);
    }
    std::unique_ptr<test::Lighttpd> Server;
};

constexpr const char* AccessRequest = "GET /cgi-bin/pellora/edit.cgi?action=request_access ";
constexpr const char* EnglishDownload =
    "GET /cgi-bin/pellora/retrieve.cgi?file=messages&langcode=en ";

TEST_F(RealExchange, FirstDownloadGetsAnIdThenOnlyNewsAreAskedFor) {
    Stored stored;
    std::vector<std::string> lines;
    ASSERT_TRUE(Module.DownloadMessages("EN", lines, stored.Store()));
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(stored.Libraries, std::vector<std::vector<std::string>>{lines});
    TMsgRecord record;
    EXPECT_TRUE(ParseMsgRecord(lines.front(), record)) << lines.front();
    EXPECT_GT(ReadKey(Prefs, keys::AccessId), 0);
    std::string lastModified = Prefs.ReadString("Internet", "Last-Modified for messages-EN", "");
    EXPECT_NE(lastModified, "");
    EXPECT_EQ(Server->Web().WaitForRequests(AccessRequest, 1), 1);
    EXPECT_EQ(Server->Web().WaitForRequests(EnglishDownload, 1), 1);

    // The second download carries the first reply's date and is told nothing changed.
    ASSERT_TRUE(Module.DownloadMessages("EN", lines, stored.Store()));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(stored.Libraries.size(), 1u);
    EXPECT_EQ(Server->Web().WaitForRequests(EnglishDownload + std::string("HTTP/1.1\" 304"), 1), 1);
    EXPECT_EQ(Server->Web().CountRequests(AccessRequest), 1);
    EXPECT_EQ(Prefs.ReadString("Internet", "Last-Modified for messages-EN", ""), lastModified);
    EXPECT_FALSE(HasLog("Download Messages"));
    EXPECT_FALSE(HasLog("Access Request"));
}

TEST_F(RealExchange, UploadIsAnsweredWithStoredLinesAndLogged) {
    std::int32_t accepted = -1, added = -1, appended = -1;
    std::vector<std::string> lines;
    ASSERT_TRUE(Module.UploadMessages("EN", {"NEW|1||-1|Look at your hands.", ""}, accepted, added,
                                      appended, lines));
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(appended, 1);
    EXPECT_EQ(added, 1);
    ASSERT_EQ(lines.size(), 1u);
    TMsgRecord record;
    ASSERT_TRUE(ParseMsgRecord(lines.front(), record)) << lines.front();
    EXPECT_EQ(record.OwnId, -1);

    std::int32_t access = ReadKey(Prefs, keys::AccessId);
    std::string body = TPellPost().BuildPostData("EN", access, {"NEW|1||-1|Look at your hands."});
    std::vector<std::string> log = SplitTextLines(Log("Upload Messages"));
    ASSERT_GE(log.size(), 10u);
    EXPECT_EQ(log[0], "POST " + Server->Base() + "edit.cgi");
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 9),
              (std::vector<std::string>{"", "Content-Type: application/x-www-form-urlencoded",
                                        "Content-Length: " + std::to_string(body.size()), "", "",
                                        body, "", "HTTP/1.1 200 OK"}));
    EXPECT_NE(std::find(log.begin(), log.end(), "Pellora: new=1 accepted=1 appended=1"), log.end());
}

TEST_F(RealExchange, ProxyPreferenceCountsAtEveryRequest) {
    test::Tinyproxy proxy;
    Prefs.WriteBool("Internet", "Proxy", true);
    Prefs.WriteString("Internet", "Proxy Address", proxy.Address());
    Stored stored;
    std::vector<std::string> lines;
    ASSERT_TRUE(Module.DownloadMessages("EN", lines, stored.Store()));
    EXPECT_EQ(proxy.CountRequests("/cgi-bin/pellora/edit.cgi"), 1);
    EXPECT_EQ(proxy.CountRequests("/cgi-bin/pellora/retrieve.cgi"), 1);

    Prefs.WriteBool("Internet", "Proxy", false);
    ASSERT_TRUE(Module.DownloadMessages("EN", lines, stored.Store()));
    EXPECT_EQ(proxy.CountRequests("/cgi-bin/pellora/retrieve.cgi"), 1);
    EXPECT_EQ(Server->Web().WaitForRequests(EnglishDownload, 2), 2);
}

TEST_F(RealExchange, CredentialsInTheBaseAddressAreUsedWithoutAsking) {
    std::string database = Server->Database();
    Server.reset();
    test::ExchangeServerOptions locked;
    locked.AuthUsers = {{"ann", "p@ss"}};
    Server = std::make_unique<test::ExchangeServer>(database, locked);
    SetBase(Server->BaseWithCredentials("ann", "p%40ss"));
    Module.FHttp.CredentialsDialog = [](TAdvHttp&, bool, std::string&, std::string&) {
        ADD_FAILURE() << "asked for credentials that the address holds";
        return false;
    };
    Stored stored;
    std::vector<std::string> lines;
    ASSERT_TRUE(Module.DownloadMessages("EN", lines, stored.Store())) << Module.FailureReason();
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(Server->Web().WaitForRequests(EnglishDownload + std::string("HTTP/1.1\" 200"), 1), 1);
    EXPECT_EQ(Server->Web().CountRequests("\" 401 "), 0);
    // Neither the log nor a failure text shows the password.
    Prefs.WriteString("Internet", "Last-Modified for messages-EN", "");
    SetBase(Server->BaseWithCredentials("ann", "wrong"));
    Module.FHttp.CredentialsDialog = nullptr;
    EXPECT_FALSE(Module.DownloadMessages("EN", lines, stored.Store()));
    EXPECT_NE(Module.FailureReason().find("asked for a user name and password"), std::string::npos)
        << Module.FailureReason();
    EXPECT_EQ(Module.FailureReason().find("wrong"), std::string::npos);
    EXPECT_EQ(Log("Download Messages").find("wrong"), std::string::npos);
}

TEST_F(ScriptedExchange, AccessIdMarkerIsCaseSensitiveAndAFailureStopsTheDownload) {
    SetEdit("Status: 200 OK\r\npellora: access_id=17", "");
    Stored stored;
    std::vector<std::string> lines;
    EXPECT_FALSE(Module.DownloadMessages("EN", lines, stored.Store()));
    EXPECT_TRUE(HasLog("Access Request"));
    EXPECT_FALSE(HasLog("Download Messages"));
    EXPECT_EQ(Requests("retrieve.cgi", 0), 0);
    EXPECT_EQ(ReadKey(Prefs, keys::AccessId), 0);
    const std::string address = Server->Url("cgi-bin/pellora/edit.cgi?action=request_access");
    EXPECT_EQ(Module.FailureReason(), "The reply of " + address + " has no access id.");
    std::vector<std::string> log = SplitTextLines(Log("Access Request"));
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "GET " + address);
    EXPECT_EQ(log[4], "HTTP/1.1 200 OK");

    SetEdit("Status: 200 OK\r\nPellora: Access_Id=17", "");
    std::int32_t id = 0;
    EXPECT_TRUE(Module.GetAccessId(id));
    EXPECT_EQ(id, 17);
    EXPECT_EQ(ReadKey(Prefs, keys::AccessId), 17);
    // A stored id is used without asking.
    SetEdit("Status: 500 Internal Server Error", "");
    EXPECT_TRUE(Module.GetAccessId(id));
    EXPECT_EQ(id, 17);

    // A wrong status fails even with the header, and so does a number that is none.
    Prefs.WriteInteger("Internet", "Access id", 0);
    SetEdit("Status: 201 Created\r\nPellora: access_id=3", "");
    EXPECT_FALSE(Module.GetAccessId(id));
    EXPECT_EQ(Module.FailureReason(),
              "The server at " + address + " answered \"HTTP/1.1 201 Created\".");
    SetEdit("Status: 200 OK\r\nPellora: access_id=three", "");
    EXPECT_FALSE(Module.GetAccessId(id));
    EXPECT_EQ(Module.FailureReason(),
              "The reply of " + address + " has no access id in \"Pellora: access_id=three\".");
    EXPECT_EQ(ReadKey(Prefs, keys::AccessId), 0);
}

TEST_F(ScriptedExchange, DownloadJudgesStatusAndDatesAndAsksCachesToRevalidate) {
    Prefs.WriteInteger("Internet", "Access id", 9);
    Prefs.WriteString("Internet", "Last-Modified for messages-NL", "Sat, 05 Dec 2026 10:00:00 GMT");
    Stored stored;
    SetRetrieve("Status: 200 OK\r\nLast-Modified: Sun, 06 Dec 2026 08:00:00 GMT", "");
    std::vector<std::string> lines{"stale"};
    ASSERT_TRUE(Module.DownloadMessages("NL", lines, stored.Store()));
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(stored.Libraries.empty());
    EXPECT_EQ(GetFile(Dir / "retrieve.request"), "GET|0|Sat, 05 Dec 2026 10:00:00 GMT");
    EXPECT_EQ(GetFile(Dir / "retrieve.cache"), "no-cache|no-cache");
    EXPECT_EQ(Requests("retrieve.cgi?file=messages&langcode=nl ", 1), 1);
    EXPECT_EQ(Prefs.ReadString("Internet", "Last-Modified for messages-NL", ""),
              "Sun, 06 Dec 2026 08:00:00 GMT");

    SetRetrieve("Status: 200 OK\r\nLast-Modified: Mon, 07 Dec 2026 08:00:00 GMT",
                "|NEW|1|4|stamp||One\r\n|NEW|1|5|stamp||Two");
    ASSERT_TRUE(Module.DownloadMessages("NL", lines, stored.Store()));
    EXPECT_EQ(lines, (std::vector<std::string>{"|NEW|1|4|stamp||One", "|NEW|1|5|stamp||Two"}));
    EXPECT_EQ(stored.Libraries.size(), 1u);
    EXPECT_EQ(Prefs.ReadString("Internet", "Last-Modified for messages-NL", ""),
              "Mon, 07 Dec 2026 08:00:00 GMT");

    SetRetrieve("Status: 304 Not Modified", "");
    ASSERT_TRUE(Module.DownloadMessages("NL", lines, stored.Store()));
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(HasLog("Download Messages"));
    EXPECT_EQ(Prefs.ReadString("Internet", "Last-Modified for messages-NL", ""),
              "Mon, 07 Dec 2026 08:00:00 GMT");

    // A reply without a date of its own clears the stored one: the next download asks for all.
    SetRetrieve("Status: 200 OK", "|NEW|1|4|stamp||One");
    ASSERT_TRUE(Module.DownloadMessages("NL", lines, stored.Store()));
    EXPECT_EQ(stored.Libraries.size(), 2u);
    EXPECT_EQ(Prefs.ReadString("Internet", "Last-Modified for messages-NL", "unset"), "");
    ASSERT_TRUE(Module.DownloadMessages("NL", lines, stored.Store()));
    EXPECT_EQ(GetFile(Dir / "retrieve.request"), "GET|0|");

    SetRetrieve("Status: 503 Service Unavailable\r\nLast-Modified: Tue, 08 Dec 2026 08:00:00 GMT",
                "busy");
    Prefs.WriteString("Internet", "Last-Modified for messages-NL", "Mon, 07 Dec 2026 08:00:00 GMT");
    EXPECT_FALSE(Module.DownloadMessages("NL", lines, stored.Store()));
    EXPECT_TRUE(HasLog("Download Messages"));
    EXPECT_NE(Module.FailureReason().find("answered \"HTTP/1.1 503 Service Unavailable\""),
              std::string::npos)
        << Module.FailureReason();
    EXPECT_EQ(Prefs.ReadString("Internet", "Last-Modified for messages-NL", ""),
              "Mon, 07 Dec 2026 08:00:00 GMT");
}

TEST_F(ScriptedExchange, AReplyThatIsNoLibraryChangesNothing) {
    Prefs.WriteInteger("Internet", "Access id", 9);
    const std::string date = "Sat, 05 Dec 2026 10:00:00 GMT";
    Prefs.WriteString("Internet", "Last-Modified for messages-EN", date);
    const std::string address =
        Server->Url("cgi-bin/pellora/retrieve.cgi?file=messages&langcode=en");
    struct Case {
        const char* Body;
        const char* Fault;
    };
    for (const Case& reply : {Case{"<html><body>Please sign in to use this network.</body></html>",
                                   "it holds no message records"},
                              Case{"\x89PNG\r\n\x1a\n\x01\x02|x|y", "it holds no message records"},
                              Case{"|NEW|1|4|stamp||One\r\n|NEW|x|5|stamp||Two",
                                   "line 2 is a damaged message record"}}) {
        SetRetrieve("Status: 200 OK\r\nLast-Modified: Sun, 06 Dec 2026 08:00:00 GMT", reply.Body);
        Stored stored;
        std::vector<std::string> lines;
        EXPECT_FALSE(Module.DownloadMessages("EN", lines, stored.Store())) << reply.Body;
        EXPECT_TRUE(lines.empty());
        EXPECT_TRUE(stored.Libraries.empty());
        EXPECT_EQ(Module.FailureReason(),
                  "The reply of " + address + " is no message library: " + reply.Fault + ".");
        EXPECT_EQ(Prefs.ReadString("Internet", "Last-Modified for messages-EN", ""), date);
    }
    EXPECT_TRUE(HasLog("Download Messages"));
}

TEST_F(ScriptedExchange, TheDateIsStoredOnlyAfterTheLibrary) {
    Prefs.WriteInteger("Internet", "Access id", 9);
    SetRetrieve("Status: 200 OK\r\nLast-Modified: Sun, 06 Dec 2026 08:00:00 GMT",
                "|NEW|1|4|stamp||One");
    std::vector<std::string> lines;
    std::string dateWhileStoring = "not called";
    EXPECT_THROW(Module.DownloadMessages("EN", lines,
                                         [&](const std::vector<std::string>&) {
                                             dateWhileStoring = Prefs.ReadString(
                                                 "Internet", "Last-Modified for messages-EN", "");
                                             throw EFileError("disk full");
                                         }),
                 EFileError);
    EXPECT_EQ(dateWhileStoring, "");
    EXPECT_EQ(Prefs.ReadString("Internet", "Last-Modified for messages-EN", ""), "");
}

TEST_F(ScriptedExchange, UploadNeedsAllThreeCountsAndAlwaysLogs) {
    Prefs.WriteInteger("Internet", "Access id", 5);
    std::int32_t accepted = 0, added = 0, appended = 0;
    std::vector<std::string> lines;
    SetEdit("Status: 200 OK\r\nPellora: new=1 accepted=2", "NEW|1|8|s|x");
    EXPECT_FALSE(Module.UploadMessages("EN", {"NEW|1||-1|x"}, accepted, added, appended, lines));
    EXPECT_TRUE(lines.empty());
    std::string body = TPellPost().BuildPostData("EN", 5, {"NEW|1||-1|x"});
    EXPECT_EQ(GetFile(Dir / "edit.body"), body);
    EXPECT_NE(Log("Upload Messages").find("\r\n" + body + "\r\n"), std::string::npos);

    test::RemoveTree(Dir / "logs");
    SetEdit("Status: 200 OK\r\nPellora: new=1 accepted=2 appended=2", "");
    EXPECT_TRUE(Module.UploadMessages("EN", {"NEW|1||-1|x"}, accepted, added, appended, lines));
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(appended, 2);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(HasLog("Upload Messages"));

    test::RemoveTree(Dir / "logs");
    SetEdit("Status: 200 OK\r\nPellora: new=x accepted=1 appended=1", "");
    EXPECT_FALSE(Module.UploadMessages("EN", {"NEW|1||-1|x"}, accepted, added, appended, lines));
    EXPECT_EQ(Module.FailureReason(), "The reply of " + Server->Url("cgi-bin/pellora/edit.cgi") +
                                          " has no upload counts in \"Pellora: new=x accepted=1 "
                                          "appended=1\".");
    EXPECT_TRUE(HasLog("Upload Messages"));
}

TEST_F(ScriptedExchange, NothingOfOneRequestLeaksIntoTheNext) {
    Prefs.WriteInteger("Internet", "Access id", 5);
    Prefs.WriteString("Internet", "Last-Modified for messages-EN", "Sat, 05 Dec 2026 10:00:00 GMT");
    Stored stored;
    std::vector<std::string> lines;
    ASSERT_TRUE(Module.DownloadMessages("EN", lines, stored.Store()));
    SetEdit("Status: 200 OK\r\nPellora: new=1 accepted=1 appended=1", "NEW|1|8|s|x");
    std::int32_t accepted = 0, added = 0, appended = 0;
    ASSERT_TRUE(Module.UploadMessages("EN", {"NEW|1||-1|x"}, accepted, added, appended, lines));
    std::vector<std::string> log = SplitTextLines(Log("Upload Messages"));
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[2], "Content-Type: application/x-www-form-urlencoded");
    EXPECT_EQ(log[4], "");

    // The download after an upload sends neither the form nor its headers.
    Prefs.WriteString("Internet", "Last-Modified for messages-EN", "");
    ASSERT_TRUE(Module.DownloadMessages("EN", lines, stored.Store()));
    EXPECT_EQ(GetFile(Dir / "retrieve.request"), "GET|0|");
}

TEST_F(ScriptedExchange, BaseWithoutSlashIsJoinedAsItStands) {
    SetBase(Server->Url("cgi-bin/pellora"));
    std::int32_t id = 0;
    EXPECT_FALSE(Module.GetAccessId(id));
    EXPECT_EQ(Requests("GET /cgi-bin/pelloraedit.cgi?action=request_access ", 1), 1);
    EXPECT_EQ(SplitTextLines(Log("Access Request")).at(0),
              "GET " + Server->Url("cgi-bin/pelloraedit.cgi?action=request_access"));
}

TEST_F(ScriptedExchange, TransportFailureNamesTheAddressAndStoresNothing) {
    const std::string base =
        "http://127.0.0.1:" + std::to_string(test::FreePort()) + "/cgi-bin/pellora/";
    SetBase(base);
    Stored stored;
    std::vector<std::string> lines;
    try {
        Module.DownloadMessages("EN", lines, stored.Store());
        FAIL() << "a closed port answered";
    } catch (const EInetError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "A connection with the server could not be established (" + base +
                      "edit.cgi?action=request_access)");
    }
    EXPECT_FALSE(DirectoryExists(Dir / "logs"));
    EXPECT_EQ(ReadKey(Prefs, keys::AccessId), 0);

    // An address the client cannot take is named too, without its password.
    SetBase("ftp://ann:secret@127.0.0.1/x/");
    try {
        Module.DownloadMessages("EN", lines, stored.Store());
        FAIL() << "an ftp address was taken";
    } catch (const EInetError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Invalid protocol (ftp://127.0.0.1/x/edit.cgi?action=request_access)");
    }
}

TEST_F(ScriptedExchange, UnwritableLogDoesNotLoseAnAnsweredUpload) {
    PutFile(Dir / "blocker", "a file where the log folder would go");
    TNetModule module(Dir / "prefs.ini", Dir / "blocker/logs");
    Prefs.WriteInteger("Internet", "Access id", 5);
    SetEdit("Status: 200 OK\r\nPellora: new=1 accepted=1 appended=1", "NEW|1|8|s|x");
    std::int32_t accepted = 0, added = 0, appended = 0;
    std::vector<std::string> lines;
    EXPECT_TRUE(module.UploadMessages("EN", {"NEW|1||-1|x"}, accepted, added, appended, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"NEW|1|8|s|x"}));
    EXPECT_NE(module.LogFailure().find("blocker/logs"), std::string::npos) << module.LogFailure();
}

TEST(NetModuleSetup, TurningTheProxyOffCountsAtOnce) {
    TempDir dir;
    TNetModule module(dir / "prefs.ini", dir / "logs");
    EXPECT_EQ(module.FHttp.Proxy(), "");
    IniFile(dir / "prefs.ini").WriteBool("Internet", "Proxy", true);
    IniFile(dir / "prefs.ini").WriteString("Internet", "Proxy Address", "127.0.0.1:3128");
    module.ConfigureHttp(module.FHttp);
    EXPECT_EQ(module.FHttp.Proxy(), "127.0.0.1:3128");
    IniFile(dir / "prefs.ini").WriteBool("Internet", "Proxy", false);
    module.ConfigureHttp(module.FHttp);
    EXPECT_EQ(module.FHttp.Proxy(), "");
}

} // namespace
} // namespace pellora
