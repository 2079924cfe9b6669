#include "ExchangeStore.h"
#include "NetTestServers.h"
#include "core/MsgFile3.h"
#include "core/MsgRecord.h"
#include "core/Settings.h"
#include "net/MsgExchange.h"
#include "net/NetSync.h"
#include "net/PellNet.h"
#include "platform/Errors.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/StrUtils.h"
#include "support/ExchangeServer.h"
#include "support/FreePort.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdint>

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
    // lighttpd running the programs of the folder "cgi" at /cgi-bin/pellora/ with $STATE the
    // test's folder; its address is the exchange's.
    std::unique_ptr<test::Lighttpd> ServeScripts() {
        PutFile(Dir / "doc/index.html", "exchange");
        test::LighttpdOptions options;
        options.DocumentRoot = Dir / "doc";
        options.CgiPrefix = "/cgi-bin/pellora/";
        options.CgiFolder = Dir / "cgi";
        options.CgiEnvironment["STATE"] = Dir.Path();
        auto server = std::make_unique<test::Lighttpd>(options);
        SetBase(server->Url("cgi-bin/pellora/"));
        return server;
    }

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
    // Sets a limit of the exchange with its admin tool.
    void Config(const std::string& name, const std::string& value) {
        test::ProgramResult done =
            test::RunProgram(std::string(PELLORA_BUILD_DIR) + "/bin/pellora-exchange",
                             {"--db", Server->Database(), "config", name, value});
        ASSERT_EQ(done.Status, 0) << done.Err;
    }
    std::vector<TSubmission> Pending() { return TSqliteStore(Server->Database()).Pending(); }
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
        Server = ServeScripts();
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

// The exchange's programs as scripted-exchange.py plays them: batches, lines refused alone,
// access ids, a trickling download, as the test's settings (JSON) ask.
class ProtocolExchange : public NetModuleTest {
protected:
    ProtocolExchange() {
        const std::string script =
            GetFile(std::string(PELLORA_SOURCE_DIR) + "/tests/net/scripted-exchange.py");
        PutProgram(Dir / "cgi/edit.cgi", script);
        PutProgram(Dir / "cgi/retrieve.cgi", script);
        Configure("{}");
        Server = ServeScripts();
    }
    void Configure(const std::string& json) { PutFile(Dir / "config.json", json); }
    // What the server was asked, one request a line.
    std::vector<std::string> Asked() { return SplitTextLines(GetFile(Dir / "requests.log")); }
    TExchangeResult Upload(std::vector<std::pair<std::size_t, std::size_t>>* progress = nullptr) {
        Module.BeginExchange();
        return UploadOwnMessages(Module, Dir / "Local/", "EN",
                                 [progress](std::size_t done, std::size_t total) {
                                     if (progress)
                                         progress->emplace_back(done, total);
                                 });
    }
    std::unique_ptr<test::Lighttpd> Server;
};

constexpr const char* AccessRequest = "POST /cgi-bin/pellora/edit.cgi ";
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

    std::int64_t access = ReadKey(Prefs, keys::AccessId);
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

TEST_F(RealExchange, WideAccessIdsGoEndToEndAndStoredNarrowOnesKeepWorking) {
    // The server gives a GET nothing: the id must come from this client's POST.
    Config("narrow-access-ids", "0");
    std::int64_t id = 0;
    ASSERT_TRUE(Module.GetAccessId(id)) << Module.FailureReason();
    EXPECT_GE(id, std::int64_t(1) << 31);
    EXPECT_EQ(Prefs.ReadString("Internet", "Access id", ""), std::to_string(id));
    EXPECT_EQ(ReadKey(Prefs, keys::AccessId), id);
    std::int32_t accepted = 0, added = 0, appended = 0;
    std::vector<std::string> lines;
    ASSERT_TRUE(
        Module.UploadMessages("EN", {"NEW|1||-1|Breathe."}, accepted, added, appended, lines))
        << Module.FailureReason();
    EXPECT_EQ(appended, 1);
    ASSERT_EQ(Pending().size(), 1u);
    EXPECT_EQ(Pending()[0].AccessId, id);

    // An id an older client got and stored as a 32-bit number goes on working as it is.
    const TAccessId narrow = TSqliteStore(Server->Database()).RequestAccess("192.0.2.7", true);
    ASSERT_LT(narrow, FirstWideAccessId);
    Prefs.WriteInteger("Internet", "Access id", static_cast<std::int32_t>(narrow));
    ASSERT_TRUE(
        Module.UploadMessages("EN", {"NEW|2||-2|Drink water."}, accepted, added, appended, lines))
        << Module.FailureReason();
    EXPECT_EQ(appended, 1);
    EXPECT_EQ(Pending().back().AccessId, narrow);
    EXPECT_EQ(Prefs.ReadString("Internet", "Access id", ""), std::to_string(narrow));
}

TEST_F(RealExchange, TheServersLimitsAreToldWithWhenToTryAgainAndNothingIsLost) {
    const std::string folder = Dir / "Local/";
    const std::string own = folder + "en/custom.cfg";
    const std::string waiting = "|NEW|1|||-1|Look at your hands.\r\n|NEW|3|||-2|I am calm.\r\n";
    PutFile(own, waiting);
    const std::string edit = Server->Base() + "edit.cgi";
    auto upload = [&] {
        Module.BeginExchange();
        return UploadOwnMessages(Module, folder, "EN");
    };

    Config("access-lines-per-day", "1");
    TExchangeResult today = upload();
    EXPECT_EQ(today.Outcome, TExchangeOutcome::LimitReached);
    EXPECT_EQ(today.Text.rfind("The exchange server at " + edit +
                                   " takes at most 1 change a day from one access id "
                                   "(access-lines-per-day=1).\r\nPlease try again in ",
                               0),
              0u)
        << today.Text;
    EXPECT_GT(today.RetryAfterSeconds, 0);
    EXPECT_LE(today.RetryAfterSeconds, 24 * 3600);
    Config("access-lines-per-day", "200");

    Config("queue-bytes", "1");
    TExchangeResult full = upload();
    EXPECT_EQ(full.Outcome, TExchangeOutcome::LimitReached);
    EXPECT_EQ(full.Text, "The review queue of the exchange server at " + edit +
                             " is full (queue-bytes=1).\r\nPlease try again in 1 hour.");

    EXPECT_EQ(GetFile(own), waiting);
    EXPECT_FALSE(FileExists(folder + "en/custom.bak"));
    EXPECT_TRUE(Pending().empty());
    EXPECT_NE(Log("Upload Messages").find("Pellora-Limit: queue-bytes=1"), std::string::npos);
    Config("queue-bytes", "67108864");

    // Too many at once: the changes go again as many at a time as the server takes.
    Config("upload-lines", "1");
    TExchangeResult tooMany = upload();
    EXPECT_EQ(tooMany.Outcome, TExchangeOutcome::Uploaded) << tooMany.Text;
    EXPECT_EQ(tooMany.Batches, 3u);
    EXPECT_EQ(Pending().size(), 2u);
    EXPECT_EQ(ReadKey(Prefs, keys::UploadLines), 1);

    // The one access id this address may have today was handed out by the first upload.
    Config("address-access-per-day", "1");
    Prefs.WriteInteger("Internet", "Access id", 0);
    Module.BeginExchange();
    TExchangeResult access = RequestAccess(Module);
    EXPECT_EQ(access.Outcome, TExchangeOutcome::LimitReached);
    EXPECT_EQ(access.Text.rfind("The exchange server at " + edit +
                                    " hands out at most 1 access id a day to one internet "
                                    "address (address-access-per-day=1).\r\nPlease try again in ",
                                0),
              0u)
        << access.Text;
    EXPECT_EQ(ReadKey(Prefs, keys::AccessId), 0);
}

TEST_F(RealExchange, ARefusedChangeKeepsItsTextAndAddsTheServersReason) {
    const std::string folder = Dir / "Local/";
    const std::string own = folder + "en/custom.cfg";
    PutFile(own, "|MOD|1|101||-9|Not mine.\r\n");
    Module.BeginExchange();
    TExchangeResult refused = UploadOwnMessages(Module, folder, "EN");
    EXPECT_EQ(refused.Outcome, TExchangeOutcome::NotStoredRemotely);
    const std::vector<std::string> lines = SplitTextLines(refused.Text);
    ASSERT_EQ(lines.size(), 2u) << refused.Text;
    EXPECT_EQ(lines[0], RemoteFailureText);
    // The server's own words, then where they came from.
    EXPECT_NE(lines[1].find("access id"), std::string::npos) << lines[1];
    const std::string address = " (" + Server->Base() + "edit.cgi)";
    EXPECT_EQ(lines[1].substr(lines[1].size() - address.size()), address);
    EXPECT_EQ(GetFile(own), "|MOD|1|101||-9|Not mine.\r\n");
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
    // Asking for an id changes the server's state, so it is a POST.
    EXPECT_EQ(GetFile(Dir / "edit.body"), "action=request_access");
    const std::string address = Server->Url("cgi-bin/pellora/edit.cgi");
    EXPECT_EQ(Module.FailureReason(), "The reply of " + address + " has no access id.");
    std::vector<std::string> log = SplitTextLines(Log("Access Request"));
    ASSERT_GE(log.size(), 9u);
    EXPECT_EQ(log[0], "POST " + address);
    EXPECT_EQ(log[6], "action=request_access");
    EXPECT_EQ(log[8], "HTTP/1.1 200 OK");

    SetEdit("Status: 200 OK\r\nPellora: Access_Id=17", "");
    std::int64_t id = 0;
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

    // A server that cannot take the request now, without naming a limit or a time.
    SetRetrieve("Status: 503 Service Unavailable\r\nLast-Modified: Tue, 08 Dec 2026 08:00:00 GMT",
                "busy");
    Prefs.WriteString("Internet", "Last-Modified for messages-NL", "Mon, 07 Dec 2026 08:00:00 GMT");
    EXPECT_FALSE(Module.DownloadMessages("NL", lines, stored.Store()));
    EXPECT_TRUE(HasLog("Download Messages"));
    EXPECT_TRUE(Module.ReachedLimit().has_value());
    EXPECT_EQ(Module.FailureReason(),
              "The exchange server at " +
                  Server->Url("cgi-bin/pellora/retrieve.cgi?file=messages&langcode=nl") +
                  " cannot take the request right now.\r\nPlease try again later.");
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

TEST_F(ScriptedExchange, TheBaseGetsItsClosingSlashAndOneWithoutAServerIsRefused) {
    SetBase(Server->Url("cgi-bin/pellora"));
    std::int64_t id = 0;
    EXPECT_TRUE(Module.GetAccessId(id));
    EXPECT_EQ(Requests("POST /cgi-bin/pellora/edit.cgi ", 1), 1);
    // Nothing goes out to a server the address does not name.
    for (const char* base : {"http://", "http://ann:pw@/cgi-bin/pellora/", "https://:8080/"}) {
        SetBase(base);
        try {
            Module.RequestAccessId(id);
            ADD_FAILURE() << base;
        } catch (const EInetError& error) {
            EXPECT_EQ(std::string(error.what()).rfind("The exchange address \"", 0), 0u)
                << error.what();
            EXPECT_NE(std::string(error.what()).find("names no server"), std::string::npos);
            EXPECT_EQ(std::string(error.what()).find("pw@"), std::string::npos);
        }
    }
    EXPECT_EQ(Requests("edit.cgi", 1), 1);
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
                  "A connection with the server could not be established (" + base + "edit.cgi)");
    }
    EXPECT_FALSE(DirectoryExists(Dir / "logs"));
    EXPECT_EQ(ReadKey(Prefs, keys::AccessId), 0);

    // A proxy that cannot be reached is named, not the server behind it.
    SetBase(Server->Url("cgi-bin/pellora/"));
    const std::string proxy = "127.0.0.1:" + std::to_string(test::FreePort());
    Prefs.WriteBool("Internet", "Proxy", true);
    Prefs.WriteString("Internet", "Proxy Address", proxy);
    try {
        Module.DownloadMessages("EN", lines, stored.Store());
        FAIL() << "a closed proxy answered";
    } catch (const EInetError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The designated proxy server cannot be reached (proxy " + proxy + ", for " +
                      Server->Url("cgi-bin/pellora/edit.cgi") + ")");
    }
    Prefs.WriteBool("Internet", "Proxy", false);

    // An address the client cannot take is named too, without its password.
    SetBase("ftp://ann:secret@127.0.0.1/x/");
    try {
        Module.DownloadMessages("EN", lines, stored.Store());
        FAIL() << "an ftp address was taken";
    } catch (const EInetError& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid protocol (ftp://127.0.0.1/x/edit.cgi)");
    }
}

TEST_F(ScriptedExchange, ARedirectToAnotherSchemeIsRefusedNamingWhereItLed) {
    Prefs.WriteInteger("Internet", "Access id", 9);
    const std::string address =
        Server->Url("cgi-bin/pellora/retrieve.cgi?file=messages&langcode=en");
    struct Case {
        const char* Location;
        const char* Shown;
    };
    for (const Case& redirect : {Case{"file:///etc/passwd", "file:///etc/passwd"},
                                 Case{"ftp://ann:secret@127.0.0.1/x", "ftp://127.0.0.1/x"}}) {
        SetRetrieve(std::string("Status: 302 Found\r\nLocation: ") + redirect.Location, "");
        Stored stored;
        std::vector<std::string> lines;
        try {
            Module.DownloadMessages("EN", lines, stored.Store());
            ADD_FAILURE() << "the redirect to " << redirect.Location << " was taken";
        } catch (const EInetError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string("The server redirected the request to ") + redirect.Shown +
                          ", which is not an http or https address (" + address + ")");
        }
        EXPECT_EQ(Module.FHttp.LastError(), inet::RedirectSchemeChange);
        EXPECT_TRUE(stored.Libraries.empty());
    }
    EXPECT_FALSE(HasLog("Download Messages"));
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

TEST(AccessIdKey, StoredIdsReadAsBeforeAndWideOnesWhole) {
    TempDir dir;
    IniFile prefs(dir / "prefs.ini");
    struct Case {
        const char* Stored;
        std::int64_t Read;
    };
    for (const Case& stored :
         {Case{"2147483647", 2147483647}, Case{"0x11", 17}, Case{"0xFFFFFFFF", -1}, Case{"+42", 42},
          Case{"9223372036854775807", INT64_MAX}, Case{"0x7FFFFFFFFFFFFFFF", INT64_MAX},
          Case{"9223372036854775808", 0}, Case{"12abc", 0}, Case{"", 0}}) {
        prefs.WriteString("Internet", "Access id", stored.Stored);
        EXPECT_EQ(ReadKey(prefs, keys::AccessId), stored.Read) << stored.Stored;
    }
    WriteKey(prefs, keys::AccessId, INT64_MAX);
    EXPECT_EQ(prefs.ReadString("Internet", "Access id", ""), "9223372036854775807");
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

// 150 changes against a limit of 60: the first batch of 100 is refused as too large, the rest go
// 60 at a time, each stored before the next is sent; a change refused alone stays pending
// behind the stored ones, blocks none of them, and can be dropped.
TEST_F(ProtocolExchange, ChangesGoInBatchesTheServerTakesAndOneRefusedAloneBlocksNoOther) {
    Configure(R"({"upload_lines": 60, "refuse_word": "theirs"})");
    Prefs.WriteInteger("Internet", "Access id", 7);
    std::string own = "s|NEW|1|90||-1|theirs\r\n|MOD|1|90||-1|theirs, changed\r\n";
    for (int i = 2; i <= 150; ++i)
        own += Format("|NEW|1|||-%d|Message %d\r\n", i, i);
    PutFile(Dir / "Local/en/custom.cfg", own);
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const TExchangeResult result = Upload(&progress);
    EXPECT_EQ(result.Outcome, TExchangeOutcome::SomeRefused) << result.Text;
    EXPECT_EQ(Asked(), (std::vector<std::string>{"POST add_deltas 7 100", "POST add_deltas 7 60",
                                                 "POST add_deltas 7 60", "POST add_deltas 7 30"}));
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{
                            {60, 150}, {120, 150}, {150, 150}}));
    EXPECT_EQ(ReadKey(Prefs, keys::UploadLines), 60);
    EXPECT_EQ(result.RefusedLines, (std::vector<std::string>{"|MOD|1|90||-1|theirs, changed"}));
    EXPECT_NE(result.Text.find("took 149 of your 150 changes and refused 1:\r\nchanged: "
                               "\"theirs, changed\""),
              std::string::npos)
        << result.Text;
    EXPECT_EQ(GetFile(Dir / "Local/en/custom.bak"), own);
    std::vector<std::string> lines = ReadTextLines(Dir / "Local/en/custom.cfg");
    ASSERT_EQ(lines.size(), 151u);
    EXPECT_EQ(lines[1], "t7|NEW|1|500||-2|Message 2");
    EXPECT_EQ(lines[149], "t7|NEW|1|648||-150|Message 150");
    EXPECT_EQ(lines[150], "|MOD|1|90||-1|theirs, changed");

    // Sent again next time, alone; once dropped, nothing is left to send.
    EXPECT_EQ(Upload().Outcome, TExchangeOutcome::SomeRefused);
    EXPECT_EQ(Asked().back(), "POST add_deltas 7 1");
    TOwnPopups file(Dir / "Local/", "EN", "custom");
    EXPECT_EQ(file.DropUploads(result.RefusedLines), 1u);
    EXPECT_EQ(Upload().Outcome, TExchangeOutcome::NothingToUpload);
    EXPECT_EQ(ReadTextLines(Dir / "Local/en/custom.cfg").size(), 150u);
}

// A server of the first protocol takes the access request only as a GET; one that does not
// know the stored id gets one request for a new id, and the upload goes again with it.
TEST_F(ProtocolExchange, AnUnknownAccessIdIsRenewedOnceAskingWithAGetWhereAPostIsRefused) {
    Configure(R"({"access_by_get_only": true, "unknown_ids": [5]})");
    Prefs.WriteInteger("Internet", "Access id", 5);
    PutFile(Dir / "Local/en/custom.cfg", "|NEW|2|||-1|Hello.\r\n");
    const TExchangeResult result = Upload();
    EXPECT_EQ(result.Outcome, TExchangeOutcome::Uploaded) << result.Text;
    EXPECT_EQ(Asked(),
              (std::vector<std::string>{"POST add_deltas 5 1", "POST request_access 405",
                                        "GET request_access 100", "POST add_deltas 100 1"}));
    EXPECT_EQ(ReadKey(Prefs, keys::AccessId), 100);
    EXPECT_EQ(GetFile(Dir / "Local/en/custom.cfg"), "t100|NEW|2|500||-1|Hello.\r\n");

    // Renewed once an upload: a server that knows no id at all leaves the changes pending.
    Configure(R"({"unknown_ids": [100, 101]})");
    PutFile(Dir / "Local/en/custom.cfg", "|NEW|2|||-2|Again.\r\n");
    EXPECT_EQ(Upload().Outcome, TExchangeOutcome::NotStoredRemotely);
    EXPECT_EQ(GetFile(Dir / "Local/en/custom.cfg"), "|NEW|2|||-2|Again.\r\n");
}

// However slowly a reply trickles in, the request ends at its deadline, named like any
// transport failure.
TEST_F(ProtocolExchange, ATricklingDownloadEndsAtTheRequestTimeout) {
    Configure(R"({"trickle_seconds": 20})");
    Prefs.WriteInteger("Internet", "Access id", 7);
    Prefs.WriteInteger("Internet", "Request Timeout", 1);
    Stored stored;
    std::vector<std::string> lines;
    try {
        Module.DownloadMessages("EN", lines, stored.Store());
        ADD_FAILURE() << "the download ended by itself";
    } catch (const EInetError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "The operation timed out: no complete answer within 1 second (" +
                      Server->Url("cgi-bin/pellora/retrieve.cgi?file=messages&langcode=en") + ")");
    }
    EXPECT_TRUE(stored.Libraries.empty());
}

} // namespace
} // namespace pellora
