#include "net/uAdvHttp.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

namespace pellora {
namespace {

using F = TInternetFlag;

TEST(AdvHttpDefaults, ValuesAfterConstruction) {
    TAdvHttp http;
    EXPECT_EQ(http.ConnectTimeout(), 30000);
    EXPECT_TRUE(http.RaiseExceptions());
    EXPECT_EQ(http.UserAgent(), "Brandoak WinInet Component");
    EXPECT_EQ(http.Proxy(), "");
    EXPECT_FALSE(http.SSL());
    EXPECT_EQ(http.URL(), "");
    EXPECT_EQ(http.Port(), 80);
    EXPECT_EQ(http.HostName(), "localhost");
    EXPECT_TRUE(http.DefaultUi());
    EXPECT_EQ(http.Method(), "GET");
    EXPECT_EQ(http.AuthRetries(), 3);
    EXPECT_FALSE(http.Busy());
    EXPECT_FALSE(http.FreeOnComplete());
    EXPECT_FALSE(http.UseEventWindow());
    EXPECT_EQ(http.MaxResponseBytes(), 16u * 1024 * 1024);
    EXPECT_EQ(http.StallTimeout(), 60000);
    EXPECT_EQ(http.InternetFlags(),
              (TInternetFlags{F::ifIgnoreCertCnInvalid, F::ifIgnoreCertDateInvalid,
                              F::ifIgnoreRedirectToHttp, F::ifIgnoreRedirectToHttps,
                              F::ifKeepConnection, F::ifNoUi, F::ifReload}));
    TAdvHttp windowed(std::make_shared<TQueuedDelivery>());
    EXPECT_TRUE(windowed.UseEventWindow());
}

TEST(AdvHttpFlags, FlagWordAddsEachMembersValue) {
    TInternetFlags exchange{F::ifHyperLink,
                            F::ifIgnoreCertCnInvalid,
                            F::ifIgnoreCertDateInvalid,
                            F::ifIgnoreRedirectToHttp,
                            F::ifIgnoreRedirectToHttps,
                            F::ifNeedFile,
                            F::ifNoCacheWrite,
                            F::ifNoUi,
                            F::ifPragmaNoCache,
                            F::ifReload};
    EXPECT_EQ(exchange.FlagWord(), 0x8400F710u);
    EXPECT_EQ(TInternetFlags{}.FlagWord(), 0u);
    // Two members share one value.
    EXPECT_EQ((TInternetFlags{F::ifDontCache, F::ifNoCacheWrite}.FlagWord()), 0x04000000u);
    TInternetFlags some{F::ifNoAuth, F::ifResynchronize};
    some.Exclude(F::ifNoAuth);
    EXPECT_FALSE(some.Has(F::ifNoAuth));
    EXPECT_EQ(some.FlagWord(), 0x00000800u);
}

TEST(AdvHttpUrl, SplittingSetsTheParts) {
    TAdvHttp http;
    http.SetURL("https://host/x?y=1");
    EXPECT_TRUE(http.SSL());
    EXPECT_EQ(http.HostName(), "host");
    EXPECT_EQ(http.URLPath(), "/x");
    EXPECT_EQ(http.ExtraInfo(), "?y=1");
    EXPECT_EQ(http.Port(), 443);
    EXPECT_EQ(http.URL(), "https://host/x?y=1");
    // The URL is rebuilt from the parts and always names the port they hold.
    http.SetURL("https://host:80/x");
    EXPECT_EQ(http.Port(), 80);
    EXPECT_EQ(http.URL(), "https://host:80/x");
    http.SetURLPath("//elsewhere/y");
    EXPECT_EQ(http.HostName(), "host");
    EXPECT_EQ(http.URL(), "https://host:80//elsewhere/y");

    http.SetURL("http://ann:p%40ss@example.test:8080/cgi-bin/a%20b/../c?q=%26#frag");
    EXPECT_FALSE(http.SSL());
    EXPECT_EQ(http.HostName(), "example.test");
    EXPECT_EQ(http.Port(), 8080);
    EXPECT_EQ(http.URLPath(), "/cgi-bin/a%20b/../c");
    EXPECT_EQ(http.ExtraInfo(), "?q=%26#frag");
    EXPECT_EQ(http.UserName(), "ann");
    EXPECT_EQ(http.Password(), "p@ss");

    // Credentials stay when the next URL has none.
    http.SetURL("http://h/");
    EXPECT_EQ(http.UserName(), "ann");
    EXPECT_EQ(http.URL(), "http://h/");
    EXPECT_EQ(http.Port(), 80);
}

TEST(AdvHttpUrl, OtherSchemesAndBadUrlsKeepTheOldValue) {
    TAdvHttp http;
    http.SetURL("http://h/p?a=1");
    int errors = 0;
    http.OnError = [&](TAdvHttp&) { ++errors; };
    try {
        http.SetURL("ftp://host/");
        FAIL() << "ftp accepted";
    } catch (const EInetError&) {
        FAIL() << "wrong exception class";
    } catch (const EPelloraError& error) {
        EXPECT_STREQ(error.what(), "Invalid protocol");
    }
    EXPECT_EQ(http.URL(), "http://h/p?a=1");
    EXPECT_EQ(http.HostName(), "h");

    EXPECT_THROW(http.SetURL("no scheme at all"), EInetError);
    EXPECT_EQ(http.LastError(), inet::UnrecognizedScheme);
    EXPECT_EQ(errors, 1);
    EXPECT_THROW(http.SetURL("http://bad host/"), EInetError);
    EXPECT_EQ(http.URL(), "http://h/p?a=1");
    EXPECT_EQ(http.URLPath(), "/p");
    EXPECT_EQ(http.ExtraInfo(), "?a=1");
}

TEST(AdvHttpUrl, BuildingFromTheParts) {
    TAdvHttp http;
    http.SetHostName("h");
    http.SetURLPath("/p");
    http.SetPort(8080);
    EXPECT_EQ(http.URL(), "http://h:8080/p");
    http.SetPort(80);
    EXPECT_EQ(http.URL(), "http://h/p");
    http.SetSSL(true);
    EXPECT_EQ(http.URL(), "https://h:80/p");
    http.SetPort(443);
    EXPECT_EQ(http.URL(), "https://h/p");
    http.SetSSL(false);
    EXPECT_EQ(http.URL(), "http://h:443/p");
    http.SetPort(80);

    http.SetExtraInfo("a=1");
    EXPECT_EQ(http.ExtraInfo(), "?a=1");
    EXPECT_EQ(http.URL(), "http://h/p?a=1");
    http.SetExtraInfo("#top");
    EXPECT_EQ(http.ExtraInfo(), "#top");
    http.SetExtraInfo("?b=2");
    EXPECT_EQ(http.ExtraInfo(), "?b=2");
    http.SetExtraInfo("");
    EXPECT_EQ(http.ExtraInfo(), "");
    http.SetURLPath("/with space");
    EXPECT_EQ(http.URL(), "http://h/with%20space");

    EXPECT_THROW(http.SetHostName("bad host"), EInetError);
    EXPECT_EQ(http.HostName(), "h");
    EXPECT_EQ(http.URL(), "http://h/with%20space");
}

TEST(InetErrors, StandardTextsAndEmptyForUnknownCodes) {
    EXPECT_EQ(InetErrorText(12002), "The operation timed out");
    EXPECT_EQ(InetErrorText(12007), "The server name or address could not be resolved");
    EXPECT_EQ(InetErrorText(12029), "A connection with the server could not be established");
    EXPECT_EQ(InetErrorText(12017), "The operation has been canceled");
    EXPECT_EQ(InetErrorText(0), "");
    EXPECT_EQ(InetErrorText(5), "");
    EXPECT_EQ(InetErrorText(12099), "");
}

TEST(InetErrors, LibcurlFailuresMapToTheClassicCodes) {
    EXPECT_EQ(InetErrorFromCurl(CURLE_OK, "", false, false), 0);
    EXPECT_EQ(InetErrorFromCurl(CURLE_COULDNT_RESOLVE_HOST, "", false, false), 12007);
    EXPECT_EQ(InetErrorFromCurl(CURLE_COULDNT_RESOLVE_PROXY, "", false, false), 12007);
    EXPECT_EQ(InetErrorFromCurl(CURLE_COULDNT_CONNECT, "", false, false), 12029);
    EXPECT_EQ(InetErrorFromCurl(CURLE_OPERATION_TIMEDOUT, "", false, false), 12002);
    EXPECT_EQ(InetErrorFromCurl(CURLE_SEND_ERROR, "", false, false), 12030);
    EXPECT_EQ(InetErrorFromCurl(CURLE_PARTIAL_FILE, "", false, false), 12030);
    EXPECT_EQ(InetErrorFromCurl(CURLE_RECV_ERROR, "", false, false), 12031);
    EXPECT_EQ(InetErrorFromCurl(CURLE_GOT_NOTHING, "", false, false), 12152);
    EXPECT_EQ(InetErrorFromCurl(CURLE_FILESIZE_EXCEEDED, "", false, false), 12152);
    EXPECT_EQ(InetErrorFromCurl(CURLE_TOO_MANY_REDIRECTS, "", false, false), 12156);
    EXPECT_EQ(InetErrorFromCurl(CURLE_URL_MALFORMAT, "", false, false), 12005);
    EXPECT_EQ(InetErrorFromCurl(CURLE_UNSUPPORTED_PROTOCOL, "", false, false), 12006);
    EXPECT_EQ(InetErrorFromCurl(CURLE_UNSUPPORTED_PROTOCOL, "", false, true), 12039);
    EXPECT_EQ(InetErrorFromCurl(CURLE_UNSUPPORTED_PROTOCOL, "", true, true), 12040);
    EXPECT_EQ(InetErrorFromCurl(CURLE_SSL_CONNECT_ERROR, "", true, false), 12157);
    EXPECT_EQ(InetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION,
                                "SSL certificate problem: certificate has expired", true, false),
              12037);
    EXPECT_EQ(InetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION,
                                "SSL: no alternative certificate subject name matches target "
                                "host name 'x'",
                                true, false),
              12038);
    EXPECT_EQ(InetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION,
                                "SSL certificate problem: self-signed certificate", true, false),
              12045);
    EXPECT_EQ(InetErrorFromCurl(CURLE_PEER_FAILED_VERIFICATION, "other", true, false), 12169);
    EXPECT_EQ(InetErrorFromCurl(CURLE_OUT_OF_MEMORY, "", false, false), 12004);
}

} // namespace
} // namespace pellora
